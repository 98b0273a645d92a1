// The catalogue of partner images: images, their versions (one per image tag), the mirroring of a
// version into the platform's registry, and the specifications, requests and lists of the image
// service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/framework.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::ai::v1 {

namespace product_type {
/// The product an image is meant for; the names are lower case, except UNKNOWN.
ZEMBU_ENUM(ProductType, (UNKNOWN, 0), (job, 1), (notebook, 2), (app, 3))
}  // namespace product_type

namespace image_mirror_state {
/// The state of copying one image version into the platform's registry.
ZEMBU_ENUM(ImageMirrorState, (UNKNOWN, 0), (PENDING, 1), (RUNNING, 2), (DONE, 3), (FAILED, 4), (ERROR, 5),
           (DELETING, 6), (DELETED, 7))
}  // namespace image_mirror_state

namespace licensing_type {
/// The billing kinds of partner images. An image carries its licensing as free text, so no field
/// holds this type; it serves the name lookup.
ZEMBU_ENUM(LicensingType, (UNKNOWN, 0), (PER_RESOURCE, 1), (PER_REPLICA, 2), (PER_APP, 3))
}  // namespace licensing_type

/// Scopes the product types.
struct ProductType {
  static constexpr std::string_view type_name = "ProductType";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const ProductType&) const = default;
};

/// Scopes the mirroring states.
struct ImageMirrorState {
  static constexpr std::string_view type_name = "ImageMirrorState";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const ImageMirrorState&) const = default;
};

/// Scopes the licensing kinds.
struct LicensingType {
  static constexpr std::string_view type_name = "LicensingType";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const LicensingType&) const = default;
};

/// One partner image. `source` is the image's name in its registry, without tag; `editor_id` and
/// `framework_id` are set for notebook images only; `framework` and `partner` are the records those
/// ids name, when the platform includes them. `licensing` is free text, not checked against
/// `LicensingType`.
struct Image {
  std::string created_at;
  std::optional<std::string> description;
  std::optional<std::string> doc_url;
  std::optional<std::string> editor_id;
  std::optional<Framework> framework;
  std::optional<std::string> framework_id;
  std::string id;
  std::string licensing;
  std::optional<std::string> logo_url;
  std::string name;
  std::optional<Partner> partner;
  std::optional<std::string> partner_id;
  product_type::ProductType product{};
  std::string source;
  std::string updated_at;
  std::string uuid;

  static constexpr std::string_view type_name = "Image";
  static constexpr auto fields() {
    return field_list(field<&Image::created_at>(1, "created_at"),
                      field<&Image::description>(2, "description"), field<&Image::doc_url>(3, "doc_url"),
                      field<&Image::editor_id>(4, "editor_id"), field<&Image::framework>(5, "framework"),
                      field<&Image::framework_id>(6, "framework_id"), field<&Image::id>(7, "id"),
                      field<&Image::licensing>(8, "licensing"), field<&Image::logo_url>(9, "logo_url"),
                      field<&Image::name>(10, "name"), field<&Image::partner>(11, "partner"),
                      field<&Image::partner_id>(12, "partner_id"), field<&Image::product>(13, "product"),
                      field<&Image::source>(14, "source"), field<&Image::updated_at>(15, "updated_at"),
                      field<&Image::uuid>(16, "uuid"));
  }
  bool operator==(const Image&) const = default;
};

/// The progress of mirroring one image version.
struct ImageMirrorStatus {
  std::optional<std::string> done_at;
  std::optional<std::string> failure_reason;
  std::optional<std::string> last_done_at;
  std::uint32_t retries_count = 0;
  std::optional<std::string> started_at;
  image_mirror_state::ImageMirrorState state{};

  static constexpr std::string_view type_name = "ImageMirrorStatus";
  static constexpr auto fields() {
    return field_list(field<&ImageMirrorStatus::done_at>(1, "done_at"),
                      field<&ImageMirrorStatus::failure_reason>(2, "failure_reason"),
                      field<&ImageMirrorStatus::last_done_at>(3, "last_done_at"),
                      field<&ImageMirrorStatus::retries_count>(4, "retries_count"),
                      field<&ImageMirrorStatus::started_at>(5, "started_at"),
                      field<&ImageMirrorStatus::state>(6, "state"));
  }
  bool operator==(const ImageMirrorStatus&) const = default;
};

/// One version of a partner image, named within the image by its tag. `size` is unset when the
/// platform gives none, which is not the same as 0.
struct ImageVersion {
  std::string created_at;
  bool default_ = false;
  std::optional<std::string> editor_version;
  std::optional<std::string> framework_version;
  std::optional<Image> image;
  std::optional<std::string> image_id;
  std::optional<ImageMirrorStatus> mirror_status;
  std::optional<std::string> partner_id;
  bool published = false;
  std::optional<std::string> published_at;
  std::optional<std::uint64_t> size;
  std::string tag;
  std::string updated_at;
  std::string uuid;

