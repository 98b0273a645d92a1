/*
 * Manages images by partner, along with their tagged versions and the mirroring of those versions.
 * Each operation gives a remote helper its gRPC message and the matching REST call, and returns a
 * page, an object or no value. The partner travels as a REST path segment here, not as a query
 * pair. image_path builds the paths that name one image, while listing images, creating one and
 * the update by uuid write their own. Partner, image and tag are all string views, so swapped
 * arguments still compile and their order at a call matters.
 */
#include <vector>
#include <zembu_common/ai/dez_admin_events.hpp>
#include <zembu_common/ai/dez_admin_image.hpp>
#include <zembu_common/ai/remote.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_grpc/ai/v1_admin/services.hpp>

namespace zembu_common::ai::dez {

namespace {

namespace v1 = zembu_grpc::ai::v1;
using S = admin::AdminImageService;
using error::Error;

constexpr Events kListImages = admin_events<"image", "List", "listing", "images">;
constexpr Events kCreateImage = admin_events<"image", "Create", "creating", "image">;
constexpr Events kGetImage = admin_events<"image", "Get", "getting", "image">;
constexpr Events kUpdateImage = admin_done_events<"image", "Update", "updating", "image">;
constexpr Events kDeleteImage = admin_done_events<"image", "Delete", "deleting", "image">;
// Versions are served by the image service too, so the client name stays "image" and the object
// changes: "Error getting image gRPC admin client : ", but "List image versions using REST API".
constexpr Events kListVersions = admin_events<"image", "List", "listing", "image versions">;
constexpr Events kCreateVersion = admin_events<"image", "Create", "creating", "image version">;
constexpr Events kMirrorVersion = admin_done_events<"image", "Mirror", "mirroring", "image version">;
constexpr Events kGetVersion = admin_events<"image", "Get", "getting", "image version">;
constexpr Events kUpdateVersion = admin_done_events<"image", "Update", "updating", "image version">;
// The longer object keeps this apart in the log from kUpdateVersion, whose texts would otherwise
// be the same.
constexpr Events kUpdateMirrorStatus =
    admin_done_events<"image", "Update", "updating", "image version mirror status">;
constexpr Events kDeleteVersion = admin_done_events<"image", "Delete", "deleting", "image version">;

/// "admin/images/partner/<partner>/image/<image>", then `more`.
std::vector<std::string_view> image_path(std::string_view partner, std::string_view image,
                                         std::initializer_list<std::string_view> more = {}) {
  // The segments are views, not copies, so the text behind them must live until the request is
  // built; here it is literals and the callers' own arguments.
  std::vector<std::string_view> segments = {"admin", "images", "partner", partner, "image", image};
  // With "p1", "i1" and {"version", "t1", "mirror"} the path becomes
  // admin/images/partner/p1/image/i1/version/t1/mirror; with an empty `more` it names the image
  // itself.
  segments.insert(segments.end(), more);
  return segments;
}

}  // namespace

std::expected<model::utils::Page<v1::Image>, Error> list_images(const DezAdminClient& c,
                                                                std::string_view partner) {
  // An empty partner asks for the images of every partner, on both roads.
  if (partner.empty())
    return remote_page<S::AdminImageListAllPartners>(c, kListImages, {}, {.segments = {"admin", "images"}});
  // Reached with a non-empty partner. The other operations that take a partner have no such
  // branch: an empty one there is an empty segment, which admin_path refuses on the REST road.
  return remote_page<S::AdminImageList>(c, kListImages, {.partner_id = std::string(partner)},
                                        {.segments = {"admin", "images", "partner", partner}});
}

// `spec` comes before `partner` here, while the get, update and delete operations lead with the
// partner. The path stops at "image" with no id after it, since the image does not exist yet, so
// image_path does not fit.
std::expected<v1::Image, Error> create_image(const DezAdminClient& c, const v1::CreateImage& spec,
                                             std::string_view partner) {
  return remote<S::AdminImageCreate>(c, kCreateImage,
                                     {.partner_id = std::string(partner), .image_spec = spec},
                                     {.method = "POST",
                                      .segments = {"admin", "images", "partner", partner, "image"},
                                      .body = json_body(spec)});
}

std::expected<v1::Image, Error> get_image(const DezAdminClient& c, std::string_view partner,
                                          std::string_view image) {
  return remote<S::AdminImageGet>(c, kGetImage,
                                  {.partner_id = std::string(partner), .image_id = std::string(image)},
                                  {.segments = image_path(partner, image)});
}

std::expected<void, Error> update_image(const DezAdminClient& c, std::string_view partner,
                                        std::string_view image, const v1::UpdateImage& changes) {
  return remote_done<S::AdminImageUpdate>(
      c, kUpdateImage,
      {.partner_id = std::string(partner), .image_id = std::string(image), .image_update_spec = changes},
      {.method = "PATCH", .segments = image_path(partner, image), .body = json_body(changes)});
}

// Shares its path with get_image and update_image; on the REST road the method alone makes it a
// deletion.
std::expected<void, Error> delete_image(const DezAdminClient& c, std::string_view partner,
                                        std::string_view image) {
  return remote_done<S::AdminImageDelete>(
      c, kDeleteImage, {.partner_id = std::string(partner), .image_id = std::string(image)},
      {.method = "DELETE", .segments = image_path(partner, image)});
}

// The path ends in "version" with no tag, which names the versions as a collection;
// create_image_version posts to the same path.
std::expected<model::utils::Page<v1::ImageVersion>, Error> list_image_versions(const DezAdminClient& c,
                                                                               std::string_view partner,
                                                                               std::string_view image) {
  return remote_page<S::AdminImageVersionList>(
      c, kListVersions, {.partner_id = std::string(partner), .image_id = std::string(image)},
      {.segments = image_path(partner, image, {"version"})});
}

// The order is spec, partner, image, unlike list_image_versions. No tag is passed or put in the
// path: the request carries just those three.
std::expected<v1::ImageVersion, Error> create_image_version(const DezAdminClient& c,
                                                            const v1::CreateImageVersion& spec,
                                                            std::string_view partner,
                                                            std::string_view image) {
  return remote<S::AdminImageVersionCreate>(
      c, kCreateVersion,
      {.partner_id = std::string(partner), .image_id = std::string(image), .version_spec = spec},
      {.method = "POST", .segments = image_path(partner, image, {"version"}), .body = json_body(spec)});
}

// A POST without a body: the tag and the "mirror" segment after it say what to do. The mirror
// status is set by a separate call, update_image_version_mirror_status_by_uuid.
std::expected<void, Error> mirror_image_version(const DezAdminClient& c, std::string_view partner,
                                                std::string_view image, std::string_view tag) {
  return remote_done<S::AdminImageVersionMirror>(
      c, kMirrorVersion,
      {.partner_id = std::string(partner), .image_id = std::string(image), .tag = std::string(tag)},
      {.method = "POST", .segments = image_path(partner, image, {"version", tag, "mirror"})});
}

// The tag is one segment, percent-encoded by admin_path like the ids, so callers pass it as plain
// text and must not encode it first.
std::expected<v1::ImageVersion, Error> get_image_version(const DezAdminClient& c, std::string_view partner,
                                                         std::string_view image, std::string_view tag) {
  return remote<S::AdminImageVersionGet>(
      c, kGetVersion,
      {.partner_id = std::string(partner), .image_id = std::string(image), .tag = std::string(tag)},
      {.segments = image_path(partner, image, {"version", tag})});
}

std::expected<void, Error> update_image_version(const DezAdminClient& c, std::string_view partner,
                                                std::string_view image, std::string_view tag,
                                                const v1::UpdateImageVersion& changes) {
  return remote_done<S::AdminImageVersionUpdate>(c, kUpdateVersion,
                                                 {.partner_id = std::string(partner),
                                                  .image_id = std::string(image),
                                                  .tag = std::string(tag),
                                                  .version_update_spec = changes},
                                                 {.method = "PATCH",
                                                  .segments = image_path(partner, image, {"version", tag}),
                                                  .body = json_body(changes)});
}

// The version is named by uuid alone, with no partner, image or tag, so image_path does not apply.
// For "u1" the path is admin/images/by-uuid/version/u1/mirror-status.
std::expected<void, Error> update_image_version_mirror_status_by_uuid(
    const DezAdminClient& c, std::string_view uuid, const admin::AdminUpdateImageMirrorStatus& status) {
  return remote_done<S::AdminImageVersionUpdateMirrorStatus>(
      c, kUpdateMirrorStatus, {.uuid = std::string(uuid), .status_update = status},
      {.method = "PATCH",
       .segments = {"admin", "images", "by-uuid", "version", uuid, "mirror-status"},
       .body = json_body(status)});
}

// The "version" and tag segments are what keep this apart from delete_image on the REST road, as
// both send DELETE; without them the path would name the whole image.
std::expected<void, Error> delete_image_version(const DezAdminClient& c, std::string_view partner,
                                                std::string_view image, std::string_view tag) {
  return remote_done<S::AdminImageVersionDelete>(
      c, kDeleteVersion,
      {.partner_id = std::string(partner), .image_id = std::string(image), .tag = std::string(tag)},
      {.method = "DELETE", .segments = image_path(partner, image, {"version", tag})});
}

}  // namespace zembu_common::ai::dez
