// The app operations against the fake platform: per operation the gRPC request and its success
// event, and with gRPC unavailable the REST request, its events and what the caller gets.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <zembu_common/ai/app.hpp>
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
using zembu_common::ai::dez::AppListQuery;
using zembu_common::ai::dez::DezClient;
using zembu_common::ai::error::Error;
namespace dez = zembu_common::ai::dez;
using Direction = v1::data_sync_direction::DataSyncDirection;

using AppOperationsTest = OperationsTest;

// Shared tail of the error expected when the client holds no gRPC clients. EachOperationOnEachRoad
// puts the prefix in front, which names app_get for the single read and plain app for the other
// operations.
constexpr std::string_view kNoClient = "app gRPC client not set up (token required)";

// Turns a result into one comparable string: "app " plus the id on success, the rendering of
// outcome on failure. The cases script id "g" over gRPC and "r" over REST, so "app g" or "app r"
// also tells which road gave the answer.
std::string app_id(const std::expected<v1::App, Error>& app) {
  return outcome(app, [](const v1::App& a) { return "app " + a.id; });
}
// Same scheme as app_id, with another word in front so that a synchronisation cannot be mistaken
// for an app in a failed comparison.
std::string sync_id(const std::expected<v1::DataSync, Error>& sync) {
  return outcome(sync, [](const v1::DataSync& s) { return "sync " + s.id; });
}
// The brackets make an empty message visible: success with no text reads "text []", which differs
// from an error and from a missing result.
std::string text(const std::expected<std::string, Error>& message) {
  return outcome(message, [](const std::string& t) { return "text [" + t + "]"; });
}

// The app that the create cases send. The value s3cr3t-env doubles as a marker:
// SuccessEventsShowTheReplyOnlyWhereItIsWorthShowing searches each captured log line for it, so
// both texts must change together.
const v1::AppSpec kSpec{
    .env_vars = {v1::Env{.name = "DB_PASSWORD", .value = "s3cr3t-env"}},
    .image = "img",
    .scaling_strategy = v1::ScalingStrategy{.fixed = v1::FixedScalingStrategy{.replicas = 1}}};
// kSpec as the gRPC request shows it, with snake_case names. The list of variables needs one more
// pair of braces than an object does, because nlohmann::json reads a list of name and value pairs
// as an object; the extra pair makes it an array of one object.
const json kSpecGrpc = {{"env_vars", {{{"name", "DB_PASSWORD"}, {"value", "s3cr3t-env"}}}},
                        {"image", "img"},
                        {"scaling_strategy", {{"fixed", {{"replicas", 1}}}}}};
// The same kSpec as the REST body, where only the names change to camelCase (env_vars becomes
// envVars). A change to kSpec has to be made here and in kSpecGrpc too.
const json kSpecRest = {{"envVars", {{{"name", "DB_PASSWORD"}, {"value", "s3cr3t-env"}}}},
                        {"image", "img"},
                        {"scalingStrategy", {{"fixed", {{"replicas", 1}}}}}};
// One page of a listing, used as the answer on both roads. page_ids turns it into "page a b of 3":
// the two ids, then pageCount. The 3 differs from the total of 5 and from the two items, so
// reading the wrong number would show.
const json kPage = {
    {"items", {{{"id", "a"}}, {{"id", "b"}}}},
    {"metadata", {{"currentPage", 1}, {"pageCount", 3}, {"total", 5}, {"links", json::object()}}}};

