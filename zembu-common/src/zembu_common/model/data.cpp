/*
 * Handles the three kinds of Swift object (classic, dynamic large, static large) wherever the kind
 * decides the outcome: the coloured label, the JSON form and the comparison with a local file.
 * Each of these tests the variant for its large kinds and treats what is left as classic, so a new
 * kind needs a branch in all of them. The manifest entry builders at the end are independent of
 * the kind.
 */
#include <zembu_common/log/event.hpp>
#include <zembu_common/model/data.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::model::data {

namespace {

const log::Logger logger("zembu_common::model::data");

using zembu_grpc::display::DescribedStyledContent;

DescribedStyledContent coloured(std::string text, descriptor::Colour colour) {
  return {std::move(text), {.foreground = colour}};
}

}  // namespace

DescribedStyledContent SwiftObjectType::description() const {
  if (const auto* dlo = std::get_if<Dlo>(&value))
    return coloured("Dynamic Large Object (" + std::to_string(dlo->segments.size()) + ")",
                    descriptor::colour::blue);
  if (std::holds_alternative<Slo>(value)) return coloured("Static Large Object", descriptor::colour::yellow);
  return coloured("Object", descriptor::colour::green);
}

void json_write(zembu_grpc::json::Emitter& e, const SwiftObjectType& type) {
  if (const auto* dlo = std::get_if<SwiftObjectType::Dlo>(&type.value)) {
    e.begin_variant("DLO");
    // Segments hold no value without a text form, so writing them cannot fail.
    (void)zembu_grpc::json::write(e, dlo->segments);
    e.end_variant();
  } else if (const auto* slo = std::get_if<SwiftObjectType::Slo>(&type.value)) {
    e.begin_variant("SLO");
    json_write(e, slo->tag);
    e.end_variant();
  } else {
    e.string("Classic");
  }
}

bool json_read(zembu_grpc::json::Reader& r, SwiftObjectType& type) {
  using Kind = zembu_grpc::json::Reader::Kind;
  // Used only to word the unknown-variant errors; the accepted names are the ones compared below,
  // so both must be kept in step.
  static const std::vector<std::string_view> kVariants = {"Classic", "DLO", "SLO"};
  constexpr std::string_view kExpected = "enum SwiftObjectType";
  std::string name;
  if (r.peek() == Kind::String) {
    if (!r.read_string(name)) return false;
    if (name == "Classic") {
      type.value = SwiftObjectType::Classic{};
      return true;
    }
    // These names are known but need a payload, so the bare string gets a different error from an
    // unknown name.
    if (name == "DLO" || name == "SLO") return r.fail("invalid type: unit variant, expected newtype variant");
    return r.fail(zembu_grpc::json::unknown_variant(name, kVariants));
  }
  if (r.peek() != Kind::Object) return zembu_grpc::json::invalid_type(r, kExpected);
  if (!r.begin_object()) return false;
  bool more = false;
  if (!r.next_key(name, more)) return false;
  if (!more) return r.fail("invalid length 0, expected one key naming the variant");
  if (!r.colon()) return false;
  if (name == "DLO") {
    // Read into a local first, so a payload that fails to parse leaves `type` as it was.
    SwiftObjectType::Dlo dlo;
    if (!zembu_grpc::json::detail::read_value<true>(r, dlo.segments)) return false;
    type.value = std::move(dlo);
  } else if (name == "SLO") {
    SwiftObjectType::Slo slo;
    if (!json_read(r, slo.tag)) return false;
    type.value = std::move(slo);
  } else if (name == "Classic") {
    // {"Classic":null} is accepted as another spelling of "Classic"; any other payload is an
    // error.
    if (r.peek() != Kind::Null) return zembu_grpc::json::invalid_type(r, "unit variant");
    if (!r.read_null()) return false;
    type.value = SwiftObjectType::Classic{};
  } else {
    return r.fail(zembu_grpc::json::unknown_variant(name, kVariants));
  }
  // A second key is an error, but `type` has already been assigned by then, so its value means
  // nothing after a false return.
  if (!r.next_key(name, more)) return false;
  if (more) return r.fail("invalid length 2, expected one key naming the variant");
  r.leave();
  return true;
}

bool DetailedObject::is_sync_with(const zembu_common::utils::digest::LocalFileHasher& file) const {
  using zembu_common::utils::digest::ByteRange;
  if (const auto* dlo = std::get_if<SwiftObjectType::Dlo>(&detail.object_type.value)) {
    std::uint64_t offset = 0;
    for (const DetailedObject& segment : dlo->segments) {
      // Segments lie end to end: sizes 5, 5 and 2 are hashed from offsets 0, 5 and 10. Bytes after
      // the last segment are not read, which is why the caller must have compared the sizes first.
      auto digest = file.md5(ByteRange{offset, segment.object.bytes});
      if (!digest || *digest != segment.object.hash) return false;
      offset += segment.object.bytes;
    }
    return true;
  }
  if (const auto* slo = std::get_if<SwiftObjectType::Slo>(&detail.object_type.value)) {
    auto digests = zembu_common::utils::digest::default_segments_md5(file);
    if (!digests) {
      logger.warn(digests.error());
      return false;
    }
    // False hashes the digest texts as they are and gives a tag of the Md5 kind, so a stored tag
    // that was parsed as Multipart never equals it.
    auto tag = ETag::from_multiple(*digests, false);
    if (!tag) {
      logger.warn(tag.error().text());
      return false;
    }
    return *tag == slo->tag;
  }
  auto digest = file.md5(std::nullopt);
  return digest && *digest == object.hash;
}

ManifestSegment ManifestSegment::from(std::string_view container, std::string_view object,
                                      const std::optional<ETag>& tag, std::uint64_t size) {
  return new_(container, object, tag ? std::optional(tag->text()) : std::nullopt, size);
}

ManifestSegment ManifestSegment::new_(std::string_view container, std::string_view object,
                                      std::optional<std::string> tag, std::uint64_t size) {
  // Container "backup" and object "a/01" give "backup/a/01"; the names are joined without any
  // escaping.
  return {std::string(container) + "/" + std::string(object), std::move(tag).value_or(""), size};
}

}  // namespace zembu_common::model::data
