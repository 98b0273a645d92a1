/*
 * Turns raw S3 listing entries into object records, picks the storage class to display and
 * compares local files with listed objects. Conversion yields either a record or an error quoting
 * the texts the entry did hold. The comparison relies on the tag that conversion stored, and
 * whether that tag is multipart decides which digest of the file is computed.
 */
#include <utility>
#include <zembu_common/log/event.hpp>
#include <zembu_common/model/object.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/debug.hpp>

namespace zembu_common::model::object {

namespace {

const log::Logger logger("zembu_common::model::object");

}  // namespace

EntryError EntryError::naming(
    std::string_view what,
    std::initializer_list<std::pair<std::string_view, std::optional<std::string>>> known) {
  std::string message(what);
  bool first = true;
  for (const auto& [name, value] : known) {
    if (!value) continue;
    // The exchange returns the old flag and clears it, so the first value present opens the
    // parenthesis and later ones follow a comma. With no value present the flag stays true and no
    // parenthesis is closed below.
    message += std::exchange(first, false) ? " (" : ", ";
    message += name;
    message += ' ';
    // A text of the answer, quoted at whatever length the answer gave it.
    zembu_grpc::debug::write_string(message, zembu_common::utils::util::cut_text(*value));
  }
  if (!first) message += ')';
  return {std::move(message)};
}

std::expected<S3Object, EntryError> S3Object::from(const S3ListedObject& listed) {
  if (!listed.key) {
    return std::unexpected(EntryError::naming(
        "S3 listing entry without a key",
        {{"ETag", listed.e_tag},
         {"size", listed.size ? std::optional(std::to_string(*listed.size)) : std::nullopt},
         {"last modified", listed.last_modified}}));
  }
  // The key check above makes this dereference valid; the other elements may still be missing.
  S3Object object{*listed.key};
  if (listed.last_modified) object.last_modified = DateTime::parse(*listed.last_modified);
  if (listed.e_tag) object.maybe_e_tag = ETag::from(*listed.e_tag);
  object.size = listed.size.value_or(0);
  object.storage_class = listed.storage_class;
  return object;
}

std::optional<std::string> S3Object::map_storage_class(std::optional<std::string> storage_class,
                                                       std::string_view endpoint) {
  if (!storage_class) return std::nullopt;
  if (endpoint.find(kHighPerformanceDomain) != std::string_view::npos) {
    // Returning at once keeps the two renames apart: STANDARD_IA becomes STANDARD and is not
    // renamed again to HIGH_PERF.
    if (*storage_class == "STANDARD_IA") return "STANDARD";
    if (*storage_class == "STANDARD") return "HIGH_PERF";
  } else if (*storage_class == "EXPRESS_ONEZONE") {
    return "HIGH_PERF";
  }
  return storage_class;
}

std::string S3Object::hash() const {
  return maybe_e_tag ? maybe_e_tag->text() : std::string();
}

bool S3Object::is_sync_with(const zembu_common::utils::digest::LocalFileHasher& file) const {
  if (!maybe_e_tag) return false;
  if (!maybe_e_tag->is_multipart()) {
    auto digest = file.md5(std::nullopt);
    // A failed digest gives false here without a warning, unlike the multipart steps below.
    return digest && *digest == hash();
  }
  auto digests = zembu_common::utils::digest::default_segments_md5(file);
  if (!digests) {
    logger.warn(digests.error());
    return false;
  }
  auto tag = ETag::from_multiple(*digests, true);
  if (!tag) {
    logger.warn(tag.error().text());
    return false;
  }
  return *tag == *maybe_e_tag;
}

}  // namespace zembu_common::model::object