  static constexpr std::string_view type_name = "ImageVersion";
  static constexpr auto fields() {
    return field_list(
        field<&ImageVersion::created_at>(1, "created_at"), field<&ImageVersion::default_>(2, "default"),
        field<&ImageVersion::editor_version>(3, "editor_version"),
        field<&ImageVersion::framework_version>(4, "framework_version"),
        field<&ImageVersion::image>(5, "image"), field<&ImageVersion::image_id>(6, "image_id"),
        field<&ImageVersion::mirror_status>(7, "mirror_status"),
        field<&ImageVersion::partner_id>(8, "partner_id"), field<&ImageVersion::published>(9, "published"),
        field<&ImageVersion::published_at>(10, "published_at"), field<&ImageVersion::size>(11, "size"),
        field<&ImageVersion::tag>(12, "tag"), field<&ImageVersion::updated_at>(13, "updated_at"),
        field<&ImageVersion::uuid>(14, "uuid"));
  }
  bool operator==(const ImageVersion&) const = default;
};

/// The specification of a new image. `licensing` was added last and keeps the last tag.
struct CreateImage {
  std::optional<std::string> description;
  std::optional<std::string> doc_url;
  std::optional<std::string> editor_id;
  std::optional<std::string> framework_id;
  std::string id;
  std::optional<std::string> logo_url;
  std::string name;
  product_type::ProductType product{};
  std::string source;
  std::optional<std::string> licensing;

  static constexpr std::string_view type_name = "CreateImage";
  static constexpr auto fields() {
    return field_list(
        field<&CreateImage::description>(1, "description"), field<&CreateImage::doc_url>(2, "doc_url"),
        field<&CreateImage::editor_id>(3, "editor_id"), field<&CreateImage::framework_id>(4, "framework_id"),
        field<&CreateImage::id>(5, "id"), field<&CreateImage::logo_url>(6, "logo_url"),
        field<&CreateImage::name>(7, "name"), field<&CreateImage::product>(8, "product"),
        field<&CreateImage::source>(9, "source"), field<&CreateImage::licensing>(10, "licensing"));
  }
  bool operator==(const CreateImage&) const = default;
};

/// The changes to an image: an unset field leaves the stored value alone, a set empty text clears
/// it.
struct UpdateImage {
  std::optional<std::string> description;
  std::optional<std::string> doc_url;
  std::optional<std::string> editor_id;
  std::optional<std::string> framework_id;
  std::optional<std::string> logo_url;
  std::optional<std::string> name;
  std::optional<product_type::ProductType> product;
  std::optional<std::string> source;

  static constexpr std::string_view type_name = "UpdateImage";
  static constexpr auto fields() {
    return field_list(
        field<&UpdateImage::description>(1, "description"), field<&UpdateImage::doc_url>(2, "doc_url"),
        field<&UpdateImage::editor_id>(3, "editor_id"), field<&UpdateImage::framework_id>(4, "framework_id"),
        field<&UpdateImage::logo_url>(5, "logo_url"), field<&UpdateImage::name>(6, "name"),
        field<&UpdateImage::product>(7, "product"), field<&UpdateImage::source>(8, "source"));
  }
  bool operator==(const UpdateImage&) const = default;
};

/// The specification of a new version of an image.
struct CreateImageVersion {
  std::string tag;
  std::optional<std::string> editor_version;
  std::optional<std::string> framework_version;

  static constexpr std::string_view type_name = "CreateImageVersion";
  static constexpr auto fields() {
    return field_list(field<&CreateImageVersion::tag>(1, "tag"),
                      field<&CreateImageVersion::editor_version>(2, "editor_version"),
                      field<&CreateImageVersion::framework_version>(3, "framework_version"));
  }
  bool operator==(const CreateImageVersion&) const = default;
};

/// The changes to a version. A set `default_` or `published` is sent even when false, so that a
/// version can stop being the default or be unpublished.
struct UpdateImageVersion {
  std::optional<bool> default_;
  std::optional<std::string> editor_version;
  std::optional<std::string> framework_version;
  std::optional<bool> published;

  static constexpr std::string_view type_name = "UpdateImageVersion";
  static constexpr auto fields() {
    return field_list(field<&UpdateImageVersion::default_>(1, "default"),
                      field<&UpdateImageVersion::editor_version>(2, "editor_version"),
                      field<&UpdateImageVersion::framework_version>(3, "framework_version"),
                      field<&UpdateImageVersion::published>(4, "published"));
  }
  bool operator==(const UpdateImageVersion&) const = default;
};

struct ImageCreateRequest {
  std::optional<CreateImage> image_spec;

  static constexpr std::string_view type_name = "ImageCreateRequest";
  static constexpr auto fields() {
    return field_list(field<&ImageCreateRequest::image_spec>(1, "image_spec"));
  }
  bool operator==(const ImageCreateRequest&) const = default;
};

struct ImageUpdateRequest {
  std::string id;
  std::optional<UpdateImage> image_update_spec;