/// Automatic scaling on a custom metric whose target is not a whole number, and no minimum.
v1::ScalingStrategy custom_metric_scaling() {
  // Only the fields assigned below are set. The minimum stays unset, and the scaling case expects
  // no key for it in either request.
  v1::AutomaticScalingStrategy automatic;
  // A zero that is set, unlike a field left alone: the case expects average_usage_target 0 over
  // gRPC and averageUsageTarget 0 over REST. Dropping zeros on the way out would fail it.
  automatic.average_usage_target = 0;
  automatic.replicas_max = 3;
  // 0.1f is not exactly 0.1: widened to double it becomes about 0.1000000015. The case expects the
  // plain 0.1 in both requests, so the conversion has to go through the float's short decimal
  // form. The enumerator MAX_ is written as "MAX" on both roads.
  automatic.custom_metrics = v1::AutomaticScalingStrategyCustomMetrics{
      .api_url = "http://m/x",
      .format = v1::custom_metrics_format::CustomMetricsFormat::JSON,
      .value_location = "a.b",
      .target_value = 0.1f,
      .aggregation_type = v1::custom_metrics_aggregation_type::CustomMetricsAggregationType::MAX_};
  // Only the automatic branch is filled, so the expected bodies have no "fixed" key.
  return {.automatic = automatic};
}

/// One case of a listing with every argument given, the states in the caller's order.
AppListQuery every_list_argument() {
  // The argument set behind the first case of cases(), chosen so that the two roads must write the
  // same query differently.
  AppListQuery query;
  // The lower-case "running" separates the roads: the gRPC request is expected to hold QUEUED,
  // STOPPED, QUEUED without it, while REST passes all four on as given. The repeated QUEUED shows
  // that neither road removes duplicates or sorts.
  query.states = std::vector<std::string>{"QUEUED", "running", "STOPPED", "QUEUED"};
  // A negative time is passed on, not refused. REST writes "-5"; gRPC carries it as an unsigned
  // 64-bit number, so it arrives as 2^64 - 5 = 18446744073709551611, and as text, because
  // protobuf's JSON form writes 64-bit integers as strings.
  query.sort.updated_after = -5;
  query.sort.order = "asc";
  query.sort.sort = "name";
  // Both values go out on both roads, as numbers over gRPC and as query text over REST.
  query.page = {.page = 2, .size = 10};
  query.label_selector = "team=a";
  return query;
}

/// A case whose REST road follows an UNAVAILABLE answer.
OperationCase unavailable(OperationCase k) {
  // k is a copy, so the table entry passed in is changed only in what is returned, and a refusal
  // already given there is overwritten. Operations that start something, such as run and the data
  // synchronisations, stay out of this helper: they name UNIMPLEMENTED, since after UNAVAILABLE
  // the platform may already have acted.
  k.refusal = "UNAVAILABLE";
  return k;
}

// Kept apart from cases() because its error without gRPC clients names app_get, so it needs its
// own prefix in EachOperationOnEachRoad.
OperationCase get_case() {
  // The fields are positional: name, call, gRPC method, request, answer, event and outcome, then
  // REST verb, path, query, body, answer, failure event, switch event and outcome. The id holds a
  // slash and a question mark on purpose: gRPC carries it raw, while the REST path must escape it
  // (/ as %2F, ? as %3F), or it would address another path and start a query.
  return unavailable({"get",
                      [](const DezClient& c) { return app_id(dez::app_get(c, "a/1?x")); },
                      "/ai.v1.AppService/AppGet",
                      {{"id", "a/1?x"}},
                      {{"id", "g"}},
                      "gRPC result for app_get information : App { ",
                      "app g",
                      "GET",
                      "/app/a%2F1%3Fx",
                      Pairs{},
                      nullptr,
                      {{"id", "r"}},
                      "Error app_get information through gRPC : ",
                      "Get App using REST API",
                      "app r"});
}

