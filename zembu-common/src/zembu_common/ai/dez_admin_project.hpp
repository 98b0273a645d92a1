// The REST-only operations of the administration client: projects, endpoints, features, quotas,
// workloads read across projects, and data-sync progress. Each sends one request on the
// administration REST base URL; every id, name, tier and UUID is one percent-encoded path segment,
// and an empty, "." or ".." one is refused before anything is sent.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/ai/dez_admin.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/model/admin.hpp>
#include <zembu_common/model/app_replicas_history.hpp>
#include <zembu_common/model/dez_feature.hpp>
#include <zembu_common/model/notebook.hpp>
#include <zembu_common/model/quota.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_common/utils/uuid.hpp>
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/ai/v1_admin/project.hpp>

namespace zembu_common::ai::dez {

using Uuid = utils::uuid::Uuid;
/// The quota definitions of every region, by region name.
using QuotasByRegion = std::map<std::string, model::utils::Page<model::quota::Quota>>;

// Projects, endpoints and features.

/// The project `project_id`; nothing when the platform answers 404.
std::expected<std::optional<admin::Project>, error::Error> project_get(const DezAdminClient& c,
                                                                       std::string_view project_id);
std::expected<admin::Project, error::Error> project_create(const DezAdminClient& c,
                                                           const model::admin::ProjectSpec& spec);
/// Deletes the project; `hard` is sent as hard=true, and only when asked.
std::expected<void, error::Error> project_delete(const DezAdminClient& c, std::string_view project_id,
                                                 bool hard);
/// Sets the rate-limit tier of the project's endpoints; the project travels in "X-PROJECT-ID".
std::expected<void, error::Error> endpoints_set_tenant_tier(const DezAdminClient& c,
                                                            std::string_view project_id,
                                                            std::string_view tier);
std::expected<model::admin::ProjectStorageUsage, error::Error> project_get_storage_usage(
    const DezAdminClient& c, std::string_view project_id);
std::expected<void, error::Error> admin_trust_update(const DezAdminClient& c, std::string_view project_id,
                                                     const model::admin::AdminTrustUpdate& update);
std::expected<model::dez_feature::DEZFeature, error::Error> feature_get(const DezAdminClient& c,
                                                                        std::string_view name);
std::expected<void, error::Error> project_patch_config(const DezAdminClient& c, std::string_view project_id,
                                                       zembu_grpc::ai::v1::ProjectConfig config);

// Quotas.

std::expected<model::quota::Quota, error::Error> project_get_quota(const DezAdminClient& c,
                                                                   std::string_view project_id);
std::expected<model::quota::Quota, error::Error> project_patch_quota(
    const DezAdminClient& c, std::string_view project_id, const model::quota::PatchQuotaByName& patch);
std::expected<void, error::Error> project_reset_quota(const DezAdminClient& c, std::string_view project_id);
std::expected<model::utils::Page<model::quota::Quota>, error::Error> list_quotas(const DezAdminClient& c);
/// The same request as `list_quotas`, read as one page per region.
std::expected<QuotasByRegion, error::Error> list_quotas_all_regions(const DezAdminClient& c);
std::expected<void, error::Error> update_quota(const DezAdminClient& c, std::string_view name,
                                               const model::quota::UpdateQuota& update);

// Workloads of any project, and data-sync progress.

std::expected<std::vector<zembu_grpc::ai::v1::Job>, error::Error> get_notebook_jobs(
    const DezAdminClient& c, std::string_view notebook_id);
std::expected<zembu_grpc::ai::v1::Job, error::Error> job_get_unscoped(const DezAdminClient& c,
                                                                      std::string_view job_id);
std::expected<zembu_grpc::ai::v1::App, error::Error> app_get_unscoped(const DezAdminClient& c,
                                                                      std::string_view app_id);
std::expected<std::vector<model::app_replicas_history::AppReplicasHistory>, error::Error>
app_get_replicas_history(const DezAdminClient& c, std::string_view app_id);
std::expected<model::notebook::Notebook, error::Error> notebook_get_unscoped(const DezAdminClient& c,
                                                                             std::string_view notebook_id);
/// The progress of one volume of a synchronisation: volume first, then the synchronisation.
std::expected<zembu_grpc::ai::v1::DataSyncProgress, error::Error> get_datasync_progress(
    const DezAdminClient& c, const Uuid& volume_id, const Uuid& datasync_id);
/// Replaces that progress record; volume first, then the synchronisation.
std::expected<void, error::Error> patch_datasync_progress(
    const DezAdminClient& c, const Uuid& volume_id, const Uuid& datasync_id,
    const zembu_grpc::ai::v1::DataSyncProgress& progress);
/// Sets the state of that progress record to `state`, unchecked; the synchronisation first.
std::expected<void, error::Error> patch_datasync_progress_status(const DezAdminClient& c,
                                                                 const Uuid& datasync_id,
                                                                 const Uuid& volume_id,
                                                                 std::string_view state);

}  // namespace zembu_common::ai::dez
