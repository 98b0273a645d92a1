// The `notebook backup` handlers: each calls one operation and prints what it returns; nothing is
// asked or announced.
#include <utility>
#include <zembu/command/backup/backup.hpp>
#include <zembu/command/listing.hpp>
#include <zembu/command/result.hpp>
#include <zembu_common/ai/notebook.hpp>

namespace zembu::command::backup {
namespace {

namespace api = zembu_common::ai::dez;

/// The request of an update: each value given is set, the others stay absent.
zembu_grpc::ai::v1::UpdateNotebookWorkspaceRetentionPolicyRequest update_request(
    const opts::backup::UpdateWorkspaceBackupRetentionPolicy& options) {
  // Designated initialisers must keep the order in which the request declares its fields, so a new
  // field goes in at its declared place.
  return {.retained_number = options.retained_number,
          .lifetime_eviction_threshold = options.lifetime_eviction_threshold,
          .lifetime_in_days = options.lifetime_in_days};
}

}  // namespace

// print_listing drives the call: it receives the paging options, the output choice and a callback
// that fetches one page for the page number and size it is handed.
dispatch::Result run(const opts::backup::BackupList& options, dispatch::Env&, const Client& client) {
  // The table always has the backup's default columns.
  return print_listing(
      client, options.page, options.output.into_output(),
      [notebook = options.notebook, sort = options.sort.to_query_param()](
          const Client& c, std::optional<std::uint32_t> page, std::optional<std::uint32_t> size) {
        // The callback holds its own copies of the notebook and the sort parameter, so it does not
        // depend on `options`. An absent page or size is passed on as absent, not replaced by a
        // number here.
        return api::notebook_backup_list(c, notebook, sort, {page, size});
      });
}

dispatch::Result run(const opts::backup::BackupGet& options, dispatch::Env&, const Client& client) {
  // The result is handed to print_result without being looked into, so this handler has no error
  // branch of its own.
  return print_result(api::notebook_backup_get(client, options.notebook, options.backup), options.output);
}

dispatch::Result run(const opts::backup::BackupFork& options, dispatch::Env&, const Client& client) {
  return print_result(api::notebook_backup_fork(client, options.notebook, options.backup, options.name),
                      options.output);
}

dispatch::Result run(const opts::backup::GetWorkspaceBackupRetentionPolicy& options, dispatch::Env&,
                     const Client& client) {
  // Without a notebook the policy read is the project's. This branch must return first, because
  // the call below dereferences the optional.
  if (!options.notebook)
    return print_result(api::get_project_notebook_workspace_backup_retention_policy(client), options.output);
  return print_result(api::get_notebook_workspace_backup_retention_policy(client, *options.notebook),
                      options.output);
}

dispatch::Result run(const opts::backup::UpdateWorkspaceBackupRetentionPolicy& options, dispatch::Env&,
                     const Client& client) {
  // Built once ahead of the branch, so the project and the notebook updates send the same three
  // fields.
  const auto request = update_request(options);
  // The scope depends on the notebook alone: a missing one updates the project's policy, and the
  // dereference below relies on this return.
  if (!options.notebook)
    return print_result(api::update_project_notebook_workspace_backup_retention_policy(client, request),
                        options.output);
  return print_result(
      api::update_notebook_workspace_backup_retention_policy(client, *options.notebook, request),
      options.output);
}

}  // namespace zembu::command::backup
