#include <fmt/format.h>

#include <algorithm>
#include <descriptor/record_impl.hpp>
#include <memory>
#include <zembu_common/data/dynamic_object.hpp>
#include <zembu_common/utils/digest.hpp>
#include <zembu_grpc/display.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::data::dynamic_object {

namespace {

using model::data::DetailedObject;
using model::object::ETag;
using model::object::S3Object;

constexpr std::string_view kNone = "-";

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Clang 16 does not deduce an aggregate's arguments by itself.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

/// An S3 or git date as RFC 3339 with milliseconds, "-" when absent.
std::string date_cell(const std::optional<model::utils::DateTime>& date) {
  return date ? date->millis_text() : std::string(kNone);
}

std::string date(const DynamicObject& entry) {
  return std::visit(Overloaded{[](const DetailedObject& swift) { return swift.object.last_modified; },
                               [](const auto& other) { return date_cell(other.last_modified); }},
                    entry.value);
}

std::string bytes(const DynamicObject& entry) {
  return zembu_grpc::display::human_bytes(entry.size());
}

std::string name(const DynamicObject& entry) {
  return entry.name();
}

descriptor::Styled description(const DynamicObject& entry) {
  return std::visit(
      Overloaded{
          [](const DetailedObject& swift) { return swift.detail.object_type.description().rendered(); },
          [](const S3Object& s3) {
            return descriptor::Styled{s3.storage_class ? descriptor::sanitize(*s3.storage_class)
                                                       : std::string(kNone)};
          },
          [](const GitObject&) { return descriptor::Styled{std::string(kNone)}; }},
      entry.value);
}

std::string etag(const DynamicObject& entry) {
  return std::visit(Overloaded{[](const DetailedObject& swift) {
                                 return swift.object.slo_etag ? swift.object.slo_etag->text()
                                                              : swift.object.hash;
                               },
                               [](const S3Object& s3) { return s3.hash(); },
                               [](const GitObject&) { return std::string(kNone); }},
                    entry.value);
}

/// What a key that names none of the columns shows.
struct NoColumn {};

}  // namespace

std::expected<DynamicObject, model::object::EntryError> DynamicObject::from(
    const model::object::S3ListedObject& listed) {
  auto object = S3Object::from(listed);
  if (!object) return std::unexpected(std::move(object.error()));
  return DynamicObject{std::move(*object)};
}

const std::string& DynamicObject::name() const {
  return std::visit(
      Overloaded{[](const DetailedObject& swift) -> const std::string& { return swift.object.name; },
                 [](const auto& other) -> const std::string& { return other.key; }},
      value);
}

std::uint64_t DynamicObject::size() const {
  return std::visit(Overloaded{[](const DetailedObject& swift) { return swift.object.bytes; },
                               [](const auto& other) { return other.size; }},
                    value);
}

std::string DynamicObject::hash() const {
  return std::visit(Overloaded{[](const DetailedObject& swift) { return swift.object.hash; },
                               [](const S3Object& s3) { return s3.hash(); },
                               [](const GitObject&) { return std::string(); }},
                    value);
}