// The remaining operations that have a gRPC road, in the field order of get_case. Optional
// arguments that are not given leave no trace: without a volume neither synchronisation request
// has that key, and an unforced delete sends no force on either road. An empty object as the gRPC
// answer stands for a reply without content, which the caller sees as "done". Each call builds a
// new vector, so a test may change its copy freely.
std::vector<OperationCase> cases() {
  return {
      unavailable({"list with every argument",
                   [](const DezClient& c) { return page_ids(dez::app_list(c, every_list_argument())); },
                   "/ai.v1.AppService/AppGetAll",
                   {{"page", 2},
                    {"size", 10},
                    {"order", "asc"},
                    {"sort", "name"},
                    {"updated_after", "18446744073709551611"},
                    {"status_state", {"QUEUED", "STOPPED", "QUEUED"}},
                    {"label_selector", "team=a"}},
                   kPage,
                   "gRPC result for app_list : AppList { ",
                   "page a b of 3",
                   "GET",
                   "/app",
                   {{"statusState", "QUEUED"},
                    {"statusState", "running"},
                    {"statusState", "STOPPED"},
                    {"statusState", "QUEUED"},
                    {"labelSelector", "team=a"},
                    {"order", "asc"},
                    {"sort", "name"},
                    {"updatedAfter", "-5"},
                    {"page", "2"},
                    {"size", "10"}},
                   nullptr,
                   kPage,
                   "Error app_list through gRPC : ",
                   "app_list using REST API",
                   "page a b of 3"}),
      unavailable({"list without arguments: gRPC asks for desc, REST for nothing",
                   [](const DezClient& c) { return page_ids(dez::app_list(c, {})); },
                   "/ai.v1.AppService/AppGetAll",
                   {{"order", "desc"}},
                   {{"items", {{{"id", "a"}}}}},
                   "gRPC result for app_list : AppList { ",
                   "page a of 0",
                   "GET",
                   "/app",
                   Pairs{},
                   nullptr,
                   kPage,
                   "Error app_list through gRPC : ",
                   "app_list using REST API",
                   "page a b of 3"}),
      {"pull data of one volume: manual over gRPC only",
       [](const DezClient& c) { return sync_id(dez::app_data_sync(c, "a1", Direction::pull, "vol")); },
       "/ai.v1.AppService/AppDataSync",
       {{"app_id", "a1"}, {"spec", {{"direction", "pull"}, {"manual", true}, {"volume", "vol"}}}},
       {{"id", "g"}},
       "gRPC result for app_data_sync : DataSync { ",
       "sync g",
       "POST",
       "/app/a1/datasync",
       Pairs{},
       {{"direction", "pull"}, {"volume", "vol"}},
       {{"id", "r"}},
       "Error app_data_sync through gRPC : ",
       "app_data_sync using REST API",
       "sync r",
       // A synchronisation is started once: REST only when the platform cannot have acted.
       "UNIMPLEMENTED"},
      {"pull data of every volume",
       [](const DezClient& c) { return sync_id(dez::app_data_sync(c, "a1", Direction::pull, std::nullopt)); },
       "/ai.v1.AppService/AppDataSync",
       {{"app_id", "a1"}, {"spec", {{"direction", "pull"}, {"manual", true}}}},
       {{"id", "g"}},
       "gRPC result for app_data_sync : DataSync { ",
       "sync g",
       "POST",
       "/app/a1/datasync",
       Pairs{},
       {{"direction", "pull"}},
       {{"id", "r"}},
       "Error app_data_sync through gRPC : ",
       "app_data_sync using REST API",
       "sync r",
       "UNIMPLEMENTED"},
      unavailable({"stop",
                   [](const DezClient& c) { return outcome(dez::app_stop(c, "a1")); },
                   "/ai.v1.AppService/AppStop",
                   {{"id", "a1"}},
                   json::object(),
                   "gRPC result for app_stop",
                   "done",
                   "PUT",
                   "/app/a1/stop",
                   Pairs{},
                   nullptr,
                   nullptr,
                   "Error app_stop through gRPC : ",
                   "app_stop using REST API",
                   "done"}),
      unavailable({"start",
                   [](const DezClient& c) { return outcome(dez::app_start(c, "a1")); },
                   "/ai.v1.AppService/AppStart",
                   {{"id", "a1"}},
                   json::object(),
                   "gRPC result for app_start",
                   "done",
                   "PUT",
                   "/app/a1/start",
                   Pairs{},
                   nullptr,
                   {{"ignored", true}},  // a 200 whose body is never read
                   "Error app_start through gRPC : ",
                   "app_start using REST API",
                   "done"}),
      unavailable({"delete",
                   [](const DezClient& c) { return outcome(dez::app_delete(c, "a1", false)); },
                   "/ai.v1.AppService/AppDelete",
                   {{"id", "a1"}},
                   json::object(),
                   "gRPC result for app_delete",
                   "done",
                   "DELETE",
                   "/app/a1",
                   Pairs{},
                   nullptr,
                   nullptr,
                   "Error app_delete through gRPC : ",
                   "app_delete using REST API",
                   "done"}),
      unavailable({"delete forced",
                   [](const DezClient& c) { return outcome(dez::app_delete(c, "a1", true)); },
                   "/ai.v1.AppService/AppDelete",
                   {{"id", "a1"}, {"force", true}},
                   json::object(),
                   "gRPC result for app_delete",
                   "done",
                   "DELETE",
                   "/app/a1",
                   {{"force", "true"}},
                   nullptr,
                   nullptr,
                   "Error app_delete through gRPC : ",
                   "app_delete using REST API",
                   "done"}),
      {"run",
       [](const DezClient& c) { return app_id(dez::app_run(c, kSpec)); },
       "/ai.v1.AppService/AppCreate",
       {{"spec", kSpecGrpc}},
       {{"id", "g"}, {"spec", kSpecGrpc}},
       "gRPC result for app_create",
       "app g",
       "POST",
       "/app",
       Pairs{},
       kSpecRest,
       {{"id", "r"}},
       "Error app_create through gRPC : ",
       "app_create using REST API",
       "app r",
       "UNIMPLEMENTED"},
      unavailable({"set a label to the empty text",
                   [](const DezClient& c) {
                     // A value that is set but empty must still be sent: both expected requests
                     // hold "value" with the empty text. Leaving it out would turn this into the
                     // removal of the next case.
                     return outcome(
                         dez::app_set_label(c, "a1", v1::LabelUpdate{.name = "team", .value = ""}));
                   },
                   "/ai.v1.AppService/AppUpdateLabel",
                   {{"id", "a1"}, {"name", "team"}, {"value", ""}},
                   json::object(),
                   "gRPC result for app_set_label",
                   "done",
                   "PUT",
                   "/app/a1/label",
                   Pairs{},
                   {{"name", "team"}, {"value", ""}},
                   nullptr,
                   "Error app_set_label through gRPC : ",
                   "app_set_label using REST API",
                   "done"}),
      unavailable({"remove a label",
                   [](const DezClient& c) {
                     // Here value is left unset, and the missing key is what asks for removal. The
                     // two label cases together keep "empty" and "absent" apart.
                     return outcome(dez::app_set_label(c, "a1", v1::LabelUpdate{.name = "team"}));
                   },
                   "/ai.v1.AppService/AppUpdateLabel",
                   {{"id", "a1"}, {"name", "team"}},
                   json::object(),
                   "gRPC result for app_set_label",
                   "done",
                   "PUT",
                   "/app/a1/label",
                   Pairs{},
                   {{"name", "team"}},
                   nullptr,
                   "Error app_set_label through gRPC : ",
                   "app_set_label using REST API",
                   "done"}),
      unavailable(
          {"scale on a custom metric",
           [](const DezClient& c) { return outcome(dez::app_scale(c, "a1", custom_metric_scaling())); },
           "/ai.v1.AppService/AppUpdateScalingStrategy",
           {{"id", "a1"},
            {"spec",
             {{"automatic",
               {{"average_usage_target", 0},
                {"replicas_max", 3},
                {"custom_metrics",
                 {{"api_url", "http://m/x"},
                  {"format", "JSON"},
                  {"value_location", "a.b"},
                  {"target_value", 0.1},
                  {"aggregation_type", "MAX"}}}}}}}},
           json::object(),
           "gRPC result for app_scale",
           "done",
           "PUT",
           "/app/a1/scalingstrategy",
           Pairs{},
           // No minimum of 0 written; the usage target of 0 is, being set; 0.1 stays 0.1.
           {{"automatic",
             {{"averageUsageTarget", 0},
              {"replicasMax", 3},
              {"customMetrics",
               {{"apiUrl", "http://m/x"},
                {"format", "JSON"},
                {"valueLocation", "a.b"},
                {"targetValue", 0.1},
                {"aggregationType", "MAX"}}}}}},
           nullptr,
           "Error app_scale through gRPC : ",
           "app_scale using REST API",
           "done"}),
      unavailable({"scale to a fixed count",
                   [](const DezClient& c) {
                     // The counterpart of custom_metric_scaling: only fixed is set, so no
                     // automatic key is expected. gRPC wraps the strategy in spec beside the id;
                     // over REST the id moves to the path and the strategy is the whole body.
                     return outcome(
                         dez::app_scale(c, "a1", {.fixed = v1::FixedScalingStrategy{.replicas = 2}}));
                   },
                   "/ai.v1.AppService/AppUpdateScalingStrategy",
                   {{"id", "a1"}, {"spec", {{"fixed", {{"replicas", 2}}}}}},
                   json::object(),
                   "gRPC result for app_scale",
                   "done",
                   "PUT",
                   "/app/a1/scalingstrategy",
                   Pairs{},
                   {{"fixed", {{"replicas", 2}}}},
                   nullptr,
                   "Error app_scale through gRPC : ",
                   "app_scale using REST API",
                   "done"}),
      unavailable({"set the image: the message, or the body unread",
                   [](const DezClient& c) {
                     // The roads give different texts. gRPC returns the content of the message
                     // field, "Image updated"; REST returns the received body undecoded, so the
                     // expected text is the JSON itself and is compared exactly, down to the space
                     // after the colon.
                     return text(dez::app_update_image(c, "a1", {.url = "reg.io/team/img:1.2"}));
                   },
                   "/ai.v1.AppService/AppUpdateImage",
                   {{"id", "a1"}, {"spec", {{"url", "reg.io/team/img:1.2"}}}},
                   {{"message", "Image updated"}},
                   "gRPC result for app_update_image",
                   "text [Image updated]",
                   "PUT",
                   "/app/a1/image",
                   Pairs{},
                   {{"url", "reg.io/team/img:1.2"}},
                   {{"message", "ok"}},
                   "Error app_update_image through gRPC : ",
                   "app_update_image using REST API",
                   R"(text [{"message": "ok"}])"}),
  };
}

