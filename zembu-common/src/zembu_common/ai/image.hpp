// The partner's own images in the platform's catalogue and their versions (one per tag): list,
// read, create, change and delete them, and ask for a version to be mirrored. Each tries the image
// service over gRPC first and sends one REST request under "image" when that road fails
// (remote.hpp). A change, a deletion or a mirroring gives nothing back: it logs nothing on gRPC
// success and never reads the REST answer's body. An id or tag that is empty, "." or ".." is
// refused before either road.
#pragma once

#include <expected>
#include <string_view>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/ai/v1/image.hpp>

namespace zembu_common::ai::dez {

/// The one page of images the platform answers with: no filter, no paging.
std::expected<model::utils::Page<zembu_grpc::ai::v1::Image>, error::Error> list_images(
    const DezClient& client);

/// Creates an image from `spec`; the image the platform made. A creation that may have reached the
/// platform over gRPC is never sent again over REST: its gRPC error is the result.
std::expected<zembu_grpc::ai::v1::Image, error::Error> create_image(
    const DezClient& client, const zembu_grpc::ai::v1::CreateImage& spec);

std::expected<zembu_grpc::ai::v1::Image, error::Error> get_image(const DezClient& client,
                                                                 std::string_view id);

/// Applies the fields `changes` sets; a set empty text clears the attribute, a set product 0 is
/// sent as "UNKNOWN".
std::expected<void, error::Error> update_image(const DezClient& client, std::string_view id,
                                               const zembu_grpc::ai::v1::UpdateImage& changes);

std::expected<void, error::Error> delete_image(const DezClient& client, std::string_view id);

/// The one page of versions of the image `image_id` the platform answers with.
std::expected<model::utils::Page<zembu_grpc::ai::v1::ImageVersion>, error::Error> list_image_versions(
    const DezClient& client, std::string_view image_id);

std::expected<zembu_grpc::ai::v1::ImageVersion, error::Error> get_image_version(const DezClient& client,
                                                                                std::string_view image_id,
                                                                                std::string_view tag);

/// Adds the version `spec` to the image `image_id`; the version the platform made. Not sent again
/// over REST once the gRPC call may have reached the platform.
std::expected<zembu_grpc::ai::v1::ImageVersion, error::Error> create_image_version(
    const DezClient& client, const zembu_grpc::ai::v1::CreateImageVersion& spec, std::string_view image_id);

/// Asks the platform to start mirroring the version; no task is named back. Not sent again over
/// REST once the gRPC call may have reached the platform. The REST request has no body.
std::expected<void, error::Error> mirror_image_version(const DezClient& client, std::string_view image_id,
                                                       std::string_view tag);

/// Applies the fields `changes` sets; a set false is sent.
std::expected<void, error::Error> update_image_version(const DezClient& client, std::string_view image_id,
                                                       std::string_view tag,
                                                       const zembu_grpc::ai::v1::UpdateImageVersion& changes);

std::expected<void, error::Error> delete_image_version(const DezClient& client, std::string_view image_id,
                                                       std::string_view tag);

}  // namespace zembu_common::ai::dez
