// The administration operations on partner images and their versions: gRPC first, then one REST
// request on "admin/images" when that road fails (a creation or a mirroring only when its call
// cannot have reached the platform).
#pragma once

#include <expected>
#include <string_view>
#include <zembu_common/ai/dez_admin.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/ai/v1_admin/catalogue.hpp>

namespace zembu_common::ai::dez {

/// The images of `partner_id`, or of every partner when it is empty.
std::expected<model::utils::Page<zembu_grpc::ai::v1::Image>, error::Error> list_images(
    const DezAdminClient& c, std::string_view partner_id);
std::expected<zembu_grpc::ai::v1::Image, error::Error> create_image(
    const DezAdminClient& c, const zembu_grpc::ai::v1::CreateImage& spec, std::string_view partner_id);
std::expected<zembu_grpc::ai::v1::Image, error::Error> get_image(const DezAdminClient& c,
                                                                 std::string_view partner_id,
                                                                 std::string_view image_id);
std::expected<void, error::Error> update_image(const DezAdminClient& c, std::string_view partner_id,
                                               std::string_view image_id,
                                               const zembu_grpc::ai::v1::UpdateImage& changes);
std::expected<void, error::Error> delete_image(const DezAdminClient& c, std::string_view partner_id,
                                               std::string_view image_id);

std::expected<model::utils::Page<zembu_grpc::ai::v1::ImageVersion>, error::Error> list_image_versions(
    const DezAdminClient& c, std::string_view partner_id, std::string_view image_id);
std::expected<zembu_grpc::ai::v1::ImageVersion, error::Error> create_image_version(
    const DezAdminClient& c, const zembu_grpc::ai::v1::CreateImageVersion& spec, std::string_view partner_id,
    std::string_view image_id);
std::expected<void, error::Error> mirror_image_version(const DezAdminClient& c, std::string_view partner_id,
                                                       std::string_view image_id, std::string_view tag);
std::expected<zembu_grpc::ai::v1::ImageVersion, error::Error> get_image_version(const DezAdminClient& c,
                                                                                std::string_view partner_id,
                                                                                std::string_view image_id,
                                                                                std::string_view tag);
std::expected<void, error::Error> update_image_version(const DezAdminClient& c, std::string_view partner_id,
                                                       std::string_view image_id, std::string_view tag,
                                                       const zembu_grpc::ai::v1::UpdateImageVersion& changes);
/// Sets the mirror status of the version whose UUID is `uuid`; a state without a name cannot be
/// written for the REST road, which then fails as a request that could not be built.
std::expected<void, error::Error> update_image_version_mirror_status_by_uuid(
    const DezAdminClient& c, std::string_view uuid, const admin::AdminUpdateImageMirrorStatus& status);
std::expected<void, error::Error> delete_image_version(const DezAdminClient& c, std::string_view partner_id,
                                                       std::string_view image_id, std::string_view tag);

}  // namespace zembu_common::ai::dez