// Each operation: its gRPC request and success event; after an unavailable service, its REST
// request and events; without gRPC clients, the REST refusal as the caller's error.
TEST_F(AppOperationsTest, EachOperationOnEachRoad) {
  // Two calls, since expect_every_road takes one client error for all the cases it is given. The
  // conversion to std::string is needed because a literal and a string_view cannot be joined with
  // +.
  expect_every_road({get_case()}, "Error getting app_get gRPC client : " + std::string(kNoClient));
  expect_every_road(cases(), "Error getting app gRPC client : " + std::string(kNoClient));
}

// What -vv shows of a successful call: the reply only for a read, a listing and a synchronisation;
// the other operations' texts stand alone. No event shows an environment value.
TEST_F(AppOperationsTest, SuccessEventsShowTheReplyOnlyWhereItIsWorthShowing) {
  // Pairs a case with the way its event is judged, by full equality or by length.
  struct EventCase {
    OperationCase operation;
    std::string exact;  // empty: the event starts with the case's text and goes on
  };
  // The read is entered by hand with an empty exact, because its event text ends in "{ " and the
  // reply follows.
  std::vector<EventCase> all{{get_case(), ""}};
  // The ending of the case's text decides. "gRPC result for app_list : AppList { " is open, so
  // exact stays empty and more must follow; "gRPC result for app_stop" is closed and becomes the
  // whole expected message. A new operation whose event shows its reply therefore needs a text
  // ending in " : " or "{ ".
  for (OperationCase& k : cases())
    all.push_back({k, k.grpc_event.ends_with(" : ") || k.grpc_event.ends_with("{ ") ? "" : k.grpc_event});
  for (const EventCase& k : all) {
    SCOPED_TRACE(k.operation.name);
    // Each round starts from a clean fake platform, so that nothing scripted or recorded for the
    // previous operation plays into this one.
    ASSERT_TRUE(fake_->reset());
    script_grpc(k.operation.grpc_method, {{"message", k.operation.grpc_answer}});
    // Must exist before the call, since it captures what the call logs.
    const auto log = debug_log();
    // The result is dropped on purpose: EachOperationOnEachRoad checks it, and only the log
    // matters here.
    k.operation.call(client(true));
    const auto messages = events(log);
    // Stops the test when the count is wrong, so the reads of messages[0] below never index an
    // empty list.
    ASSERT_EQ(messages.size(), 1u);
    // An open text must be followed by something, so the message has to be longer than the text;
    // what follows is not compared.
    if (k.exact.empty())
      EXPECT_GT(messages[0].size(), k.operation.grpc_event.size()) << messages[0];
    else
      EXPECT_EQ(messages[0], k.exact);
    // Searches the whole captured log, not just the filtered events. The run case is the telling
    // one: its request and its scripted reply both contain kSpec's value, so printing either would
    // be caught.
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("s3cr3t-env"), std::string::npos) << line;
  }
}

