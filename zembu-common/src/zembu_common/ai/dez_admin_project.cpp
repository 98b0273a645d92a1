// The REST-only operations of the administration client, each one route through the frame's REST
// road (remote.hpp); none writes an event of its own.
#include <zembu_common/ai/dez_admin_project.hpp>
#include <zembu_common/ai/remote.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_grpc/json/emitter.hpp>

namespace zembu_common::ai::dez {

namespace {

namespace v1 = zembu_grpc::ai::v1;
using error::Error;

/// The route of a data-sync progress record: the synchronisation, then the volume. The route views
/// the two texts, which the caller keeps.
RestRoute progress_route(std::string_view method, const std::string& datasync, const std::string& volume) {
  // The synchronisation comes first in the path: for the texts "a" and "b" the route is
  // datasync/a/volume/b/progress. The body is left for the caller to set, since only the writing
  // operations have one.
  return {.method = method, .segments = {"datasync", datasync, "volume", volume, "progress"}};
}

/// The hyphenated lower-case texts of a synchronisation's and a volume's ids.
struct ProgressIds {
  // Initialisers are positional, so the synchronisation's text has to be given first, whatever the
  // parameter order of the calling function.
  std::string datasync;
  std::string volume;
};

}  // namespace

std::expected<std::optional<admin::Project>, Error> project_get(const DezAdminClient& c,
                                                                std::string_view id) {
  // Accepting 404 lets that answer come back as a response instead of an error, which the status
  // test below relies on to tell an absent project from a failed request.
  const RestRoute route{.segments = {"project", id}, .accepted = {404}};
  auto response = detail::send(c, route);
  if (!response) return std::unexpected(std::move(response.error()));
  // Tested before parsing, because a 404 body is not a project. The result is then a success
  // holding no value, so a caller has to check both the outcome and the optional.
  if (response->response.status == 404) return std::nullopt;
  return std::move(*response).parse<admin::Project>();
}

std::expected<admin::Project, Error> project_create(const DezAdminClient& c,
                                                    const model::admin::ProjectSpec& spec) {
  return rest_json<admin::Project>(c, {.method = "POST", .segments = {"project"}, .body = json_body(spec)});
}

std::expected<void, Error> project_delete(const DezAdminClient& c, std::string_view id, bool hard) {
  std::vector<QueryPair> query;
  // With `hard` false the query stays empty and the parameter is left out altogether, rather than
  // sent as hard=false.
  if (hard) query.emplace_back("hard", "true");
  return rest_empty(c, {.method = "DELETE", .segments = {"project", id}, .query = std::move(query)});
}

std::expected<void, Error> endpoints_set_tenant_tier(const DezAdminClient& c, std::string_view project_id,
                                                     std::string_view tier) {
  // The one request with a header of its own, so it is built here rather than by the frame.
  const std::vector<std::string_view> segments = {"endpoints", "register-rate-limit-tier", tier};
  // The path is built and checked first, so a tier that cannot be a segment ends the call before
  // any request exists.
  auto path = admin_path(segments);
  if (!path) return std::unexpected(std::move(path.error()));
  const std::vector<HeaderPair> headers = {{"X-PROJECT-ID", std::string(project_id)}};
  // Only the method is set, as the path is already built; `build_request` reads the method from
  // here so that the request and the route agree.
  const RestRoute route{.method = "PUT"};
  auto response =
      detail::send_built(c.build_request(route.method, *path, {}, headers), *c.http_client, route);
  // Just the failure matters here; the content of a successful answer is not read.
  if (!response) return std::unexpected(std::move(response.error()));
  return {};
}

std::expected<model::admin::ProjectStorageUsage, Error> project_get_storage_usage(const DezAdminClient& c,
                                                                                  std::string_view id) {
  return rest_json<model::admin::ProjectStorageUsage>(c, {.segments = {"project", id, "storage"}});
}

std::expected<void, Error> admin_trust_update(const DezAdminClient& c, std::string_view id,
                                              const model::admin::AdminTrustUpdate& update) {
  return rest_empty(c, {.method = "POST", .segments = {"project", id, "trust"}, .body = json_body(update)});
}

std::expected<model::dez_feature::DEZFeature, Error> feature_get(const DezAdminClient& c,
                                                                 std::string_view name) {
  return rest_json<model::dez_feature::DEZFeature>(c, {.segments = {"feature", name}});
}

std::expected<void, Error> project_patch_config(const DezAdminClient& c, std::string_view id,
                                                v1::ProjectConfig config) {
  return rest_empty(c, {.method = "PATCH", .segments = {"project", id, "config"}, .body = json_body(config)});
}

std::expected<model::quota::Quota, Error> project_get_quota(const DezAdminClient& c, std::string_view id) {
  return rest_json<model::quota::Quota>(c, {.segments = {"project", id, "quota"}});
}

std::expected<model::quota::Quota, Error> project_patch_quota(const DezAdminClient& c, std::string_view id,
                                                              const model::quota::PatchQuotaByName& patch) {
  // The answer is read back as a quota, so the caller gets what the platform returned and not a
  // copy of `patch`.
  return rest_json<model::quota::Quota>(
      c, {.method = "PATCH", .segments = {"project", id, "quota"}, .body = json_body(patch)});
}

std::expected<void, Error> project_reset_quota(const DezAdminClient& c, std::string_view id) {
  // No body is sent: the path alone, such as project/p1/reset-quota, says what is to be done.
  return rest_empty(c, {.method = "PATCH", .segments = {"project", id, "reset-quota"}});
}

std::expected<model::utils::Page<model::quota::Quota>, Error> list_quotas(const DezAdminClient& c) {
  return rest_json<model::utils::Page<model::quota::Quota>>(c, {.segments = {"quota"}});
}

std::expected<QuotasByRegion, Error> list_quotas_all_regions(const DezAdminClient& c) {
  // Nothing in the request tells the platform which shape is wanted; only the type the answer is
  // read into differs from `list_quotas`.
  return rest_json<QuotasByRegion>(c, {.segments = {"quota"}});
}

std::expected<void, Error> update_quota(const DezAdminClient& c, std::string_view name,
                                        const model::quota::UpdateQuota& update) {
  // The route names no project, unlike `project_patch_quota`, which changes a quota under one
  // project.
  return rest_empty(c, {.method = "PATCH", .segments = {"quota", name}, .body = json_body(update)});
}

std::expected<std::vector<v1::Job>, Error> get_notebook_jobs(const DezAdminClient& c, std::string_view id) {
  // The answer is read as a bare array of jobs, not as a page like the quota listing.
  return rest_json<std::vector<v1::Job>>(c, {.segments = {"notebook", id, "jobs"}});
}

std::expected<v1::Job, Error> job_get_unscoped(const DezAdminClient& c, std::string_view id) {
  // The call takes no project id; the closing "unscoped" segment sets this route apart, as in
  // job/j1/unscoped.
  return rest_json<v1::Job>(c, {.segments = {"job", id, "unscoped"}});
}

std::expected<v1::App, Error> app_get_unscoped(const DezAdminClient& c, std::string_view id) {
  return rest_json<v1::App>(c, {.segments = {"app", id, "unscoped"}});
}

std::expected<std::vector<model::app_replicas_history::AppReplicasHistory>, Error> app_get_replicas_history(
    const DezAdminClient& c, std::string_view id) {
  return rest_json<std::vector<model::app_replicas_history::AppReplicasHistory>>(
      c, {.segments = {"app", id, "replicashistory"}});
}

std::expected<model::notebook::Notebook, Error> notebook_get_unscoped(const DezAdminClient& c,
                                                                      std::string_view id) {
  // The notebook is read into the `model` type, whereas the unscoped job and app use the gRPC
  // package's types.
  return rest_json<model::notebook::Notebook>(c, {.segments = {"notebook", id, "unscoped"}});
}

std::expected<v1::DataSyncProgress, Error> get_datasync_progress(const DezAdminClient& c,
                                                                 const Uuid& volume_id,
                                                                 const Uuid& datasync_id) {
  // The texts are kept in a named local because the route only views them; temporaries passed to
  // `progress_route` in an earlier statement would leave it dangling. The ids also change order
  // here, from volume first in the parameters to synchronisation first in the struct.
  const ProgressIds ids{datasync_id.text(), volume_id.text()};
  return rest_json<v1::DataSyncProgress>(c, progress_route("GET", ids.datasync, ids.volume));
}

std::expected<void, Error> patch_datasync_progress(const DezAdminClient& c, const Uuid& volume_id,
                                                   const Uuid& datasync_id,
                                                   const v1::DataSyncProgress& progress) {
  const ProgressIds ids{datasync_id.text(), volume_id.text()};
  RestRoute route = progress_route("PATCH", ids.datasync, ids.volume);
  // The body is added once the route exists, so reading and writing share one path builder. `ids`
  // has to outlive the `rest_empty` call below.
  route.body = json_body(progress);
  return rest_empty(c, route);
}

// The synchronisation comes before the volume here, the reverse of the two functions above. Both
// are `Uuid`, so swapped arguments still compile and would address another record.
std::expected<void, Error> patch_datasync_progress_status(const DezAdminClient& c, const Uuid& datasync_id,
                                                          const Uuid& volume_id, std::string_view state) {
  const ProgressIds ids{datasync_id.text(), volume_id.text()};
  RestRoute route = progress_route("PATCH", ids.datasync, ids.volume);
  // The object is written by hand around one quoted text: the state "done" gives {"state":"done"}.
  std::string body = "{\"state\":";
  // A false result means the state cannot be written as JSON text. The partial `body` is then
  // dropped and the route carries an error in its place, which `rest_empty` receives instead of a
  // text to send.
  if (!zembu_grpc::json::append_quoted(body, state))
    route.body = std::unexpected(Error::Request{{zembu_grpc::json::invalid_text_message("state")}});
  else
    route.body = body + "}";
  return rest_empty(c, route);
}

}  // namespace zembu_common::ai::dez
