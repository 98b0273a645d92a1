// The notebook, workspace-backup and retention-policy operations against the fake platform: the
// notebook and backup operations as one REST request each, the retention policies over gRPC first
// with their REST road and its events.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu_common/ai/notebook.hpp>
#include <zembu_testing/platform_fixture.hpp>

#include "notebook_fixture.hpp"
#include "rest_cases.hpp"

namespace {

namespace v1 = zembu_grpc::ai::v1;
using nlohmann::json;
using zembu::testing::OperationCase;
using zembu::testing::outcome;
using zembu::testing::page_ids;
using zembu::testing::Pairs;
using zembu_common::ai::dez::DezClient;
using zembu_common::ai::dez::NotebookListQuery;
using zembu_common::ai::error::Error;
using zembu_common::model::notebook::Notebook;
using zembu_common::model::notebook::NotebookSpec;
using zembu_common::model::notebook::NotebookUpdate;
using zembu_common::model::utils::Page;
using zembu_common::testing::json_of;
using zembu_common::testing::page_of;
using zembu_common::testing::RestCase;
using zembu_common::testing::RestOperationsTest;
namespace dez = zembu_common::ai::dez;
using D = v1::data_sync_direction::DataSyncDirection;
using Policy = v1::NotebookWorkspaceBackupRetentionPolicy;
using PolicyUpdate = v1::UpdateNotebookWorkspaceRetentionPolicyRequest;

using NotebookOperationsTest = RestOperationsTest;

// One sample serves both directions: its spec is the body that a run request sends, and its JSON
// is what the fake answers. The rows expect "notebook nb-1", so they depend on the sample's id
// being nb-1.
const Notebook kNotebook = zembu_common::model::notebook::testing::sample_notebook();
// Derived from the constant above and so has to stay below it: namespace-scope objects in one file
// are initialised in the order they are defined.
const json kNotebookJson = json_of(kNotebook);

// These helpers flatten a result into one string, so that a single comparison covers success and
// failure alike. A decoded notebook reads "notebook nb-1", while a failure keeps the text that
// outcome gives it, such as "undecodable: " followed by the body.
std::string notebook(const std::expected<Notebook, Error>& got) {
  return outcome(got, [](const Notebook& n) { return "notebook " + n.id; });
}
// Reads the id alone, which lets the scripted answers be as small as {"id": "ds1"}.
std::string sync(const std::expected<v1::DataSync, Error>& got) {
  return outcome(got, [](const v1::DataSync& s) { return "sync " + s.id; });
}
// Prints the retained number, the eviction threshold and the lifetime in days, in that order. The
// scripted answers use three different numbers, so 4, 1 and 7 must give "policy 4 1 7" and two
// swapped fields would show. A field missing from the answer prints as 0.
std::string policy(const std::expected<Policy, Error>& got) {
  return outcome(got, [](const Policy& p) {
    return "policy " + std::to_string(p.retained_number) + " " +
           std::to_string(p.lifetime_eviction_threshold) + " " + std::to_string(p.lifetime_in_days);
  });
}

// Sets each filter that the row "list with every filter" expects, so a value changed here has to
// change in that row's pairs too.
NotebookListQuery full_query() {
  // Field by field: GCC 12 sees an uninitialised optional in the designated form.
  NotebookListQuery query;
  // Two states become two statusState pairs under the same key, not one joined value.
  query.states = std::vector<std::string>{"RUNNING", "STOPPED"};
  query.label_selector = "team=ml";
  query.sort.order = "asc";
  query.sort.sort = "name";
  // A negative value shows that the sign survives: the row expects updatedAfter to be "-5".
  query.sort.updated_after = -5;
  query.sort.updated_before = 9;
  query.page = {.page = 2, .size = 10};
  query.with_spark = true;
  return query;
}

// Copied out of kNotebook, so it must stay below it for the same reason of initialisation order.
const NotebookSpec kSpec = kNotebook.spec;
// The braces hold only pairs that start with a string, which nlohmann::json turns into an object
// rather than an array of arrays.
const json kBackup = {{"id", "b1"}, {"backupDate", "2024-05-06T07:00:00Z"}, {"mountPath", "/workspace"}};

// Each row gives a name, the call, the HTTP method, the path, the query pairs, the request body,
// the scripted answer and the text the caller must end up with. A nullptr in the body column
// stands for a request without a body. Ids with a slash, such as "nb/1", must arrive escaped as
// nb%2F1, or they would split into two path segments.
std::vector<RestCase> notebook_cases() {
  // A vector that is present but empty must behave like no states at all: the row expects no query
  // pair, not a statusState with an empty value.
  NotebookListQuery empty_states;
  empty_states.states = std::vector<std::string>{};
  // Only the size is set, and only size=100 may be sent. A page number filled in by default would
  // add a second pair and fail the row.
  NotebookListQuery size_only;
  size_only.page.size = 100;
  // The row's expected body is json_of of this same object, so the case shows that the update
  // reaches the request as given but does not spell out the key names.
  NotebookUpdate update;
  update.name = "renamed";
  update.labels = std::map<std::string, std::string>{};
  // The lambdas run after this function has returned, so those that use its locals capture by
  // copy; a reference would dangle. The others need only literals and namespace-scope constants
  // and capture nothing.
  return {
      {"run", [](const DezClient& c) { return notebook(dez::notebook_run(c, kSpec)); }, "POST", "/notebook",
       Pairs{}, json_of(kSpec), kNotebookJson, "notebook nb-1"},
      {"get", [](const DezClient& c) { return notebook(dez::notebook_get(c, "nb/1")); }, "GET",
       "/notebook/nb%2F1", Pairs{}, nullptr, kNotebookJson, "notebook nb-1"},
      {"list with every filter",
       [](const DezClient& c) { return page_ids(dez::notebook_list(c, full_query())); },
       "GET",
       "/notebook",
       {{"statusState", "RUNNING"},
        {"statusState", "STOPPED"},
        {"labelSelector", "team=ml"},
        {"order", "asc"},
        {"sort", "name"},
        {"updatedAfter", "-5"},
        {"updatedBefore", "9"},
        {"page", "2"},
        {"size", "10"},
        {"withSpark", "true"}},
       nullptr,
       page_of(json::array({kNotebookJson}), 3),
       "page nb-1 of 3"},
      {"list without anything", [](const DezClient& c) { return page_ids(dez::notebook_list(c, {})); }, "GET",
       "/notebook", Pairs{}, nullptr, page_of(json::array(), 0), "page of 0"},
      {"list with states present but empty",
       [=](const DezClient& c) { return page_ids(dez::notebook_list(c, empty_states)); }, "GET", "/notebook",
       Pairs{}, nullptr, page_of(json::array(), 0), "page of 0"},
      {"list with a page size only",
       [=](const DezClient& c) { return page_ids(dez::notebook_list(c, size_only)); }, "GET", "/notebook",
       Pairs{{"size", "100"}}, nullptr, page_of(json::array(), 0), "page of 0"},
      {"push without volume",
       [](const DezClient& c) { return sync(dez::notebook_data_sync(c, "nb1", D::push, std::nullopt)); },
       "POST", "/notebook/nb1/datasync", Pairs{}, json{{"direction", "push"}}, json{{"id", "ds1"}},
       "sync ds1"},
      {"pull with volume",
       [](const DezClient& c) { return sync(dez::notebook_data_sync(c, "nb1", D::pull, "vol-1")); }, "POST",
       "/notebook/nb1/datasync", Pairs{}, json{{"direction", "pull"}, {"volume", "vol-1"}},
       json{{"id", "ds2"}}, "sync ds2"},
      {"start", [](const DezClient& c) { return outcome(dez::notebook_start(c, "nb1")); }, "PUT",
       "/notebook/nb1/start", Pairs{}, nullptr, nullptr, "done"},
      {"stop", [](const DezClient& c) { return outcome(dez::notebook_stop(c, "nb1")); }, "PUT",
       "/notebook/nb1/stop", Pairs{}, nullptr, nullptr, "done"},
      {"restart", [](const DezClient& c) { return outcome(dez::notebook_restart(c, "nb1")); }, "PUT",
       "/notebook/nb1/restart", Pairs{}, nullptr, nullptr, "done"},
      {"update", [=](const DezClient& c) { return outcome(dez::notebook_update(c, "nb1", update)); }, "PUT",
       "/notebook/nb1", Pairs{}, json_of(update), nullptr, "done"},
      {"delete", [](const DezClient& c) { return outcome(dez::notebook_delete(c, "nb1", false)); }, "DELETE",
       "/notebook/nb1", Pairs{}, nullptr, nullptr, "done"},
      {"delete forced", [](const DezClient& c) { return outcome(dez::notebook_delete(c, "nb1", true)); },
       "DELETE", "/notebook/nb1", Pairs{{"force", "true"}}, nullptr, nullptr, "done"},
      {"set label",
       [](const DezClient& c) {
         // With a value the body holds both name and value. The next row leaves the value out and
         // expects {"name": "team"} alone, on the same path and method: a missing value is what
         // makes the request a removal, so it must not be sent as null or as an empty text.
         return outcome(dez::notebook_set_label(c, "nb1", {.name = "team", .value = "ml"}));
       },
       "PUT", "/notebook/nb1/label", Pairs{}, json{{"name", "team"}, {"value", "ml"}}, nullptr, "done"},
      {"remove label",
       [](const DezClient& c) { return outcome(dez::notebook_set_label(c, "nb1", {.name = "team"})); }, "PUT",
       "/notebook/nb1/label", Pairs{}, json{{"name", "team"}}, nullptr, "done"},
  };
}

// Same columns as the notebook rows. A backup path holds two ids, and the rows escape each in
// turn: "nb/1" in the list and "b/1" in the get.
std::vector<RestCase> backup_cases() {
  return {
      {"list without anything",
       [](const DezClient& c) { return page_ids(dez::notebook_backup_list(c, "nb/1", {}, {})); }, "GET",
       "/notebook/nb%2F1/backup", Pairs{}, nullptr, page_of(json::array({kBackup}), 1), "page b1 of 1"},
      {"list sorted, second page",
       [](const DezClient& c) {
         // Designators must follow the order in which the fields are declared, so updated_after is
         // written first here. The expected pairs still start with order and sort: the operation,
         // not the caller, settles the order of the query.
         return page_ids(dez::notebook_backup_list(
             c, "nb1", {.updated_after = -5, .order = "desc", .sort = "backupDate"}, {.page = 2}));
       },
       "GET", "/notebook/nb1/backup",
       Pairs{{"order", "desc"}, {"sort", "backupDate"}, {"updatedAfter", "-5"}, {"page", "2"}}, nullptr,
       page_of(json::array(), 1), "page of 1"},
      {"list with a page size only",
       [](const DezClient& c) { return page_ids(dez::notebook_backup_list(c, "nb1", {}, {.size = 10})); },
       "GET", "/notebook/nb1/backup", Pairs{{"size", "10"}}, nullptr, page_of(json::array(), 1), "page of 1"},
      {"get",
       [](const DezClient& c) {
         // The call asks for "b/1" but the expected text says b1, because the id is read from the
         // answer and not echoed from the argument.
         return outcome(dez::notebook_backup_get(c, "nb1", "b/1"),
                        [](const v1::NotebookBackup& b) { return "backup " + b.id + " at " + b.mount_path; });
       },
       "GET", "/notebook/nb1/backup/b%2F1", Pairs{}, nullptr, kBackup, "backup b1 at /workspace"},
      {"fork without a name",
       [](const DezClient& c) { return notebook(dez::notebook_backup_fork(c, "nb1", "b1", std::nullopt)); },
       "POST", "/notebook/nb1/backup/b1/fork", Pairs{}, nullptr, kNotebookJson, "notebook nb-1"},
      {"fork with a name",
       [](const DezClient& c) { return notebook(dez::notebook_backup_fork(c, "nb1", "b1", "copy")); }, "POST",
       "/notebook/nb1/backup/b1/fork", Pairs{}, json{{"name", "copy"}}, kNotebookJson, "notebook nb-1"},
  };
}

// Each notebook operation: its one request, what the caller gets, a body that does not decode, no
// token, and a refusal.
TEST_F(NotebookOperationsTest, EachNotebookOperationIsOneRestRequest) {
  // The fixture runs the whole table through the same checks, so a new operation needs a row and
  // no test code of its own.
  expect_every_check(notebook_cases());
}

TEST_F(NotebookOperationsTest, EachBackupOperationIsOneRestRequest) {
  expect_every_check(backup_cases());
}

// The filters travel form-encoded, in the order the platform's examples give them.
TEST_F(NotebookOperationsTest, ListQueryIsFormEncodedInOrder) {
  // The answer is scripted before the call, since the fake has to hold it when the request
  // arrives.
  script_rest("GET", "/notebook", {{"json", page_of(json::array(), 0)}});
  NotebookListQuery query;
  query.states = std::vector<std::string>{"RUNNING", "STOPPED"};
  query.label_selector = "team=ml";
  query.page.page = 2;
  query.with_spark = true;
  // An ASSERT, because the next check reads the first recorded request and there would be none to
  // read if the call had failed before sending.
  ASSERT_EQ(page_ids(dez::notebook_list(client(false), query)), "page of 0");
  // Compares the raw query text, where the table rows list separate keys and values. The "="
  // inside "team=ml" must become %3D, so that only the "=" after labelSelector parts key from
  // value.
  EXPECT_EQ(requests("rest")[0]["query"],
            "statusState=RUNNING&statusState=STOPPED&labelSelector=team%3Dml&page=2&withSpark=true");
}

// A notebook just created may come back without a status, or without its last job status: it
// exists, so the caller gets it rather than an error.
TEST_F(NotebookOperationsTest, CreatedNotebookWithoutStatusIsNoFailure) {
  // Works on copies, since erase changes the object and kNotebookJson is shared by the other
  // tests.
  json without_status = kNotebookJson;
  without_status.erase("status");
  json without_job_status = kNotebookJson;
  // Here the status stays and only its inner lastJobStatus goes, so the two answers test absence
  // at two different depths.
  without_job_status["status"].erase("lastJobStatus");
  for (const json& answer : {without_status, without_job_status}) {
    // Both rounds script the same method and path, so each begins on a fake that has been reset.
    ASSERT_TRUE(fake_->reset());
    script_rest("POST", "/notebook", {{"json", answer}});
    auto created = dez::notebook_run(client(false), kSpec);
    // Stops the test on failure, because reading created-> below is undefined when the result
    // holds an error.
    ASSERT_TRUE(created) << created.error().text();
    EXPECT_EQ(created->id, "nb-1");
    // At either depth the missing part must leave a default last job status, seen here by its
    // timeout_at being unset.
    EXPECT_FALSE(created->status.last_job_status.timeout_at);
  }
}

// A state change answered with any body is done: the body is never read.
TEST_F(NotebookOperationsTest, UnitOperationsNeverReadTheBody) {
  // The body cannot be parsed as JSON. An operation that tried to decode it would come back as
  // "undecodable: not json" instead of "done".
  script_rest("PUT", "/notebook/nb1/start", {{"body", "not json"}});
  EXPECT_EQ(outcome(dez::notebook_start(client(false), "nb1")), "done");
}

// A list answer without its metadata is no page: the caller gets the body.
TEST_F(NotebookOperationsTest, ListWithoutMetadataCarriesTheBody) {
  // Valid JSON with an items list, so the missing metadata is the only reason left for refusing
  // it. An empty list must not pass for an empty page.
  const std::string body = R"({"items":[]})";
  script_rest("GET", "/notebook", {{"body", body}});
  EXPECT_EQ(page_ids(dez::notebook_list(client(false), {})), "undecodable: " + body);
}

// The full listings ask page after page, with the caller's filters on every request and no size.
TEST_F(NotebookOperationsTest, ListAllFetchesEveryPageWithTheFilters) {
  // Each path gets two pages, whose items come back with the ids p1 and p2.
  script_two_pages("/notebook", kNotebookJson);
  script_two_pages("/notebook/nb1/backup", kBackup);
  NotebookListQuery query;
  query.states = std::vector<std::string>{"RUNNING"};
  query.with_spark = true;
  // The first listing is read to its end before the second starts, which puts the notebook
  // requests at indexes 0 and 1 and the backup requests at 2 and 3.
  EXPECT_EQ(streamed_ids(dez::notebook_list_all(client(false), query)),
            (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(streamed_ids(dez::notebook_backup_list_all(client(false), "nb1", {.order = "desc"})),
            (std::vector<std::string>{"p1", "p2"}));
  const json rest = requests("rest");
  // Two listings of two pages make four requests. The ASSERT also guards the indexes 1 and 3 used
  // below.
  ASSERT_EQ(rest.size(), 4u);
  // The second request is the telling one: it must repeat the filters and add page 2. The page
  // sits between statusState and withSpark, as in a single list request.
  EXPECT_EQ(rest[1]["query_pairs"],
            json(Pairs{{"statusState", "RUNNING"}, {"page", "2"}, {"withSpark", "true"}}));
  EXPECT_EQ(rest[3]["query_pairs"], json(Pairs{{"order", "desc"}, {"page", "2"}}));
}

// An id that would name the collection or its parent is refused before any request, on either road.
TEST_F(NotebookOperationsTest, IdsThatAddressAnotherResourceAreRefused) {
  // The client has its gRPC side enabled, so the policy operations at the end of the list could
  // take either road if the id were let through.
  const DezClient c = client(true);
  // Under the usual resolving of dot segments, "/notebook/.." names the parent and "/notebook/."
  // the collection, as an empty id does. A delete or an update must never reach those.
  for (const char* id : {"", ".", ".."}) {
    SCOPED_TRACE(id);
    // The braced list makes all the calls before the first result is checked. Operations that take
    // two ids appear twice, with the tested id in each position and a valid one in the other. The
    // lambdas returning "got" matter only if an id is accepted, which then fails the prefix check.
    for (const std::string& got : {
             notebook(dez::notebook_get(c, id)),
             sync(dez::notebook_data_sync(c, id, D::push, std::nullopt)),
             outcome(dez::notebook_start(c, id)),
             outcome(dez::notebook_stop(c, id)),
             outcome(dez::notebook_restart(c, id)),
             outcome(dez::notebook_update(c, id, {})),
             outcome(dez::notebook_delete(c, id, true)),
             outcome(dez::notebook_set_label(c, id, {.name = "a"})),
             page_ids(dez::notebook_backup_list(c, id, {}, {})),
             outcome(dez::notebook_backup_get(c, id, "b1"), [](const auto&) { return std::string("got"); }),
             outcome(dez::notebook_backup_get(c, "nb1", id), [](const auto&) { return std::string("got"); }),
             notebook(dez::notebook_backup_fork(c, id, "b1", std::nullopt)),
             notebook(dez::notebook_backup_fork(c, "nb1", id, "copy")),
             policy(dez::get_notebook_workspace_backup_retention_policy(c, id)),
             policy(dez::update_notebook_workspace_backup_retention_policy(c, id, {})),
         })
      EXPECT_TRUE(got.starts_with("error: Invalid path segment")) << got;
  }
  // The empty name selects requests on both roads. Checked once after the loops, it covers every
  // call made with each of the three ids.
  EXPECT_TRUE(requests("").empty());
}

// ---------------------------------------------------------------------------------------------
// Retention policies

constexpr const char* kCapabilitiesMissing = "capabilities gRPC client not set up (token required)";
// The project policies go through the capabilities service and the notebook policies through the
// notebook service, so each row must end its event with the matching text.
constexpr const char* kNotebookMissing = "notebook gRPC client not set up (token required)";

// Pairs what a call does on both roads with the one event that differs when there is no gRPC
// client: the failure then comes from getting the client, not from the gRPC call.
struct PolicyCase {
  OperationCase roads;
  std::string client_missing;  // the event without gRPC clients, the accessor's text included
};

// Sets the number to 0 rather than leaving it unset. The two must stay apart: this one has to send
// retainedNumber 0, while a default update sends an empty object.
PolicyUpdate retained_zero() {
  PolicyUpdate update;
  update.retained_number = 0;
  return update;
}

// Each row gives the gRPC method, request, answer, event and result, then the same for REST with
// the event prefix for a failed gRPC call, and last the gRPC status to refuse with, which one row
// leaves at its default. The event texts are compared literally, so a reworded log message must be
// changed here too.
std::vector<PolicyCase> policy_cases() {
  // The two answers differ in all three numbers, so the result tells which road produced it:
  // "policy 5 2 30" came over gRPC and "policy 4 1 7" over REST. Their keys differ as well,
  // snake_case here and camelCase for REST.
  const json kAnswer = {{"retained_number", 5}, {"lifetime_eviction_threshold", 2}, {"lifetime_in_days", 30}};
  const json kRestAnswer = {{"retainedNumber", 4}, {"lifetimeEvictionThreshold", 1}, {"lifetimeInDays", 7}};
  return {
      {{"project read",
        [](const DezClient& c) {
          return policy(dez::get_project_notebook_workspace_backup_retention_policy(c));
        },
        "/ai.v1.CapabilitiesService/CapabilitiesGetProjectNotebookWorkspaceRetentionPolicy", json::object(),
        kAnswer,
        "gRPC result for project/region notebook workspace backup retention policy : "
        "NotebookWorkspaceBackupRetentionPolicy",
        "policy 5 2 30", "GET", "/capabilities/notebook/workspace-backup-retention-policy", Pairs{}, nullptr,
        kRestAnswer,
        "Error getting project/region notebook workspace backup retention policy through gRPC : ",
        "Get project/region notebook workspace backup retention policy using REST API", "policy 4 1 7",
        "UNAVAILABLE"},
       std::string("Error getting project/region notebook workspace backup retention policy gRPC client : ") +
           kCapabilitiesMissing},
      {{"notebook read",
        [](const DezClient& c) {
          // The id holds a space and a slash. The gRPC request carries it unchanged as "nb 1/x",
          // while the REST path needs nb%201%2Fx. The gRPC answer is empty here, so the result
          // must be the zeros of "policy 0 0 0" and not an error.
          return policy(dez::get_notebook_workspace_backup_retention_policy(c, "nb 1/x"));
        },
        "/ai.v1.NotebookService/NotebookGetNotebookWorkspaceRetentionPolicy",
        {{"id", "nb 1/x"}},
        json::object(),
        "gRPC result for specific notebook workspace backup retention policy : "
        "NotebookWorkspaceBackupRetentionPolicy",
        "policy 0 0 0",
        "GET",
        "/notebook/nb%201%2Fx/workspace-backup-retention-policy",
        Pairs{},
        nullptr,
        kRestAnswer,
        "Error getting specific notebook workspace backup retention policy through gRPC : ",
        "Get specific notebook workspace backup retention policy using REST API",
        "policy 4 1 7"},
       std::string("Error getting specific notebook workspace backup retention policy gRPC client : ") +
           kNotebookMissing},
      {{"project update setting 0",
        [](const DezClient& c) {
          // The 0 must be present in the request on both roads, as retained_number over gRPC and
          // as retainedNumber in the REST body.
          return policy(dez::update_project_notebook_workspace_backup_retention_policy(c, retained_zero()));
        },
        "/ai.v1.CapabilitiesService/CapabilitiesUpdateProjectNotebookWorkspaceRetentionPolicy",
        {{"retained_number", 0}},
        kAnswer,
        "gRPC result for updating project/region notebook workspace backup retention policy : "
        "NotebookWorkspaceBackupRetentionPolicy",
        "policy 5 2 30",
        "PUT",
        "/capabilities/notebook/workspace-backup-retention-policy",
        Pairs{},
        json{{"retainedNumber", 0}},
        kRestAnswer,
        "Error updating project/region notebook workspace backup retention policy through gRPC : ",
        "Update project/region notebook workspace backup retention policy using REST API",
        "policy 4 1 7",
        "UNAVAILABLE"},
       std::string(
           "Error updating project/region notebook workspace backup retention policy gRPC client : ") +
           kCapabilitiesMissing},
      {{"notebook update setting nothing",
        [](const DezClient& c) {
          // With nothing set, the gRPC request still carries the update as an empty object next to
          // the id, and REST sends {} instead of no body. The refusal is PERMISSION_DENIED, which
          // shows that REST is tried after that status too and not only when the service is
          // unavailable.
          return policy(dez::update_notebook_workspace_backup_retention_policy(c, "nb1", {}));
        },
        "/ai.v1.NotebookService/NotebookUpdateNotebookWorkspaceRetentionPolicy",
        {{"id", "nb1"}, {"update_notebook_workspace_backup_retention_policy", json::object()}},
        kAnswer,
        "gRPC result for updating specific notebook workspace backup retention policy : "
        "NotebookWorkspaceBackupRetentionPolicy",
        "policy 5 2 30",
        "PUT",
        "/notebook/nb1/workspace-backup-retention-policy",
        Pairs{},
        json::object(),
        kRestAnswer,
        "Error updating specific notebook workspace backup retention policy through gRPC : ",
        "Update specific notebook workspace backup retention policy using REST API",
        "policy 4 1 7",
        "PERMISSION_DENIED"},
       std::string("Error updating specific notebook workspace backup retention policy gRPC client : ") +
           kNotebookMissing},
  };
}

// Each policy operation: its gRPC request and success event with no REST request; after any
// refusal one REST request with its events; without gRPC clients the accessor's event, then REST.
TEST_F(NotebookOperationsTest, EachPolicyOperationOnEachRoad) {
  for (const PolicyCase& k : policy_cases()) {
    SCOPED_TRACE(k.roads.name);
    // The three runs go from working gRPC to refused gRPC to no gRPC client. The fake's problems
    // are checked after each one, so a complaint is tied to the run that caused it.
    expect_grpc_road(k.roads);
    EXPECT_EQ(fake_->problems(), "");
    expect_rest_road(k.roads);
    EXPECT_EQ(fake_->problems(), "");
    expect_rest_only(k.roads, k.client_missing);
    EXPECT_EQ(fake_->problems(), "");
  }
}

// The REST bodies of the updates are compact: a value set to 0 is sent, nothing set is "{}".
TEST_F(NotebookOperationsTest, PolicyUpdateBodiesAreExact) {
  // Both answers are empty objects, which decode to a policy of zeros. That keeps the results
  // plain and leaves the request bodies as the subject.
  script_rest("PUT", "/capabilities/notebook/workspace-backup-retention-policy", {{"json", json::object()}});
  script_rest("PUT", "/notebook/nb1/workspace-backup-retention-policy", {{"json", json::object()}});
  // This client takes the REST road directly, so the two updates appear as the first and second
  // REST request, in the order they are made here.
  EXPECT_EQ(
      policy(dez::update_project_notebook_workspace_backup_retention_policy(client(false), retained_zero())),
      "policy 0 0 0");
  EXPECT_EQ(policy(dez::update_notebook_workspace_backup_retention_policy(client(false), "nb1", {})),
            "policy 0 0 0");
  const json rest = requests("rest");
  ASSERT_EQ(rest.size(), 2u);
  // Compared as text and not as parsed JSON, so a space or a null written for an unset field would
  // fail.
  EXPECT_EQ(rest[0]["body"], R"({"retainedNumber":0})");
  EXPECT_EQ(rest[1]["body"], "{}");
}

// The policy answer reads snake_case keys and numbers held in texts; an empty body is undecodable;
// a client without a token logs the missing service client and sends nothing.
TEST_F(NotebookOperationsTest, PolicyRestAnswers) {
  // Two answers are scripted for the same path and used in order. The first mixes key styles and
  // leaves out the eviction threshold: 3 is read from the snake_case key, the missing field gives
  // 0 and the text "30" gives 30, hence "policy 3 0 30".
  script_rest("GET", "/notebook/nb1/workspace-backup-retention-policy",
              {{"json", {{"retained_number", 3}, {"lifetimeInDays", "30"}}}});
  // An empty body is not the same as an empty object: {} reads as zeros, but this has to fail,
  // with nothing after "undecodable: ".
  script_rest("GET", "/notebook/nb1/workspace-backup-retention-policy", {{"body", ""}});
  EXPECT_EQ(policy(dez::get_notebook_workspace_backup_retention_policy(client(false), "nb1")),
            "policy 3 0 30");
  EXPECT_EQ(policy(dez::get_notebook_workspace_backup_retention_policy(client(false), "nb1")),
            "undecodable: ");
  // Taken after the first two calls and before the third, so that the events compared below are
  // those of the call without a token.
  const auto log = zembu::testing::debug_log();
  // gRPC is asked for but there is no token, so no service client can be set up. The operation
  // logs that, turns to REST and ends there with "not authenticated", which is why both events are
  // expected although nothing is sent.
  EXPECT_EQ(policy(dez::get_project_notebook_workspace_backup_retention_policy(client(true, std::nullopt))),
            "error: not authenticated");
  EXPECT_EQ(events(log),
            (std::vector<std::string>{
                std::string("Error getting project/region notebook workspace backup retention policy "
                            "gRPC client : ") +
                    kCapabilitiesMissing,
                "Get project/region notebook workspace backup retention policy using REST API"}));
  // Counts both roads: the two requests are those of the scripted calls above, so the call without
  // a token added none.
  EXPECT_EQ(requests("").size(), 2u);
}

}  // namespace
