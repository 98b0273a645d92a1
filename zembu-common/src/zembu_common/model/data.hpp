// The Swift listing records: the entries of object and container listings as the store writes
// them, an object completed with its container and its kind (plain, dynamic or static large
// object), the manifest entries of a static large object, and one page of any store listing.
#pragma once

#include <cstdint>
#include <descriptor/declared.hpp>
#include <descriptor/record.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>
#include <zembu_common/model/e_tag.hpp>
#include <zembu_common/utils/digest.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/display.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_common::model::data {

using e_tag::ETag;

/// One entry of a Swift object listing.
struct Object {
  std::string name;
  /// The store's digest text of the object (for a plain object, the MD5 of its bytes).
  std::string hash;
  std::uint64_t bytes = 0;
  std::string content_type;
  /// As the store wrote it.
  std::string last_modified;
  /// The manifest reference of a dynamic large object. Both are rare in a listing: boxed, they
  /// keep the entries of a long listing small.
  zembu_grpc::Boxed<std::string> manifest;
  /// The tag of a static large object, without the quotes the store puts around it.
  zembu_grpc::Boxed<ETag> slo_etag;

  static constexpr std::string_view type_name = "Object";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = Object;
    return zembu_grpc::field_list(field<&T::name>(0, "name"), field<&T::hash>(0, "hash"),
                                  field<&T::bytes>(0, "bytes"),
                                  field<&T::content_type>(0, "content_type").json("content_type"),
                                  field<&T::last_modified>(0, "last_modified").json("last_modified"),
                                  field<&T::manifest>(0, "manifest").always(),
                                  field<&T::slo_etag>(0, "slo_etag").json("slo_etag").always());
  }
  bool operator==(const Object&) const = default;
};

/// One entry of a Swift account listing.
struct Container {
  std::string name;
  std::uint64_t bytes = 0;
  /// The number of objects in the container.
  std::uint64_t count = 0;
  /// As the store wrote it.
  std::string last_modified;

  static constexpr std::string_view type_name = "Container";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = Container;
    return zembu_grpc::field_list(field<&T::name>(0, "name"), field<&T::bytes>(0, "bytes"),
                                  field<&T::count>(0, "count"),
                                  field<&T::last_modified>(0, "last_modified").json("last_modified"));
  }
  bool operator==(const Container&) const = default;
};

struct DetailedObject;

/// What kind of object a Swift object is.
struct SwiftObjectType {
  /// A plain object stored in one piece.
  struct Classic {
    bool operator==(const Classic&) const = default;
  };
  /// A dynamic large object: its segments in the order in which they make up the object.
  struct Dlo {
    std::vector<DetailedObject> segments;
    bool operator==(const Dlo&) const;
  };
  /// A static large object, with its tag as the store reports it.
  struct Slo {
    ETag tag;
    bool operator==(const Slo&) const = default;
  };

  std::variant<Classic, Dlo, Slo> value;

  /// "Object" in green, "Static Large Object" in yellow, "Dynamic Large Object (<segments>)" in
  /// blue: the kind as object listings show it.
  zembu_grpc::display::DescribedStyledContent description() const;
  bool operator==(const SwiftObjectType&) const;
};

/// JSON: "Classic", {"DLO":[segments]} or {"SLO":"tag"}; YAML: Classic, or the payload tagged
/// !DLO or !SLO.
void json_write(zembu_grpc::json::Emitter& e, const SwiftObjectType& type);
bool json_read(zembu_grpc::json::Reader& r, SwiftObjectType& type);

/// Where a listed object lies and what kind it is.
struct Detail {
  std::string container;
  SwiftObjectType object_type;

  static constexpr std::string_view type_name = "Detail";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(field<&Detail::container>(0, "container"),
                                  field<&Detail::object_type>(0, "object_type").json("object_type"));
  }
  bool operator==(const Detail&) const = default;
};

/// A listed Swift object with its container and kind: the Swift form of one listed remote object.
struct DetailedObject {
  Object object;
  Detail detail;

  static constexpr std::string_view type_name = "DetailedObject";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(field<&DetailedObject::object>(0, "object"),
                                  field<&DetailedObject::detail>(0, "detail"));
  }
  bool operator==(const DetailedObject&) const = default;

  /// Whether the local file holds the object's bytes, for a file whose size the caller has found
  /// equal to the object's. A plain object compares the file's MD5 with its hash; a dynamic large
  /// object each segment's hash with the digest of the file's bytes at that segment's place; a
  /// static large object its tag with the tag of the file's 100 MiB pieces. Digests compare
  /// exactly (an upper-case digest never matches). A file that cannot be read is not in sync; the
  /// failures of the static road are logged as warnings.
  bool is_sync_with(const zembu_common::utils::digest::LocalFileHasher& file) const;
};