// Creating an app or a synchronisation twice would run two: once the call may have reached the
// platform, its error is the result and nothing goes over REST.
TEST_F(AppOperationsTest, CreatesThatMayHaveReachedThePlatformAreNotResent) {
  // std::function gives the two lambdas one common type, so they can share a table. Any new
  // operation that creates something belongs here as well as in cases() with UNIMPLEMENTED.
  const std::vector<std::pair<std::string, std::function<std::string(const DezClient&)>>> creates = {
      {"/ai.v1.AppService/AppCreate", [](const DezClient& c) { return app_id(dez::app_run(c, kSpec)); }},
      {"/ai.v1.AppService/AppDataSync",
       [](const DezClient& c) {
         return sync_id(dez::app_data_sync(c, "a1", Direction::pull, std::nullopt));
       }},
  };
  // Two operations with three codes each give six runs. UNAVAILABLE is the important one: for the
  // operations wrapped in unavailable() the same code leads to REST.
  for (const auto& [method, call] : creates) {
    for (const char* code : {"UNAVAILABLE", "INTERNAL", "DEADLINE_EXCEEDED"}) {
      SCOPED_TRACE(method + " " + code);
      ASSERT_TRUE(fake_->reset());
      // No REST answer is scripted, as none should be asked for.
      script_grpc_status(method, code);
      const auto log = debug_log();
      const std::string got = call(client(true));
      // Only the start is fixed, because the rest of the text varies with the code.
      EXPECT_TRUE(got.starts_with("error: Grpc error: status: ")) << got;
      // The status message of the fake platform has to survive into the caller's error, so that
      // the reason for the failure is not lost.
      EXPECT_NE(got.find("scripted"), std::string::npos) << got;
      EXPECT_TRUE(requests("rest").empty());
      ASSERT_EQ(events(log).size(), 1u);  // the failure, and no switch to REST
    }
  }
}

