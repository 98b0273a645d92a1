#include <descriptor/record_impl.hpp>
#include <zembu_common/data/dynamic_object.hpp>
#include <zembu_grpc/display.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::data::dynamic_object {

namespace {

using model::data::DetailedObject;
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