inline bool SwiftObjectType::Dlo::operator==(const Dlo&) const = default;
inline bool SwiftObjectType::operator==(const SwiftObjectType&) const = default;

/// One entry of the manifest of a static large object.
struct ManifestSegment {
  /// The segment's container, "/" and its object name.
  std::string path;
  /// The segment's tag in text form; empty when the upload answer carried none.
  std::string etag;
  std::uint64_t size_bytes = 0;

  static constexpr std::string_view type_name = "ManifestSegment";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = ManifestSegment;
    return zembu_grpc::field_list(field<&T::path>(0, "path"), field<&T::etag>(0, "etag"),
                                  field<&T::size_bytes>(0, "size_bytes").json("size_bytes"));
  }
  bool operator==(const ManifestSegment&) const = default;

  /// The entry of a segment uploaded as `object` into `container`, from the upload's answer.
  static ManifestSegment from(std::string_view container, std::string_view object,
                              const std::optional<ETag>& tag, std::uint64_t size);
  /// The same from a tag already in text form.
  static ManifestSegment new_(std::string_view container, std::string_view object,
                              std::optional<std::string> tag, std::uint64_t size);
};

/// One page of a store listing.
template <class T>
struct ListResult {
  /// In the store's order.
  std::vector<T> entries;
  /// Where the next page starts: the name of the page's last entry; none for an empty page.
  std::optional<std::string> next_marker;
  /// The number of entries the store returned for this page.
  std::uint64_t entry_count = 0;
  /// Whether the store has entries after this page. Listings go on exactly while a page says so:
  /// a store may answer fewer entries than it was asked for and still have more, or keep fewer
  /// than it counted.
  bool more = false;

  /// The page with every entry converted, in order; the marker and the count unchanged.
  template <class Fn>
  auto map(Fn&& convert) && -> ListResult<std::remove_cvref_t<std::invoke_result_t<Fn, T&&>>> {
    ListResult<std::remove_cvref_t<std::invoke_result_t<Fn, T&&>>> out{
        {}, std::move(next_marker), entry_count, more};
    out.entries.reserve(entries.size());
    for (T& entry : entries) out.entries.push_back(std::invoke(convert, std::move(entry)));
    return out;
  }
  /// The same with a conversion that may fail: the first failure is the result, so that a page is
  /// never handed on with entries missing.
  template <class Fn>
  auto try_map(
      Fn&& convert) && -> std::expected<ListResult<typename std::invoke_result_t<Fn, T&&>::value_type>,
                                        typename std::invoke_result_t<Fn, T&&>::error_type> {
    ListResult<typename std::invoke_result_t<Fn, T&&>::value_type> out{
        {}, std::move(next_marker), entry_count, more};
    out.entries.reserve(entries.size());
    for (T& entry : entries) {
      auto converted = std::invoke(convert, std::move(entry));
      if (!converted) return std::unexpected(std::move(converted.error()));
      out.entries.push_back(std::move(*converted));
    }
    return out;
  }
  bool operator==(const ListResult&) const = default;
};

/// Containers as a table of their own (listings show them through model::bucket::Bucket).
constexpr auto describe_view(const Container*) {
  using namespace descriptor::view;
  return descriptor::record<Container>(
      column<&Container::name>("name"),
      column<&Container::bytes>("bytes").as(zembu_grpc::display::human_bytes),
      column<&Container::count>("count").as(zembu_grpc::display::human_count),
      column<&Container::last_modified>("last_modified"));
}

}  // namespace zembu_common::model::data

/// The Swift listing records. Their codecs are compiled in codecs_models.cpp only.
#define ZEMBU_COMMON_SWIFT_RECORDS(X)     \
  X(zembu_common::model::data::Object)    \
  X(zembu_common::model::data::Container) \
  X(zembu_common::model::data::Detail)    \
  X(zembu_common::model::data::DetailedObject) X(zembu_common::model::data::ManifestSegment)
ZEMBU_COMMON_SWIFT_RECORDS(ZEMBU_DECLARE_CODECS)
DESCRIPTOR_DECLARE_VIEW(zembu_common::model::data::Container)