// The channel's own deadline passes while the platform is still creating the app: the app may
// exist, so the deadline's error is the result and no POST follows.
TEST_F(AppOperationsTest, CreatePastTheDeadlineIsNotResent) {
  // The answer would be a success, only 5.6 seconds late. The test relies on the channel's
  // deadline being shorter; if that deadline is raised above this delay, the app "late" arrives
  // and the ASSERT_FALSE below fails, so the two must move together.
  script_grpc("/ai.v1.AppService/AppCreate", {{"message", {{"id", "late"}}}, {"delay_ms", 5600}});
  const auto log = debug_log();
  auto app = dez::app_run(client(true), kSpec);
  ASSERT_FALSE(app);
  // get_if gives null when the error is of another kind, hence the check before status is used.
  // The kind matters as much as the code: GrpcMaybeCreated tells the caller that the app may
  // exist.
  const auto* status = std::get_if<Error::GrpcMaybeCreated>(&app.error().kind);
  ASSERT_NE(status, nullptr) << app.error().debug();
  EXPECT_EQ(status->status.code, zembu_common::ai::error::GrpcCode::DeadlineExceeded);
  EXPECT_EQ(requests("rest").size(), 0u);
  const auto messages = events(log);
  // One event only: the failure itself. A second one would mean that a switch to REST was
  // announced.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("Error app_create through gRPC : ")) << messages[0];
}

