// The job operations against the fake platform: per operation the gRPC request and its success
// event, and with gRPC refused the REST request, its events and what the caller gets.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <zembu_common/ai/job.hpp>
#include <zembu_testing/platform_fixture.hpp>

namespace {

namespace v1 = zembu_grpc::ai::v1;
using nlohmann::json;
using zembu::testing::debug_log;
using zembu::testing::OperationCase;
using zembu::testing::OperationsTest;
using zembu::testing::outcome;
using zembu::testing::page_ids;
using zembu::testing::Pairs;
using zembu_common::ai::dez::DezClient;
using zembu_common::ai::dez::JobListQuery;
using zembu_common::ai::error::Error;
namespace dez = zembu_common::ai::dez;

using JobOperationsTest = OperationsTest;

// The id shows which answer was read, as the jobs in most cases are "g" over gRPC and "r" over
// REST.
std::string job_id(const std::expected<v1::Job, Error>& job) {
  return outcome(job, [](const v1::Job& j) { return "job " + j.id; });
}

// The environment value is chosen to be easy to find: the masking test searches the log for
// exactly this text, so the two must change together.
const v1::JobSpec kSpec{.env_vars = {v1::Env{.name = "DB_PASSWORD", .value = "s3cr3t-env"}}, .image = "img"};
// The same specification as kSpec in gRPC names. It is both the request expected from the
// submission and the spec inside scripted replies, where it puts the secret value into the success
// event.
const json kSpecGrpc = {{"env_vars", {{{"name", "DB_PASSWORD"}, {"value", "s3cr3t-env"}}}}, {"image", "img"}};
// Over REST only the field name changes, env_vars to envVars; the variable's own name and value
// are passed on untouched.
const json kSpecRest = {{"envVars", {{{"name", "DB_PASSWORD"}, {"value", "s3cr3t-env"}}}}, {"image", "img"}};
// Page count and total differ on purpose: the expected text "page a b of 3" takes the 3 from
// pageCount, and a mix-up with the total would print 5. Both roads can use this page, as its
// layout is the same for each.
const json kPage = {
    {"items", {{{"id", "a"}}, {{"id", "b"}}}},
    {"metadata", {{"currentPage", 1}, {"pageCount", 3}, {"total", 5}, {"links", json::object()}}}};

// Submission alone names its refusal status, because it is the one creation among these cases. The
// others end at their REST outcome and take the default.
std::vector<OperationCase> cases() {
  // Deletion leaves force out on both roads when it is false; when true it is a boolean in the
  // gRPC request and the query pair force=true over REST. A listing without arguments still sends
  // the order "desc" over gRPC, but no query at all over REST. An empty patch is sent as well,
  // with an empty object as its body.
  return {
      {"get",
       [](const DezClient& c) { return job_id(dez::job_get(c, "j/1")); },
       "/ai.v1.JobService/JobGet",
       {{"id", "j/1"}},
       {{"id", "g"}},
       "gRPC result for job : Job { ",
       "job g",
       "GET",
       "/job/j%2F1",
       Pairs{},
       nullptr,
       {{"id", "r"}},
       "Error getting job through gRPC : ",
       "Get Job using REST API",
       "job r"},
      {"submit",
       [](const DezClient& c) { return job_id(dez::job_submit(c, kSpec)); },
       "/ai.v1.JobService/JobNew",
       {{"job_spec", kSpecGrpc}},
       {{"id", "g"}, {"spec", kSpecGrpc}},
       "gRPC result for job submission : Job { ",
       "job g",
       "POST",
       "/job",
       Pairs{},
       kSpecRest,
       {{"id", "r"}},
       "Error submitting job through gRPC : ",
       "Submit Job using REST API",
       "job r",
       // A create goes to REST only when the platform cannot have acted on it.
       "UNIMPLEMENTED"},
      {"list with every argument",
       [](const DezClient& c) {
         // Field by field: GCC 12 sees an uninitialised optional in the designated form.
         JobListQuery query;
         // The two roads treat the states differently. The gRPC request keeps only the names it
         // knows, in order and with the duplicate: RUNNING, DONE, RUNNING. The REST query repeats
         // statusState for all four, including the lower-case one.
         query.states = std::vector<std::string>{"RUNNING", "running", "DONE", "RUNNING"};
         // A negative bound shows the conversion to an unsigned 64-bit field: over gRPC -5 becomes
         // 2^64 - 5 = 18446744073709551611, while the REST query keeps "-5". The gRPC value is
         // expected as a string because the JSON form of protobuf writes 64-bit integers that way,
         // which is also why 9 appears as "9".
         query.sort.updated_after = -5;
         query.sort.updated_before = 9;
         query.sort.order = "asc";
         query.sort.sort = "name";
         // Page and size are expected as plain numbers over gRPC, unlike the 64-bit bounds above,
         // and as text in the query.
         query.page = {.page = 2, .size = 10};
         // The comma belongs to the selector: both roads carry "a=b,c" as one value and do not
         // split it into two.
         query.label_selector = "a=b,c";
         return page_ids(dez::job_list(c, std::move(query)));
       },
       "/ai.v1.JobService/JobGetAll",
       {{"page", 2},
        {"size", 10},
        {"order", "asc"},
        {"sort", "name"},
        {"updated_after", "18446744073709551611"},
        {"updated_before", "9"},
        {"status_state", {"RUNNING", "DONE", "RUNNING"}},
        {"label_selector", "a=b,c"}},
       kPage,
       "gRPC result for job list : JobList { ",
       "page a b of 3",
       "GET",
       "/job",
       {{"statusState", "RUNNING"},
        {"statusState", "running"},
        {"statusState", "DONE"},
        {"statusState", "RUNNING"},
        {"labelSelector", "a=b,c"},
        {"order", "asc"},
        {"sort", "name"},
        {"updatedAfter", "-5"},
        {"updatedBefore", "9"},
        {"page", "2"},
        {"size", "10"}},
       nullptr,
       kPage,
       "Error getting job list through gRPC : ",
       "Get Job list using REST API",
       "page a b of 3"},
      {"list without arguments",
       [](const DezClient& c) { return page_ids(dez::job_list(c, {})); },
       "/ai.v1.JobService/JobGetAll",
       {{"order", "desc"}},
       {{"items", {{{"id", "a"}}}}},
       "gRPC result for job list : JobList { ",
       "page a of 0",
       "GET",
       "/job",
       Pairs{},
       nullptr,
       kPage,
       "Error getting job list through gRPC : ",
       "Get Job list using REST API",
       "page a b of 3"},
      {"kill",
       [](const DezClient& c) { return outcome(dez::job_kill(c, "j1")); },
       "/ai.v1.JobService/JobKill",
       {{"id", "j1"}},
       json::object(),
       "gRPC result for job stop : Empty",
       "done",
       "PUT",
       "/job/j1/kill",
       Pairs{},
       nullptr,
       nullptr,
       "Error stopping job through gRPC : ",
       "Stop Job using REST API",
       "done"},
      {"delete",
       [](const DezClient& c) { return outcome(dez::job_delete(c, "j1", false)); },
       "/ai.v1.JobService/JobDelete",
       {{"id", "j1"}},
       json::object(),
       "gRPC result for job deletion : Empty",
       "done",
       "DELETE",
       "/job/j1",
       Pairs{},
       nullptr,
       nullptr,
       "Error deleting job through gRPC : ",
       "Delete Job using REST API",
       "done"},
      {"delete forced",
       [](const DezClient& c) { return outcome(dez::job_delete(c, "j1", true)); },
       "/ai.v1.JobService/JobDelete",
       {{"id", "j1"}, {"force", true}},
       json::object(),
       "gRPC result for job deletion : Empty",
       "done",
       "DELETE",
       "/job/j1",
       {{"force", "true"}},
       nullptr,
       nullptr,
       "Error deleting job through gRPC : ",
       "Delete Job using REST API",
       "done"},
      {"set label",
       [](const DezClient& c) {
         return outcome(dez::job_set_label(c, "j1", v1::LabelUpdate{.name = "team", .value = "ml"}));
       },
       "/ai.v1.JobService/JobEditLabel",
       {{"id", "j1"}, {"label_update", {{"name", "team"}, {"value", "ml"}}}},
       json::object(),
       "gRPC result for job label edition : Empty",
       "done",
       "PUT",
       "/job/j1/label",
       Pairs{},
       {{"name", "team"}, {"value", "ml"}},
       nullptr,
       "Error editing job label through gRPC : ",
       "Edit Job label using REST API",
       "done"},
      {"remove label",
       [](const DezClient& c) {
         // No value is what makes this a removal. The field has to be missing from both bodies, so
         // the expected update is the name alone, with neither a null nor a blank value.
         return outcome(dez::job_set_label(c, "j1", v1::LabelUpdate{.name = "team"}));
       },
       "/ai.v1.JobService/JobEditLabel",
       {{"id", "j1"}, {"label_update", {{"name", "team"}}}},
       json::object(),
       "gRPC result for job label edition : Empty",
       "done",
       "PUT",
       "/job/j1/label",
       Pairs{},
       {{"name", "team"}},
       nullptr,
       "Error editing job label through gRPC : ",
       "Edit Job label using REST API",
       "done"},
      {"patch",
       [](const DezClient& c) {
         // The timeout is a 64-bit integer and so is expected as the string "3600" on both roads,
         // REST included. The false for the automatic restart was set by the caller and must be
         // sent, since a missing field would leave the job's setting unchanged.
         return outcome(
             dez::job_spec_patch(c, "j1", v1::JobSpecUpdate{.timeout = 3600, .timeout_auto_restart = false}));
       },
       "/ai.v1.JobService/JobEdit",
       {{"id", "j1"}, {"job_spec_update", {{"timeout", "3600"}, {"timeout_auto_restart", false}}}},
       json::object(),
       "gRPC result for job edition : Empty",
       "done",
       "PUT",
       "/job/j1",
       Pairs{},
       {{"timeout", "3600"}, {"timeoutAutoRestart", false}},
       nullptr,
       "Error editing job through gRPC : ",
       "Edit Job using REST API",
       "done"},
      {"empty patch",
       [](const DezClient& c) { return outcome(dez::job_spec_patch(c, "j1", {})); },
       "/ai.v1.JobService/JobEdit",
       {{"id", "j1"}, {"job_spec_update", json::object()}},
       json::object(),
       "gRPC result for job edition : Empty",
       "done",
       "PUT",
       "/job/j1",
       Pairs{},
       json::object(),
       nullptr,
       "Error editing job through gRPC : ",
       "Edit Job using REST API",
       "done"},
  };
}

// Each operation: its gRPC request and success event; after a refused call, its REST request and
// events; without gRPC clients, the REST refusal as the caller's error.
TEST_F(JobOperationsTest, EachOperationOnEachRoad) {
  expect_every_road(cases(), "Error getting job gRPC client : job gRPC client not set up (token required)");
}

// A submission that may have reached the platform is not sent again: a second job would run.
TEST_F(JobOperationsTest, SubmissionThatMayHaveReachedThePlatformIsNotResent) {
  // None of these codes proves that the platform did nothing: it may have failed or run out of
  // time after creating the job. Compare UNIMPLEMENTED in the submit case, after which REST is
  // used.
  for (const char* code : {"INTERNAL", "UNAVAILABLE", "DEADLINE_EXCEEDED"}) {
    SCOPED_TRACE(code);
    // The fake is reset for each code, so the check for REST requests below concerns this
    // submission alone.
    ASSERT_TRUE(fake_->reset());
    script_grpc_status("/ai.v1.JobService/JobNew", code);
    auto job = dez::job_submit(client(true), kSpec);
    ASSERT_FALSE(job);
    EXPECT_TRUE(std::holds_alternative<Error::GrpcMaybeCreated>(job.error().kind)) << job.error().debug();
    EXPECT_TRUE(requests("rest").empty());
  }
}

// The job's environment values are secrets: the success events show them masked.
TEST_F(JobOperationsTest, SuccessEventsMaskEnvironmentValues) {
  // The reply carries the whole specification with the secret value, which gives the success event
  // something to mask. A job with only an id would pass without testing anything.
  script_grpc("/ai.v1.JobService/JobGet", {{"message", {{"id", "g"}, {"spec", kSpecGrpc}}}});
  const auto log = debug_log();
  ASSERT_EQ(job_id(dez::job_get(client(true), "g")), "job g");
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("s3cr3t-env"), std::string::npos) << line;
  const auto messages = events(log);
  // Asserted rather than expected, because the next check reads the first message and must not run
  // on an empty list.
  ASSERT_EQ(messages.size(), 1u);
  // The variable's name stays readable and only its value is replaced. Finding this text also
  // proves that the specification was printed at all, which the search for the secret alone would
  // not show.
  EXPECT_NE(messages[0].find("name: \"DB_PASSWORD\", value: ******"), std::string::npos) << messages[0];
}

