/*
 * Maps each notebook operation to a route of method, path segments, query and body, and hands it
 * to a shared helper that sends it. rest_json is used where the answer is decoded into a record,
 * rest_empty where only success or failure is returned. The four retention policy functions go
 * through remote instead, which is given both a gRPC request and a REST route, so the two must
 * describe the same operation. The list_all functions wrap their one-page counterparts in a lambda
 * that the paging helper calls with a page number.
 */
#include <zembu_common/ai/notebook.hpp>
#include <zembu_common/ai/remote.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_grpc/ai/v1/services.hpp>

namespace zembu_common::ai::dez {

namespace {

namespace v1 = zembu_grpc::ai::v1;
using error::Error;
using model::notebook::Notebook;
using Policy = v1::NotebookWorkspaceBackupRetentionPolicy;
using PolicyUpdate = v1::UpdateNotebookWorkspaceRetentionPolicyRequest;

// Last path segment of all four policy routes, for the project and for a single notebook alike.
constexpr std::string_view kPolicy = "workspace-backup-retention-policy";

// The texts are matched by position: gRPC client failure, gRPC result, gRPC call failure, then the
// switch to REST. The three sets below keep the same order.
constexpr Events kProjectPolicyGet{
    "Error getting project/region notebook workspace backup retention policy gRPC client : ",
    "gRPC result for project/region notebook workspace backup retention policy : ",
    "Error getting project/region notebook workspace backup retention policy through gRPC : ",
    "Get project/region notebook workspace backup retention policy using REST API"};
constexpr Events kNotebookPolicyGet{
    "Error getting specific notebook workspace backup retention policy gRPC client : ",
    "gRPC result for specific notebook workspace backup retention policy : ",
    "Error getting specific notebook workspace backup retention policy through gRPC : ",
    "Get specific notebook workspace backup retention policy using REST API"};
constexpr Events kProjectPolicyUpdate{
    "Error updating project/region notebook workspace backup retention policy gRPC client : ",
    "gRPC result for updating project/region notebook workspace backup retention policy : ",
    "Error updating project/region notebook workspace backup retention policy through gRPC : ",
    "Update project/region notebook workspace backup retention policy using REST API"};
constexpr Events kNotebookPolicyUpdate{
    "Error updating specific notebook workspace backup retention policy gRPC client : ",
    "gRPC result for updating specific notebook workspace backup retention policy : ",
    "Error updating specific notebook workspace backup retention policy through gRPC : ",
    "Update specific notebook workspace backup retention policy using REST API"};

}  // namespace

std::vector<QueryPair> NotebookListQuery::rest_query() const {
  // The JobListQuery qualifier is needed: without it the call would name this very method and
  // recurse without end.
  std::vector<QueryPair> query = JobListQuery::rest_query();
  if (with_spark) query.emplace_back("withSpark", "true");
  return query;
}

std::expected<Notebook, Error> notebook_run(const DezClient& c, const model::notebook::NotebookSpec& spec) {
  return rest_json<Notebook>(c, {.method = "POST", .segments = {"notebook"}, .body = json_body(spec)});
}

std::expected<Notebook, Error> notebook_get(const DezClient& c, std::string_view id) {
  return rest_json<Notebook>(c, {.segments = {"notebook", id}});
}

std::expected<model::utils::Page<Notebook>, Error> notebook_list(const DezClient& c,
                                                                 NotebookListQuery query) {
  return rest_json<model::utils::Page<Notebook>>(c, {.segments = {"notebook"}, .query = query.rest_query()});
}

utils::paging::PagedStream<Notebook, Error> notebook_list_all(DezClient client, NotebookListQuery query) {
  // The lambda owns the query, so pages fetched after this function has returned do not depend on
  // anything the caller holds.
  return utils::paging::list_all_paginated(std::move(client),
                                           [query = std::move(query)](DezClient c, std::uint32_t page) {
                                             // The captured query is const inside the lambda and
                                             // serves every page, so each call changes a copy.
                                             // Only the page number is replaced: a query with page
                                             // 7 and size 50 asks for page 1, size 50, then page
                                             // 2, size 50, and the 7 has no effect.
                                             NotebookListQuery one = query;
                                             one.page.page = page;
                                             return notebook_list(c, std::move(one));
                                           });
}

std::expected<v1::DataSync, Error> notebook_data_sync(
    const DezClient& c, std::string_view id, const v1::data_sync_direction::DataSyncDirection& direction,
    std::optional<std::string> volume) {
  // The notebook is named by the path alone: the body's workload id stays unset.
  const v1::DataSyncSpec spec{.direction = direction, .volume = std::move(volume)};
  return rest_json<v1::DataSync>(
      c, {.method = "POST", .segments = {"notebook", id, "datasync"}, .body = json_body(spec)});
}

// The action is the last path segment and there is no body, as in stop and restart below. Success
// carries no value, so a caller who needs the resulting state has to read it with notebook_get.
std::expected<void, Error> notebook_start(const DezClient& c, std::string_view id) {
  return rest_empty(c, {.method = "PUT", .segments = {"notebook", id, "start"}});
}

std::expected<void, Error> notebook_stop(const DezClient& c, std::string_view id) {
  return rest_empty(c, {.method = "PUT", .segments = {"notebook", id, "stop"}});
}

std::expected<void, Error> notebook_restart(const DezClient& c, std::string_view id) {
  return rest_empty(c, {.method = "PUT", .segments = {"notebook", id, "restart"}});
}

std::expected<void, Error> notebook_update(const DezClient& c, std::string_view id,
                                           const model::notebook::NotebookUpdate& update) {
  return rest_empty(c, {.method = "PUT", .segments = {"notebook", id}, .body = json_body(update)});
}

std::expected<void, Error> notebook_delete(const DezClient& c, std::string_view id, bool force) {
  std::vector<QueryPair> query;
  if (force) query.emplace_back("force", "true");
  return rest_empty(c, {.method = "DELETE", .segments = {"notebook", id}, .query = std::move(query)});
}

std::expected<void, Error> notebook_set_label(const DezClient& c, std::string_view id,
                                              const v1::LabelUpdate& update) {
  return rest_empty(c, {.method = "PUT", .segments = {"notebook", id, "label"}, .body = json_body(update)});
}

std::expected<model::utils::Page<v1::NotebookBackup>, Error> notebook_backup_list(
    const DezClient& c, std::string_view notebook_id, utils::util::SortQueryParams sort,
    utils::util::PageQueryParams page) {
  // The calls nest: sort starts from an empty list and page extends its result, so both sets of
  // pairs end up in one query.
  return rest_json<model::utils::Page<v1::NotebookBackup>>(
      c,
      {.segments = {"notebook", notebook_id, "backup"}, .query = page.enrich_query(sort.enrich_query({}))});
}

utils::paging::PagedStream<v1::NotebookBackup, Error> notebook_backup_list_all(
    DezClient client, std::string notebook_id, utils::util::SortQueryParams sort) {
  // notebook_id is an owned string moved into the lambda, since a view could dangle by the time
  // later pages are fetched.
  return utils::paging::list_all_paginated(
      std::move(client),
      [notebook_id = std::move(notebook_id), sort = std::move(sort)](DezClient c, std::uint32_t page) {
        return notebook_backup_list(c, notebook_id, sort, {.page = page, .size = std::nullopt});
      });
}

std::expected<v1::NotebookBackup, Error> notebook_backup_get(const DezClient& c, std::string_view notebook_id,
                                                             std::string_view backup_id) {
  return rest_json<v1::NotebookBackup>(c, {.segments = {"notebook", notebook_id, "backup", backup_id}});
}

std::expected<Notebook, Error> notebook_backup_fork(const DezClient& c, std::string_view notebook_id,
                                                    std::string_view backup_id,
                                                    std::optional<std::string> name) {
  // The route is built in steps because its body is conditional. The optional is tested, not the
  // text, so an empty name still gets a body.
  RestRoute route{.method = "POST", .segments = {"notebook", notebook_id, "backup", backup_id, "fork"}};
  // Without a name the request has no body, not an empty object.
  if (name) route.body = json_body(v1::NotebookForkInfo{.name = std::move(name)});
  return rest_json<Notebook>(c, route);
}

std::expected<Policy, Error> get_project_notebook_workspace_backup_retention_policy(const DezClient& c) {
  // The request message is empty: neither it nor the REST path names a project.
  return remote<v1::CapabilitiesService::CapabilitiesGetProjectNotebookWorkspaceRetentionPolicy>(
      c, kProjectPolicyGet, {}, {.segments = {"capabilities", "notebook", kPolicy}});
}

std::expected<Policy, Error> get_notebook_workspace_backup_retention_policy(const DezClient& c,
                                                                            std::string_view id) {
  // The id is given twice, copied into the gRPC message and as a segment of the REST path, so that
  // both roads ask about the same notebook.
  return remote<v1::NotebookService::NotebookGetNotebookWorkspaceRetentionPolicy>(
      c, kNotebookPolicyGet, {.id = std::string(id)}, {.segments = {"notebook", id, kPolicy}});
}

std::expected<Policy, Error> update_project_notebook_workspace_backup_retention_policy(
    const DezClient& c, const PolicyUpdate& update) {
  // The same update serves as the gRPC message and, through json_body, as the REST body. The JSON
  // is built before remote is called, even when gRPC then answers.
  return remote<v1::CapabilitiesService::CapabilitiesUpdateProjectNotebookWorkspaceRetentionPolicy>(
      c, kProjectPolicyUpdate, update,
      {.method = "PUT", .segments = {"capabilities", "notebook", kPolicy}, .body = json_body(update)});
}

std::expected<Policy, Error> update_notebook_workspace_backup_retention_policy(const DezClient& c,
                                                                               std::string_view id,
                                                                               const PolicyUpdate& update) {
  // The gRPC message carries the id and the update together, while the REST road puts the id in
  // the path and sends the update alone as its body.
  return remote<v1::NotebookService::NotebookUpdateNotebookWorkspaceRetentionPolicy>(
      c, kNotebookPolicyUpdate,
      {.id = std::string(id), .update_notebook_workspace_backup_retention_policy = update},
      {.method = "PUT", .segments = {"notebook", id, kPolicy}, .body = json_body(update)});
}

}  // namespace zembu_common::ai::dez