// An id that would name the collection or its parent is refused before either road.
TEST_F(AppOperationsTest, IdsThatAddressAnotherResourceAreRefusedBeforeAnyRequest) {
  // With gRPC available and nothing scripted, a call that slipped through on either road would
  // show up in the final check.
  const DezClient c = client(true);
  // Escaping does not help against these: dots are legal in a path segment, and URL normalisation
  // resolves them. Under /app/ the empty id and "." end at the collection and ".." at its parent,
  // which for a delete would be another target altogether.
  for (const char* id : {"", ".", ".."}) {
    SCOPED_TRACE(id);
    // The braces form a list of strings, so all nine calls run before the first one is checked. An
    // operation that takes an id should be added here; run and the listings take none.
    for (const std::string& got :
         {app_id(dez::app_get(c, id)), sync_id(dez::app_data_sync(c, id, Direction::pull, std::nullopt)),
          outcome(dez::app_stop(c, id)), outcome(dez::app_start(c, id)),
          outcome(dez::app_delete(c, id, true)), outcome(dez::app_set_label(c, id, {.name = "a"})),
          outcome(dez::app_scale(c, id, {})), text(dez::app_update_image(c, id, {.url = "img"})),
          app_id(dez::app_update(c, {.app_update = v1::AppUpdate{}, .id = id}))})
      EXPECT_TRUE(got.starts_with("error: Invalid path segment")) << got;
  }
  // Asked without naming a road, so it covers gRPC and REST together for all three ids.
  EXPECT_TRUE(requests("").empty());
}

