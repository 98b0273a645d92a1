// The platform operations on notebooks: create, read, list, synchronise, start, stop, restart,
// patch, delete and label them; read and fork their workspace backups; read and change how long
// those backups are kept. Notebooks and backups have a REST road only (one request each, no retry);
// the retention policies try the gRPC service first and send one REST request when that road fails
// (remote.hpp).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/ai/job.hpp>
#include <zembu_common/model/notebook.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_common/utils/paging.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/ai/v1/notebook.hpp>

namespace zembu_common::ai::dez {

/// The arguments of `notebook_list`: the job list's filters, and whether to ask for the notebooks'
/// Spark details as well (sent as withSpark=true, never as false).
struct NotebookListQuery : JobListQuery {
  bool with_spark = false;

  /// The query pairs: the job list's, then withSpark=true when asked.
  std::vector<QueryPair> rest_query() const;
  bool operator==(const NotebookListQuery&) const = default;
};

/// Creates a notebook from `spec`; the notebook the platform made. Sent once.
std::expected<model::notebook::Notebook, error::Error> notebook_run(
    const DezClient& client, const model::notebook::NotebookSpec& spec);

/// The notebook `id`.
std::expected<model::notebook::Notebook, error::Error> notebook_get(const DezClient& client,
                                                                    std::string_view id);

/// One page of notebooks; an absent filter, sort value, page or size sends no pair.
std::expected<model::utils::Page<model::notebook::Notebook>, error::Error> notebook_list(
    const DezClient& client, NotebookListQuery query);

/// Every notebook of `query`, page after page from page 1 in pages of `query.page.size` (the
/// platform's default when absent), as the paging task streams them.
utils::paging::PagedStream<model::notebook::Notebook, error::Error> notebook_list_all(
    DezClient client, NotebookListQuery query);

/// Starts the synchronisation of the notebook's volumes (or of `volume` alone) in `direction`.
std::expected<zembu_grpc::ai::v1::DataSync, error::Error> notebook_data_sync(
    const DezClient& client, std::string_view id,
    const zembu_grpc::ai::v1::data_sync_direction::DataSyncDirection& direction,
    std::optional<std::string> volume);

/// Starts, stops or restarts the notebook; the answer's body is not read.
std::expected<void, error::Error> notebook_start(const DezClient& client, std::string_view id);
std::expected<void, error::Error> notebook_stop(const DezClient& client, std::string_view id);
std::expected<void, error::Error> notebook_restart(const DezClient& client, std::string_view id);

/// Changes the notebook as `update` says (an absent value leaves that setting as it is).
std::expected<void, error::Error> notebook_update(const DezClient& client, std::string_view id,
                                                  const model::notebook::NotebookUpdate& update);

/// Deletes the notebook; `force` is sent as force=true, and nothing is sent without it.
std::expected<void, error::Error> notebook_delete(const DezClient& client, std::string_view id, bool force);

/// Sets the label `update.name` to `update.value`, or removes it when the value is absent.
std::expected<void, error::Error> notebook_set_label(const DezClient& client, std::string_view id,
                                                     const zembu_grpc::ai::v1::LabelUpdate& update);

/// One page of the workspace backups of the notebook `notebook_id`.
std::expected<model::utils::Page<zembu_grpc::ai::v1::NotebookBackup>, error::Error> notebook_backup_list(
    const DezClient& client, std::string_view notebook_id, utils::util::SortQueryParams sort,
    utils::util::PageQueryParams page);

/// Every workspace backup of the notebook, page after page from page 1 with the platform's page
/// size, each page sorted by `sort`.
utils::paging::PagedStream<zembu_grpc::ai::v1::NotebookBackup, error::Error> notebook_backup_list_all(
    DezClient client, std::string notebook_id, utils::util::SortQueryParams sort);

/// The backup `backup_id` of the notebook `notebook_id`.
std::expected<zembu_grpc::ai::v1::NotebookBackup, error::Error> notebook_backup_get(
    const DezClient& client, std::string_view notebook_id, std::string_view backup_id);

/// Creates a notebook from the backup, named `name` when given (without a name the request has no
/// body at all); the new notebook. Sent once.
std::expected<model::notebook::Notebook, error::Error> notebook_backup_fork(const DezClient& client,
                                                                            std::string_view notebook_id,
                                                                            std::string_view backup_id,
                                                                            std::optional<std::string> name);

/// The retention policy of the project's workspace backups.
std::expected<zembu_grpc::ai::v1::NotebookWorkspaceBackupRetentionPolicy, error::Error>
get_project_notebook_workspace_backup_retention_policy(const DezClient& client);

/// The retention policy of the workspace backups of the notebook `id`.
std::expected<zembu_grpc::ai::v1::NotebookWorkspaceBackupRetentionPolicy, error::Error>
get_notebook_workspace_backup_retention_policy(const DezClient& client, std::string_view id);

/// Changes the project's retention policy: each value of `update` that is set is sent, 0 included;
/// the policy as the platform reports it afterwards.
std::expected<zembu_grpc::ai::v1::NotebookWorkspaceBackupRetentionPolicy, error::Error>
update_project_notebook_workspace_backup_retention_policy(
    const DezClient& client, const zembu_grpc::ai::v1::UpdateNotebookWorkspaceRetentionPolicyRequest& update);

/// The same for the notebook `id`.
std::expected<zembu_grpc::ai::v1::NotebookWorkspaceBackupRetentionPolicy, error::Error>
update_notebook_workspace_backup_retention_policy(
    const DezClient& client, std::string_view id,
    const zembu_grpc::ai::v1::UpdateNotebookWorkspaceRetentionPolicyRequest& update);

}  // namespace zembu_common::ai::dez
