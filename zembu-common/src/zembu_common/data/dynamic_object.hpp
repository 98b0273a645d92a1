// One remote object as a listing gives it, in the form of the store that holds it: a detailed
// Swift object, an S3 object or a git file. Listings print it as a table (DATE, BYTES, NAME,
// DESCRIPTION, ETAG), or as JSON and YAML in which each kind writes its own record and only the
// keys tell the kinds apart.
#pragma once

#include <cstdint>
#include <descriptor/declared.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <zembu_common/data/download_response.hpp>
#include <zembu_common/model/data.hpp>
#include <zembu_common/model/object.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_common::data::dynamic_object {

/// A file of a git data store: its name (the working directory's path in the store's own listing,
/// or a name the caller asked for), its size and its modification time when known.
struct GitObject {
  std::string key;
  std::uint64_t size = 0;
  std::optional<model::utils::DateTime> last_modified;

  static constexpr std::string_view type_name = "GitObject";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = GitObject;
    return zembu_grpc::field_list(field<&T::key>(0, "key"),
                                  field<&T::last_modified>(0, "last_modified").json("last_modified").always(),
                                  field<&T::size>(0, "size"));
  }
  bool operator==(const GitObject&) const = default;
};

struct DynamicObject {
  std::variant<model::data::DetailedObject, model::object::S3Object, GitObject> value;

  /// The S3 entry of an S3 listing record; a record without a key fails.
  static std::expected<DynamicObject, model::object::EntryError> from(
      const model::object::S3ListedObject& listed);

  /// The name listings are ordered by: the Swift name, the S3 key or the git key.
  const std::string& name() const;
  /// The size in bytes.
  std::uint64_t size() const;
  /// The digest text comparisons use: the Swift listing hash, the S3 tag's text (empty without
  /// one), or the empty text for git.
  std::string hash() const;
  bool operator==(const DynamicObject&) const = default;
};

/// `bytes`, the download of `object`, checked as they pass: a body longer or shorter than the size
/// the listing gave, or whose MD5 differs from the object's tag where that tag is the MD5 of its
/// bytes (a plain object's, unless `served` says the store encrypted it under a key that makes the
/// tag something else), ends with an error in place of its end, so that no file is kept from a body
/// that is not the object's. An object listed empty must arrive empty only where it is known to be
/// (a plain Swift object; an S3 tag of no bytes that the answer does not contradict); any other is
/// taken as it comes: a dynamic large object seen through S3 lists as empty and brings its
/// segments' bytes.
download_response::ByteStream checked_download(download_response::ByteStream bytes,
                                               const DynamicObject& object,
                                               const download_response::Served& served);

/// JSON and YAML: the kind's own record, with nothing that names the kind. Entries are written,
/// never read: reading one fails.
void json_write(zembu_grpc::json::Emitter& e, const DynamicObject& object);
bool json_read(zembu_grpc::json::Reader& r, DynamicObject& object);

}  // namespace zembu_common::data::dynamic_object

/// The git listing entry. Its codecs are compiled in codecs_models.cpp only.
#define ZEMBU_COMMON_DATA_OBJECT_RECORDS(X) X(zembu_common::data::dynamic_object::GitObject)
ZEMBU_COMMON_DATA_OBJECT_RECORDS(ZEMBU_DECLARE_CODECS)
/// Columns "date", "bytes", "name", "description", "etag"; any other key shows "-". Compiled in
/// dynamic_object.cpp.
DESCRIPTOR_DECLARE_VIEW(zembu_common::data::dynamic_object::DynamicObject)
