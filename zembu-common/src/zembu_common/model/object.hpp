// S3 listing entries: one object of a bucket listing, made from what the S3 client read, and
// whether a local file holds its bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <zembu_common/model/e_tag.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_common/utils/digest.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_common::model::object {

using e_tag::ETag;
using utils::DateTime;

/// A listing entry the client cannot hold, named in the listing's error: an entry left out would
/// look like a missing object to whoever acts on the listing.
struct EntryError {
  std::string message;

  /// `what`, then in parentheses the texts the entry does hold, each after its name and quoted:
  /// S3 listing entry without a key (ETag "\"9b2c\"", size "5").
  static EntryError naming(
      std::string_view what,
      std::initializer_list<std::pair<std::string_view, std::optional<std::string>>> known);
  std::string text() const { return message; }
  bool operator==(const EntryError&) const = default;
};

/// One object of an S3 listing answer as the S3 client reads it: any element may be missing.
struct S3ListedObject {
  std::optional<std::string> key;
  /// The RFC 3339 text of the answer.
  std::optional<std::string> last_modified;
  /// As the answer gives it, quotes included.
  std::optional<std::string> e_tag;
  std::optional<std::uint64_t> size;
  /// The S3 API's name of the class (STANDARD, STANDARD_IA, ...) or the service's own text.
  std::optional<std::string> storage_class;
};

/// The domain of the platform's high-performance object storage: an endpoint URL that contains it
/// is one of its endpoints.
inline constexpr std::string_view kHighPerformanceDomain = "hpos.zembu.invalid";

/// One object of an S3 bucket listing: the S3 form of one listed remote object.
struct S3Object {
  std::string key;
  std::optional<DateTime> last_modified;
  std::optional<ETag> maybe_e_tag;
  /// 0 when the listing gave none.
  std::uint64_t size = 0;
  /// The class shown to the user (see map_storage_class).
  std::optional<std::string> storage_class;

  static constexpr std::string_view type_name = "S3Object";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = S3Object;
    return zembu_grpc::field_list(
        field<&T::key>(0, "key"), field<&T::last_modified>(0, "last_modified").json("last_modified").always(),
        field<&T::maybe_e_tag>(0, "maybe_e_tag").json("maybe_e_tag").always(), field<&T::size>(0, "size"),
        field<&T::storage_class>(0, "storage_class").json("storage_class").always());
  }
  bool operator==(const S3Object&) const = default;

  /// The entry of a listed object: its tag parsed (quotes dropped), its size 0 when missing, a
  /// date that does not read or falls outside 1677 to 2262 absent. An entry without a key fails.
  static std::expected<S3Object, EntryError> from(const S3ListedObject& listed);
  /// The class to show for an object listed through `endpoint`: on the high-performance storage
  /// STANDARD shows as HIGH_PERF and STANDARD_IA as STANDARD; elsewhere EXPRESS_ONEZONE shows as
  /// HIGH_PERF; any other class (compared exactly) as it is.
  static std::optional<std::string> map_storage_class(std::optional<std::string> storage_class,
                                                      std::string_view endpoint);

  /// The tag's text, or the empty text without one.
  std::string hash() const;
  /// Whether the local file holds the object's bytes, for a file whose size the caller has found
  /// equal to the object's. A single tag compares with the file's MD5; a multipart tag with the tag
  /// of the file's 100 MiB pieces, so an object uploaded in parts of another size never matches. No
  /// tag, or a file that cannot be read, is not in sync; the failures of the multipart road are
  /// logged as warnings.
  bool is_sync_with(const zembu_common::utils::digest::LocalFileHasher& file) const;
};

}  // namespace zembu_common::model::object

/// The S3 object record. Its codecs are compiled in codecs_models.cpp only.
#define ZEMBU_COMMON_S3_OBJECT_RECORDS(X) X(zembu_common::model::object::S3Object)
ZEMBU_COMMON_S3_OBJECT_RECORDS(ZEMBU_DECLARE_CODECS)