// An update has no gRPC road: one PUT naming the app in its path and in its body.
TEST_F(AppOperationsTest, UpdateIsOneRestRequest) {
  struct UpdateCase {
    const char* name;
    v1::AppUpdateIdAndSpec update;
    json body;
  };
  // One field of each shape: a text, a list of texts, a list of objects, a nested object and a
  // number. Each shape has its own way into the JSON.
  v1::AppUpdate update;
  update.url = "img:2";
  update.command = {"serve", "--port=80"};
  update.env_vars = {{.name = "K", .value = "v"}};
  // Set, but with both members at their defaults. The body is expected to hold restartOnFailure as
  // an empty object: the presence of the policy is kept while false and 0 are left out. Losing the
  // key would read as no policy given.
  update.restart_on_failure = v1::RestartPolicy{.enabled = false, .max_attempts = 0};
  update.flavor_count = 2;
  // The id appears twice in a request, escaped in the path as a%2F1 and unescaped in the body as
  // a/1. With no update at all, the appUpdate key is absent and not null.
  const std::vector<UpdateCase> updates = {
      {"every kind of field",
       {.app_update = update, .id = "a/1"},
       {{"appUpdate",
         {{"url", "img:2"},
          {"command", {"serve", "--port=80"}},
          {"envVars", {{{"name", "K"}, {"value", "v"}}}},
          {"restartOnFailure", json::object()},
          {"flavorCount", 2}}},
        {"id", "a/1"}}},
      {"no update: the id alone", {.app_update = std::nullopt, .id = "a/1"}, {{"id", "a/1"}}},
  };
  for (const UpdateCase& k : updates) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(fake_->reset());
    script_rest("PUT", "/app/a%2F1", {{"json", {{"id", "a/1"}, {"spec", {{"image", "img:2"}}}}}});
    const auto log = debug_log();
    // The client has gRPC, so the empty gRPC list checked below shows that the operation never
    // tries it.
    auto app = dez::app_update(client(true), k.update);
    // Guards the dereference of app on the next line, which also relies on the scripted answer
    // carrying a spec.
    ASSERT_TRUE(app) << app.error().text();
    EXPECT_EQ(app->spec->image, "img:2");
    EXPECT_TRUE(requests("grpc").empty());
    const json rest = requests("rest");
    // Must stop the test on a wrong count, because indexing a const json array out of range is
    // undefined.
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0]["json"], k.body);
    EXPECT_EQ(rest[0]["query_pairs"], json::array());
    // There is no road to fall back from, so neither a success nor a failure event is expected.
    EXPECT_TRUE(events(log).empty());
  }
  // Clears the requests of the loop, so that the count at the end covers only the two calls below.
  ASSERT_TRUE(fake_->reset());
  script_rest("PUT", "/app/a1", {{"status", 404}, {"json", {{"message", "App not found"}}}});
  EXPECT_EQ(app_id(dez::app_update(client(true), {.app_update = update, .id = "a1"})),
            "error: request error: 404: App not found");
  // Without a token the call fails before anything is sent.
  EXPECT_EQ(app_id(dez::app_update(client(true, std::nullopt), {.app_update = update, .id = "a1"})),
            "error: not authenticated");
  // The one request is the call answered with 404; the call without a token added none.
  EXPECT_EQ(requests("rest").size(), 1u);
}

// The image's REST answer is the body as it came: nothing when the platform sends none.
TEST_F(AppOperationsTest, ImageAnsweredWithoutBodyGivesTheEmptyText) {
  // 204 is a success without a body, so the result must be an empty text and not a decoding error.
  script_rest("PUT", "/app/a1/image", {{"status", 204}});
  // The client without gRPC goes straight to REST. The braces give an image update with no url.
  EXPECT_EQ(text(dez::app_update_image(client(false), "a1", {})), "text []");
  // An unset url is left out, so the body is an empty object but still a JSON body.
  EXPECT_EQ(requests("rest")[0]["json"], json::object());
}

// Every page of the listing, from page 1 and at the platform's size, with the caller's filters.
TEST_F(AppOperationsTest, ListAllFetchesEveryPageWithTheFilters) {
  // Scripts two pages, holding the ids p1 and p2.
  script_pages("/app", 2);
  AppListQuery query;
  query.states = std::vector<std::string>{"RUNNING"};
  query.label_selector = "a=b";
  query.page = {.page = 7, .size = 1};  // a listing of every page asks for them all, at no size
  // Page 1 must come first although the query says 7; starting from the caller's page would miss
  // p1.
  EXPECT_EQ(streamed_ids(dez::app_list_all(client(false), query)), (std::vector<std::string>{"p1", "p2"}));
  const json rest = requests("rest");
  ASSERT_EQ(rest.size(), 2u);
  // The second request is the one worth checking: the filters have to be repeated on each page,
  // and neither the caller's page 7 nor its size of 1 may appear.
  EXPECT_EQ(rest[1]["query_pairs"],
            json(Pairs{{"statusState", "RUNNING"}, {"labelSelector", "a=b"}, {"page", "2"}}));
}

}  // namespace
