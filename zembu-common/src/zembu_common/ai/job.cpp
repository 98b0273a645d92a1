/*
 * Turns each job operation into a gRPC request and a matching REST request and hands both to the
 * `remote` helpers, which pick the road and log with the operation's texts. Listing first fills
 * the gRPC request and the REST query from one set of arguments, and the full listing is built by
 * repeating the one-page listing. Data synchronisation bypasses this scheme and calls `rest_json`
 * directly, so it has no log texts here.
 */
#include <zembu_common/ai/job.hpp>
#include <zembu_common/ai/remote.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_grpc/ai/v1/services.hpp>

namespace zembu_common::ai::dez {

namespace {

namespace v1 = zembu_grpc::ai::v1;
using S = v1::JobService;
using error::Error;

constexpr std::string_view kClientMissing = "Error getting job gRPC client : ";

constexpr Events kGet{
    kClientMissing, "gRPC result for job : ", "Error getting job through gRPC : ", "Get Job using REST API"};
constexpr Events kSubmit{kClientMissing, "gRPC result for job submission : ",
                         "Error submitting job through gRPC : ", "Submit Job using REST API"};
constexpr Events kList{kClientMissing, "gRPC result for job list : ",
                       "Error getting job list through gRPC : ", "Get Job list using REST API"};
// Stopping, deleting, labelling and editing return nothing to the caller, yet their result text is
// filled in, unlike the empty ones used for frameworks and images.
constexpr Events kKill{kClientMissing, "gRPC result for job stop : ", "Error stopping job through gRPC : ",
                       "Stop Job using REST API"};
constexpr Events kDelete{kClientMissing, "gRPC result for job deletion : ",
                         "Error deleting job through gRPC : ", "Delete Job using REST API"};
constexpr Events kLabel{kClientMissing, "gRPC result for job label edition : ",
                        "Error editing job label through gRPC : ", "Edit Job label using REST API"};
constexpr Events kPatch{kClientMissing, "gRPC result for job edition : ", "Error editing job through gRPC : ",
                        "Edit Job using REST API"};

}  // namespace

std::expected<v1::Job, Error> job_get(const DezClient& c, std::string_view id) {
  return remote<S::JobGet>(c, kGet, {.id = std::string(id)}, {.segments = {"job", id}});
}

std::expected<v1::Job, Error> job_submit(const DezClient& c, const v1::JobSpec& spec) {
  return remote<S::JobNew>(c, kSubmit, {.job_spec = spec},
                           {.method = "POST", .segments = {"job"}, .body = json_body(spec)});
}

std::expected<model::utils::Page<v1::Job>, Error> job_list(const DezClient& c, JobListQuery q) {
  v1::JobGetAllRequest request;
  // One call fills `request` in place and returns the REST pairs, so it has to run before
  // `remote_page` reads either. The state type is spelled out because it appears in no parameter
  // and can't be deduced.
  auto query = fill_list_request<v1::job_state::JobState>(request, std::move(q));
  return remote_page<S::JobGetAll>(c, kList, request, {.segments = {"job"}, .query = std::move(query)});
}

utils::paging::PagedStream<v1::Job, Error> job_list_all(DezClient client, JobListQuery query) {
  // `job_list` is called once per page with a copy of the query whose page number is overwritten.
  // A query for page 5 with size 20 therefore still starts at page 1, in pages of 20.
  return list_all_pages(std::move(client), std::move(query), job_list);
}

std::expected<v1::DataSync, Error> job_data_sync(const DezClient& c, std::string_view id,
                                                 const v1::data_sync_direction::DataSyncDirection& direction,
                                                 std::optional<std::string> volume) {
  // The job is named by the path alone: the body's workload id stays unset.
  const v1::DataSyncSpec spec{.direction = direction, .volume = std::move(volume)};
  return rest_json<v1::DataSync>(
      c, {.method = "POST", .segments = {"job", id, "datasync"}, .body = json_body(spec)});
}

std::expected<void, Error> job_kill(const DezClient& c, std::string_view id) {
  return remote_done<S::JobKill>(c, kKill, {.id = std::string(id)},
                                 {.method = "PUT", .segments = {"job", id, "kill"}});
}

std::expected<void, Error> job_delete(const DezClient& c, std::string_view id, bool force) {
  std::vector<QueryPair> query;
  // Without `force` the pair is left out rather than sent as false, while the gRPC message carries
  // the flag in both cases.
  if (force) query.emplace_back("force", "true");
  return remote_done<S::JobDelete>(c, kDelete, {.id = std::string(id), .force = force},
                                   {.method = "DELETE", .segments = {"job", id}, .query = std::move(query)});
}

std::expected<void, Error> job_set_label(const DezClient& c, std::string_view id,
                                         const v1::LabelUpdate& update) {
  // The label's name is not part of the path: it travels inside `update` on both roads.
  return remote_done<S::JobEditLabel>(
      c, kLabel, {.id = std::string(id), .label_update = update},
      {.method = "PUT", .segments = {"job", id, "label"}, .body = json_body(update)});
}

std::expected<void, Error> job_spec_patch(const DezClient& c, std::string_view id, v1::JobSpecUpdate update) {
  // The body must be made before `update` is moved into the gRPC message. Written inline in the
  // call below, it could be evaluated after the move and serialise emptied fields, as C++ doesn't
  // fix the order of arguments.
  auto body = json_body(update);
  return remote_done<S::JobEdit>(c, kPatch, {.id = std::string(id), .job_spec_update = std::move(update)},
                                 {.method = "PUT", .segments = {"job", id}, .body = std::move(body)});
}

}  // namespace zembu_common::ai::dez