namespace {

using download_response::Served;

/// The MD5 of no bytes: the tag of an empty plain object.
constexpr std::string_view kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

/// A plain Swift object, not a manifest of segments.
bool classic(const DetailedObject& swift) {
  return std::holds_alternative<model::data::SwiftObjectType::Classic>(swift.detail.object_type.value);
}

/// The MD5 a plain object's bytes must have: its tag when that is one (32 lower-case hexadecimal
/// digits, as stores write it), for objects not made of parts. An S3 object the store keeps
/// encrypted under a key of a key service or of its client has a tag of that form that is not the
/// MD5 of its bytes.
std::optional<std::string> expected_md5(const DynamicObject& object, const Served& served) {
  const auto plain = std::visit(Overloaded{[](const DetailedObject& swift) { return classic(swift); },
                                           [&served](const S3Object& s3) {
                                             return s3.maybe_e_tag && !s3.maybe_e_tag->is_multipart() &&
                                                    !served.key_encrypted;
                                           },
                                           [](const GitObject&) { return false; }},
                                object.value);
  std::string digest = object.hash();
  const bool md5 = digest.size() == 32 && std::ranges::all_of(digest, [](char c) {
                     return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                   });
  if (!plain || !md5) return std::nullopt;
  return digest;
}

/// Whether an object listed without bytes is known to have none: a plain Swift object, or an S3
/// object tagged with the MD5 of nothing whose answer names no other tag. The S3 side lists a Swift
/// dynamic large object like that, by its empty manifest; its answer carries the large object's own
/// tag, and brings the segments' bytes.
bool known_empty(const DynamicObject& object, const Served& served) {
  return std::visit(Overloaded{[](const DetailedObject& swift) { return classic(swift); },
                               [&served](const S3Object& s3) {
                                 return s3.hash() == kEmptyMd5 &&
                                        (!served.e_tag || ETag::from(*served.e_tag).text() == kEmptyMd5);
                               },
                               [](const GitObject&) { return false; }},
                    object.value);
}

}  // namespace

download_response::ByteStream checked_download(download_response::ByteStream bytes,
                                               const DynamicObject& object, const Served& served) {
  using Item = download_response::ByteStream::Item;
  using Error = error::Error;
  struct Check {
    download_response::ByteStream bytes;
    std::uint64_t size;
    std::optional<std::string> md5;
    std::uint64_t received = 0;
    utils::digest::Md5 digest;
    bool over = false;
  };
  if (object.size() == 0 && !known_empty(object, served)) return bytes;
  auto check = std::make_shared<Check>(std::move(bytes), object.size(), expected_md5(object, served));
  const auto refused = [check](std::string why) -> std::optional<Item> {
    check->over = true;
    return std::unexpected(Error::ReadBodyError{std::move(why)});
  };
  return download_response::ByteStream([check, refused]() -> std::optional<Item> {
    if (check->over) return std::nullopt;
    auto next = check->bytes.recv();
    if (next && *next) {
      check->received += (*next)->size();
      if (check->received > check->size)
        return refused(fmt::format("the store sent more than the {} bytes of the object", check->size));
      if (check->md5) check->digest.update(**next);
      return next;
    }
    check->over = true;
    if (next) return next;
    if (check->received != check->size)
      return refused(
          fmt::format("the store sent {} of the {} bytes of the object", check->received, check->size));
    if (check->md5 && check->digest.finish_hex() != *check->md5)
      return refused(fmt::format("the bytes received do not have the object's MD5 {}", *check->md5));
    return std::nullopt;
  });
}

void json_write(zembu_grpc::json::Emitter& e, const DynamicObject& object) {
  // The entries hold no value without a text form, so writing them cannot fail.
  std::visit([&](const auto& entry) { (void)zembu_grpc::json::write(e, entry); }, object.value);
}

bool json_read(zembu_grpc::json::Reader& r, DynamicObject&) {
  // Only the keys tell the kinds apart: no reading could be sure of the kind.
  return r.skip_value() && r.fail("object entries are written, never read");
}

constexpr auto describe_view(const DynamicObject*) {
  using namespace descriptor::view;
  return descriptor::record<DynamicObject>(computed("date", &date), computed("bytes", &bytes),
                                           computed("name", &name), computed("description", &description),
                                           computed("etag", &etag),
                                           extra([](const DynamicObject&) { return NoColumn{}; }))
      .without_description();
}

}  // namespace zembu_common::data::dynamic_object

template <>
struct descriptor::Describe<zembu_common::data::dynamic_object::NoColumn>
    : descriptor::DescribeDefaults<zembu_common::data::dynamic_object::NoColumn> {
  static std::string to_field(const zembu_common::data::dynamic_object::NoColumn&, std::string_view) {
    return "-";
  }
};

DESCRIPTOR_DEFINE_VIEW(zembu_common::data::dynamic_object::DynamicObject)
