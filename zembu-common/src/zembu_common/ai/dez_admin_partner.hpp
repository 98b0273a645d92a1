// The administration operations on catalogue partners and notebook editors, gRPC first with one
// REST request when that road fails (a creation only when its call cannot have reached the
// platform), and on the shared filesystems, over gRPC alone.
#pragma once

#include <expected>
#include <string_view>
#include <zembu_common/ai/dez_admin.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/ai/v1/framework.hpp>
#include <zembu_grpc/ai/v1/notebook.hpp>
#include <zembu_grpc/ai/v1_admin/partner.hpp>

namespace zembu_common::ai::dez {

std::expected<model::utils::Page<zembu_grpc::ai::v1::Partner>, error::Error> list_partners(
    const DezAdminClient& c);
std::expected<zembu_grpc::ai::v1::Partner, error::Error> create_partner(const DezAdminClient& c,
                                                                        const admin::PartnerCreate& partner);
std::expected<zembu_grpc::ai::v1::Partner, error::Error> get_partner(const DezAdminClient& c,
                                                                     std::string_view id);
std::expected<void, error::Error> update_partner(const DezAdminClient& c, std::string_view id,
                                                 const admin::PartnerUpdate& partner);
std::expected<void, error::Error> delete_partner(const DezAdminClient& c, std::string_view id);

std::expected<model::utils::Page<zembu_grpc::ai::v1::Editor>, error::Error> list_editors(
    const DezAdminClient& c);
std::expected<zembu_grpc::ai::v1::Editor, error::Error> get_editor(const DezAdminClient& c,
                                                                   std::string_view id);
std::expected<zembu_grpc::ai::v1::Editor, error::Error> create_editor(const DezAdminClient& c,
                                                                      const admin::EditorCreate& editor);
std::expected<void, error::Error> update_editor(const DezAdminClient& c, std::string_view id,
                                                const admin::EditorUpdate& editor);
std::expected<void, error::Error> delete_editor(const DezAdminClient& c, std::string_view id);

/// The shared filesystems, as the service lists them. gRPC only: its failure is the result.
std::expected<admin::FilesystemList, error::Error> list_filesystems(const DezAdminClient& c);
/// Cordons the filesystem named `name_or_id` (sent as it is). gRPC only.
std::expected<void, error::Error> cordon_filesystem(const DezAdminClient& c, std::string_view name_or_id);
/// Uncordons it. gRPC only.
std::expected<void, error::Error> uncordon_filesystem(const DezAdminClient& c, std::string_view name_or_id);

}  // namespace zembu_common::ai::dez