  static constexpr std::string_view type_name = "ImageUpdateRequest";
  static constexpr auto fields() {
    return field_list(field<&ImageUpdateRequest::id>(1, "id"),
                      field<&ImageUpdateRequest::image_update_spec>(2, "image_update_spec"));
  }
  bool operator==(const ImageUpdateRequest&) const = default;
};

/// Names one image (get and delete).
using ImageSimpleRequest = IdRequest<"ImageSimpleRequest">;

struct ImageVersionCreateRequest {
  std::string image_id;
  std::optional<CreateImageVersion> version_spec;

  static constexpr std::string_view type_name = "ImageVersionCreateRequest";
  static constexpr auto fields() {
    return field_list(field<&ImageVersionCreateRequest::image_id>(1, "image_id"),
                      field<&ImageVersionCreateRequest::version_spec>(2, "version_spec"));
  }
  bool operator==(const ImageVersionCreateRequest&) const = default;
};

/// Names one version of one image (get, delete and mirror).
struct ImageVersionSimpleRequest {
  std::string image_id;
  std::string tag;

  static constexpr std::string_view type_name = "ImageVersionSimpleRequest";
  static constexpr auto fields() {
    return field_list(field<&ImageVersionSimpleRequest::image_id>(1, "image_id"),
                      field<&ImageVersionSimpleRequest::tag>(2, "tag"));
  }
  bool operator==(const ImageVersionSimpleRequest&) const = default;
};

/// Names the image whose versions are listed.
struct ImageVersionListRequest {
  std::string image_id;

  static constexpr std::string_view type_name = "ImageVersionListRequest";
  static constexpr auto fields() {
    return field_list(field<&ImageVersionListRequest::image_id>(1, "image_id"));
  }
  bool operator==(const ImageVersionListRequest&) const = default;
};

struct ImageVersionUpdateRequest {
  std::string image_id;
  std::string tag;
  std::optional<UpdateImageVersion> version_update_spec;

  static constexpr std::string_view type_name = "ImageVersionUpdateRequest";
  static constexpr auto fields() {
    return field_list(field<&ImageVersionUpdateRequest::image_id>(1, "image_id"),
                      field<&ImageVersionUpdateRequest::tag>(2, "tag"),
                      field<&ImageVersionUpdateRequest::version_update_spec>(3, "version_update_spec"));
  }
  bool operator==(const ImageVersionUpdateRequest&) const = default;
};

/// A page of images.
struct ImageList {
  std::vector<Image> items;
  std::optional<PaginatedMetadata> metadata;

  static constexpr std::string_view type_name = "ImageList";
  static constexpr auto fields() {
    return field_list(field<&ImageList::items>(1, "items"), field<&ImageList::metadata>(2, "metadata"));
  }
  bool operator==(const ImageList&) const = default;
};

/// A page of versions of one image.
struct ImageVersionList {
  std::vector<ImageVersion> items;
  std::optional<PaginatedMetadata> metadata;

  static constexpr std::string_view type_name = "ImageVersionList";
  static constexpr auto fields() {
    return field_list(field<&ImageVersionList::items>(1, "items"),
                      field<&ImageVersionList::metadata>(2, "metadata"));
  }
  bool operator==(const ImageVersionList&) const = default;
};

}  // namespace zembu_grpc::ai::v1

/// Every message of this header, once. Their codecs are compiled in image_codecs.cpp only; the
/// tests that run over every message iterate this same list.
#define ZEMBU_V1_IMAGE_MESSAGES(X)                 \
  X(zembu_grpc::ai::v1::ProductType)               \
  X(zembu_grpc::ai::v1::ImageMirrorState)          \
  X(zembu_grpc::ai::v1::LicensingType)             \
  X(zembu_grpc::ai::v1::Image)                     \
  X(zembu_grpc::ai::v1::ImageMirrorStatus)         \
  X(zembu_grpc::ai::v1::ImageVersion)              \
  X(zembu_grpc::ai::v1::CreateImage)               \
  X(zembu_grpc::ai::v1::UpdateImage)               \
  X(zembu_grpc::ai::v1::CreateImageVersion)        \
  X(zembu_grpc::ai::v1::UpdateImageVersion)        \
  X(zembu_grpc::ai::v1::ImageCreateRequest)        \
  X(zembu_grpc::ai::v1::ImageUpdateRequest)        \
  X(zembu_grpc::ai::v1::ImageVersionCreateRequest) \
  X(zembu_grpc::ai::v1::ImageVersionSimpleRequest) \
  X(zembu_grpc::ai::v1::ImageVersionListRequest)   \
  X(zembu_grpc::ai::v1::ImageVersionUpdateRequest) \
  X(zembu_grpc::ai::v1::ImageList)                 \
  X(zembu_grpc::ai::v1::ImageVersionList)          \
  X(zembu_grpc::ai::v1::ImageSimpleRequest)
ZEMBU_V1_IMAGE_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_IMAGE_MESSAGES(ZEMBU_DECLARE_VIEW)
