// The administration operations on the frameworks and the QPU flavors of the catalogue: gRPC first,
// then one REST request on "admin/framework" or "admin/qpu" when that road fails (a creation only
// when its call cannot have reached the platform). The partner travels on the REST road as the
// query pair "partner-id": always on a creation, otherwise only when it is not empty.
#pragma once

#include <expected>
#include <string_view>
#include <zembu_common/ai/dez_admin.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/ai/v1/framework.hpp>

namespace zembu_common::ai::dez {

/// The frameworks, of `partner_id` and of type `type` when they are not empty.
std::expected<model::utils::Page<zembu_grpc::ai::v1::Framework>, error::Error> list_frameworks(
    const DezAdminClient& c, std::string_view partner_id, std::string_view type);
std::expected<zembu_grpc::ai::v1::Framework, error::Error> get_framework(const DezAdminClient& c,
                                                                         std::string_view partner_id,
                                                                         std::string_view id);
std::expected<zembu_grpc::ai::v1::Framework, error::Error> create_framework(
    const DezAdminClient& c, std::string_view partner_id, const zembu_grpc::ai::v1::CreateFramework& spec);
std::expected<void, error::Error> update_framework(const DezAdminClient& c, std::string_view partner_id,
                                                   std::string_view id,
                                                   const zembu_grpc::ai::v1::UpdateFramework& changes);
std::expected<void, error::Error> delete_framework(const DezAdminClient& c, std::string_view partner_id,
                                                   std::string_view id);

/// The QPU flavors, of `partner_id` when it is not empty.
std::expected<model::utils::Page<zembu_grpc::ai::v1::QpuFlavor>, error::Error> list_qpu_flavors(
    const DezAdminClient& c, std::string_view partner_id);
std::expected<zembu_grpc::ai::v1::QpuFlavor, error::Error> get_qpu_flavor(const DezAdminClient& c,
                                                                          std::string_view partner_id,
                                                                          std::string_view id);
std::expected<zembu_grpc::ai::v1::QpuFlavor, error::Error> create_qpu_flavor(
    const DezAdminClient& c, std::string_view partner_id, const zembu_grpc::ai::v1::CreateQpuFlavor& spec);
std::expected<void, error::Error> update_qpu_flavor(const DezAdminClient& c, std::string_view partner_id,
                                                    std::string_view id,
                                                    const zembu_grpc::ai::v1::UpdateQpuFlavor& changes);
std::expected<void, error::Error> delete_qpu_flavor(const DezAdminClient& c, std::string_view partner_id,
                                                    std::string_view id);

}  // namespace zembu_common::ai::dez
