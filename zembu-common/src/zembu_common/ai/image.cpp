/*
 * Maps the operations on images and their versions to a pair of equivalent requests, one for gRPC
 * and one for REST, and leaves the choice of road, the logging and the reading of the answer to
 * the `remote` helpers. An image is addressed by its id, a version by its image's id and its tag
 * together; over REST this becomes a path nested under the image. Listings go through
 * `remote_page`, operations that return an object through `remote`, and those that report just
 * success or failure through `remote_done`. Nothing is kept between calls.
 */
#include <zembu_common/ai/image.hpp>
#include <zembu_common/ai/remote.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_grpc/ai/v1/services.hpp>

namespace zembu_common::ai::dez {

namespace {

namespace v1 = zembu_grpc::ai::v1;
using S = v1::ImageService;
using error::Error;

// Every image operation names the client the same way. Operations that give nothing back log
// nothing on success (an empty result text). The lookup of a version says "versions" on the REST
// road, as does its deletion.
constexpr std::string_view kClientMissing = "Error getting image gRPC client : ";

// Texts by position: missing client, gRPC result, gRPC failure, REST road. A new operation needs
// its own set, or its log lines would name another operation.
constexpr Events kList{kClientMissing, "gRPC result for list images : ",
                       "Error listing images through gRPC : ", "List images using REST API"};
constexpr Events kCreate{kClientMissing, "gRPC result for create image : ",
                         "Error creating image through gRPC : ", "Create image using REST API"};
constexpr Events kGet{kClientMissing, "gRPC result for get image : ", "Error getting image through gRPC : ",
                      "Get image using REST API"};
constexpr Events kUpdate{kClientMissing, "",
                         "Error updating image through gRPC : ", "Update image using REST API"};
constexpr Events kDelete{kClientMissing, "",
                         "Error deleting image through gRPC : ", "Delete image using REST API"};
constexpr Events kListVersions{
    kClientMissing, "gRPC result for list image versions : ", "Error listing image versions through gRPC : ",
    "List image versions using REST API"};
constexpr Events kGetVersion{
    kClientMissing, "gRPC result for get image version : ", "Error getting image version through gRPC : ",
    "Get image versions using REST API"};
constexpr Events kCreateVersion{
    kClientMissing, "gRPC result for create image version : ", "Error creating image version through gRPC : ",
    "Create image version using REST API"};
// Mirroring belongs with the operations that give nothing back, hence the empty result text,
// although it is a POST like the creations.
constexpr Events kMirrorVersion{kClientMissing, "", "Error mirroring image version through gRPC : ",
                                "Mirror image version using REST API"};
constexpr Events kUpdateVersion{kClientMissing, "", "Error updating image version through gRPC : ",
                                "Update image version using REST API"};
constexpr Events kDeleteVersion{kClientMissing, "", "Error deleting image version through gRPC : ",
                                "Delete image versions using REST API"};

}  // namespace

std::expected<model::utils::Page<v1::Image>, Error> list_images(const DezClient& c) {
  return remote_page<S::ImageList>(c, kList, {}, {.segments = {"image"}});
}

std::expected<v1::Image, Error> create_image(const DezClient& c, const v1::CreateImage& spec) {
  // A creation addresses the collection "image" itself, since there is no id yet; `spec` alone
  // describes the new image on both roads.
  return remote<S::ImageCreate>(c, kCreate, {.image_spec = spec},
                                {.method = "POST", .segments = {"image"}, .body = json_body(spec)});
}

std::expected<v1::Image, Error> get_image(const DezClient& c, std::string_view id) {
  return remote<S::ImageGet>(c, kGet, {.id = std::string(id)}, {.segments = {"image", id}});
}

std::expected<void, Error> update_image(const DezClient& c, std::string_view id,
                                        const v1::UpdateImage& changes) {
  // The id names the image in the message and in the path; it is not added to the JSON body, which
  // holds `changes` alone.
  return remote_done<S::ImageUpdate>(
      c, kUpdate, {.id = std::string(id), .image_update_spec = changes},
      {.method = "PATCH", .segments = {"image", id}, .body = json_body(changes)});
}

std::expected<void, Error> delete_image(const DezClient& c, std::string_view id) {
  return remote_done<S::ImageDelete>(c, kDelete, {.id = std::string(id)},
                                     {.method = "DELETE", .segments = {"image", id}});
}

std::expected<model::utils::Page<v1::ImageVersion>, Error> list_image_versions(const DezClient& c,
                                                                               std::string_view image_id) {
  // The id here is the parent's: it fills `image_id` in the message and the middle segment of the
  // path. For the image "a1" the REST path is image/a1/version.
  return remote_page<S::ImageVersionList>(c, kListVersions, {.image_id = std::string(image_id)},
                                          {.segments = {"image", image_id, "version"}});
}

// A tag alone doesn't identify a version, so both parts are needed on both roads: image "a1" and
// tag "v2" give image/a1/version/v2. The two parameters have the same type, so passing them in the
// wrong order compiles and asks for another version.
std::expected<v1::ImageVersion, Error> get_image_version(const DezClient& c, std::string_view image_id,
                                                         std::string_view tag) {
  return remote<S::ImageVersionGet>(c, kGetVersion,
                                    {.image_id = std::string(image_id), .tag = std::string(tag)},
                                    {.segments = {"image", image_id, "version", tag}});
}

// `spec` comes before `image_id` here, unlike in `update_image_version`, where the ids come first.
std::expected<v1::ImageVersion, Error> create_image_version(const DezClient& c,
                                                            const v1::CreateImageVersion& spec,
                                                            std::string_view image_id) {
  // The path ends at "version" with no tag segment, because the request addresses the image's
  // collection of versions; whatever describes the new version travels in `spec`.
  return remote<S::ImageVersionCreate>(
      c, kCreateVersion, {.image_id = std::string(image_id), .version_spec = spec},
      {.method = "POST", .segments = {"image", image_id, "version"}, .body = json_body(spec)});
}

std::expected<void, Error> mirror_image_version(const DezClient& c, std::string_view image_id,
                                                std::string_view tag) {
  // The trailing "mirror" segment is what sets this POST apart from one on the version itself. The
  // image id and the tag say all there is to say, so both roads carry just these two.
  return remote_done<S::ImageVersionMirror>(
      c, kMirrorVersion, {.image_id = std::string(image_id), .tag = std::string(tag)},
      {.method = "POST", .segments = {"image", image_id, "version", tag, "mirror"}});
}

std::expected<void, Error> update_image_version(const DezClient& c, std::string_view image_id,
                                                std::string_view tag, const v1::UpdateImageVersion& changes) {
  // The message field is `version_update_spec`, while `update_image` fills `image_update_spec`.
  // The REST body is again the changes without id or tag, which the path already gives.
  return remote_done<S::ImageVersionUpdate>(
      c, kUpdateVersion,
      {.image_id = std::string(image_id), .tag = std::string(tag), .version_update_spec = changes},
      {.method = "PATCH", .segments = {"image", image_id, "version", tag}, .body = json_body(changes)});
}

std::expected<void, Error> delete_image_version(const DezClient& c, std::string_view image_id,
                                                std::string_view tag) {
  // The tag segment limits the deletion to one version; `delete_image` sends the same method to
  // the shorter path image/<id>, which names the whole image.
  return remote_done<S::ImageVersionDelete>(
      c, kDeleteVersion, {.image_id = std::string(image_id), .tag = std::string(tag)},
      {.method = "DELETE", .segments = {"image", image_id, "version", tag}});
}

}  // namespace zembu_common::ai::dez