// An id that would name the collection or its parent is refused before either road.
TEST_F(JobOperationsTest, IdsThatAddressAnotherResourceAreRefusedBeforeGrpc) {
  // The gRPC road is available here, so an empty request list at the end shows that the ids are
  // checked before it is taken.
  const DezClient c = client(true);
  for (const char* id : {"", ".", ".."}) {
    SCOPED_TRACE(id);
    // All six calls run while the list is being built, before the first text is checked. Data sync
    // is among them although it has no gRPC road; its lambda supplies a text that would fail the
    // check if the call succeeded.
    for (const std::string& got :
         {job_id(dez::job_get(c, id)), outcome(dez::job_kill(c, id)), outcome(dez::job_delete(c, id, true)),
          outcome(dez::job_set_label(c, id, {.name = "a"})), outcome(dez::job_spec_patch(c, id, {})),
          outcome(dez::job_data_sync(c, id, v1::data_sync_direction::DataSyncDirection::push, std::nullopt),
                  [](const v1::DataSync&) { return std::string("synced"); })})
      EXPECT_TRUE(got.starts_with("error: Invalid path segment")) << got;
  }
  EXPECT_TRUE(requests("").empty());
}

// Data sync has no gRPC road: one POST naming the job in its path, the body holding the direction
// and the volume only when one is given.
TEST_F(JobOperationsTest, DataSyncIsOneRestRequest) {
  struct SyncCase {
    v1::data_sync_direction::DataSyncDirection direction;
    std::optional<std::string> volume;
    json body;
  };
  using D = v1::data_sync_direction::DataSyncDirection;
  // The expected bodies are compared whole, so the push without a volume also shows that no null
  // volume is sent.
  for (const SyncCase& k : {SyncCase{D::push, std::nullopt, {{"direction", "push"}}},
                            SyncCase{D::pull, "vol-1", {{"direction", "pull"}, {"volume", "vol-1"}}}}) {
    SCOPED_TRACE(k.body.dump());
    ASSERT_TRUE(fake_->reset());
    // The scripted answer says "push" in both cases, even for the pull. This does no harm, as the
    // test reads only the id from it and takes the direction from the request.
    script_rest("POST", "/job/j%2F1/datasync",
                {{"json", {{"id", "ds1"}, {"spec", {{"direction", "push"}}}}}});
    const auto log = debug_log();
    // The client has gRPC, so the absence of gRPC requests below is a property of the operation
    // and not of the client.
    auto sync = dez::job_data_sync(client(true), "j/1", k.direction, k.volume);
    ASSERT_TRUE(sync) << sync.error().text();
    EXPECT_EQ(sync->id, "ds1");
    EXPECT_TRUE(requests("grpc").empty());
    EXPECT_EQ(requests("rest")[0]["json"], k.body);
    // Unlike the other job operations, which log an event when they turn to REST, this one logs
    // nothing, as there is no other road it fell back from.
    EXPECT_TRUE(events(log).empty());
  }
  ASSERT_TRUE(fake_->reset());
  script_rest("POST", "/job/j1/datasync", {{"body", "not a sync"}});
  auto broken = dez::job_data_sync(client(true), "j1", D::push, std::nullopt);
  ASSERT_FALSE(broken);
  // The kind is asserted first because std::get below throws if the variant holds another one.
  ASSERT_TRUE(std::holds_alternative<Error::DeserializeWithContent>(broken.error().kind))
      << broken.error().debug();
  // The error keeps the unreadable body word for word, so the caller can see what the platform
  // sent.
  EXPECT_EQ(std::get<Error::DeserializeWithContent>(broken.error().kind).content, "not a sync");
  // A client without a token is refused before sending. The request count below stays at 1, the
  // fake not having been reset since the broken answer.
  auto unauthenticated = dez::job_data_sync(client(false, std::nullopt), "j1", D::push, std::nullopt);
  ASSERT_FALSE(unauthenticated);
  EXPECT_EQ(unauthenticated.error().text(), "not authenticated");
  EXPECT_EQ(requests("rest").size(), 1u);  // the broken answer's request only
}

// A filter and a page size of 1, so that the listing needs one request per job and the test can
// see whether both settings survive from one page to the next.
JobListQuery one_state_per_page() {
  JobListQuery query;
  query.states = std::vector<std::string>{"DONE"};
  query.page.size = 1;
  return query;
}

// Every page of a listing, through the paging task, with the caller's filters on each request.
TEST_F(JobOperationsTest, ListAllFetchesEveryPageWithTheFilters) {
  script_pages("/job", 2);
  // The ids p1 and p2 come from the two scripted pages; getting them in this order shows that the
  // pages are followed one after the other.
  EXPECT_EQ(streamed_ids(dez::job_list_all(client(false), one_state_per_page())),
            (std::vector<std::string>{"p1", "p2"}));
  const json rest = requests("rest");
  // Exactly two requests: the task must stop after the last page and not ask for a third to find
  // the end.
  ASSERT_EQ(rest.size(), 2u);
  // The second request is the one to look at, since the filters could get lost after the first.
  // Only the page number moves on, to 2, while the state and the size are repeated.
  EXPECT_EQ(rest[1]["query_pairs"], json(Pairs{{"statusState", "DONE"}, {"page", "2"}, {"size", "1"}}));
}

}  // namespace
