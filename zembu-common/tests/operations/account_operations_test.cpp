// The token, registry and current-user operations against the fake platform: per operation the gRPC
// request and its success event, and with gRPC refused the REST request, its events and what the
// caller gets; the token's value never reaches the log.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <zembu_common/ai/account.hpp>
#include <zembu_testing/platform_fixture.hpp>

namespace {

namespace v1 = zembu_grpc::ai::v1;
namespace dez = zembu_common::ai::dez;
using nlohmann::json;
using zembu::testing::debug_log;
using zembu::testing::OperationCase;
using zembu::testing::OperationsTest;
using zembu::testing::outcome;
using zembu::testing::page_ids;
using zembu::testing::Pairs;
using zembu_common::ai::dez::DezClient;
using zembu_common::ai::error::Error;
using zembu_common::model::utils::Page;

using AccountOperationsTest = OperationsTest;

// Turns a result into one short text, so that success and failure can be compared as strings.
// Success gives "token " and the id; a failure gives a text starting with "error: ", which the
// refused-id test relies on.
std::string token_id(const std::expected<v1::Token, Error>& token) {
  return outcome(token, [](const v1::Token& t) { return "token " + t.id; });
}
// The same for registries; the different first word shows which type of answer came back.
std::string registry_id(const std::expected<v1::Registry, Error>& registry) {
  return outcome(registry, [](const v1::Registry& r) { return "registry " + r.id; });
}
// The role is written as "model_forge_read" on both roads, but the selector's key differs:
// label_selector in the gRPC message and labelSelector in the REST body.
const v1::TokenSpec kSpec{.label_selector = "team=ml", .name = "n", .role = v1::role::Role::model_forge_read};
// One page serves as the answer on both roads. The text "page a b of 3" is made of the two ids and
// pageCount, not the total of 5, so the two numbers are kept different to tell them apart.
const json kTokenPage = {
    {"items", {{{"id", "a"}}, {{"id", "b"}}}},
    {"metadata", {{"currentPage", 2}, {"pageCount", 3}, {"total", 5}, {"links", json::object()}}}};
// The log test searches for this password literally, so a change here must be repeated there or
// that search would no longer find a leak.
const v1::Registry kNewRegistry{.password = "hunter2", .url = "reg.example", .username = "robot"};

/// One case and the accessor's event its operation logs without gRPC clients.
struct Road {
  // Filled by position in roads(), so the order of the values matters: the gRPC half comes first,
  // then the REST half, then the events of the fallback and the status with which gRPC is refused.
  OperationCase operation;
  std::string client_missing;
};

std::vector<Road> roads() {
  // Only the common ending; each token case puts its own "Error ... gRPC client : " in front,
  // because the wording names the operation.
  const std::string token_missing = "token gRPC client not set up (token required)";
  // The full text, since adding, updating, deleting, getting and listing registries all log the
  // same line.
  const std::string registry_missing =
      "Error getting registry gRPC client : registry gRPC client not set up (token required)";
  // The answers carry the id "g" over gRPC and "r" over REST, so the expected "token g" or "token
  // r" proves which road served the caller. A null stands for no JSON body, while an empty object
  // is a message without fields. The id "t/1" travels unchanged in the gRPC message but becomes
  // "t%2F1" in the REST path, where a bare slash would split it into two segments.
  return {
      {{"token create",
        [](const DezClient& c) { return token_id(dez::token_create(c, kSpec)); },
        "/ai.v1.TokenService/TokenNew",
        {{"token_spec", {{"label_selector", "team=ml"}, {"name", "n"}, {"role", "model_forge_read"}}}},
        {{"id", "g"}},
        "gRPC result for token : Token { ",
        "token g",
        "POST",
        "/token",
        Pairs{},
        {{"labelSelector", "team=ml"}, {"name", "n"}, {"role", "model_forge_read"}},
        {{"id", "r"}},
        "Error creating token through gRPC : ",
        "Create token using REST API",
        "token r",
        // A create goes to REST only when the platform cannot have acted on it.
        "UNIMPLEMENTED"},
       "Error creating token gRPC client : " + token_missing},
      {{"token delete",
        [](const DezClient& c) { return outcome(dez::token_delete(c, "t/1")); },
        "/ai.v1.TokenService/TokenDelete",
        {{"id", "t/1"}},
        json::object(),
        "gRPC result for token deletion : Empty",
        "done",
        "DELETE",
        "/token/t%2F1",
        Pairs{},
        nullptr,
        nullptr,
        "Error deleting token through gRPC : ",
        "Delete token using REST API",
        "done",
        "UNAVAILABLE"},
       "Error deleting token gRPC client : " + token_missing},
      {{"token renew",
        [](const DezClient& c) { return token_id(dez::token_renew(c, "t1")); },
        "/ai.v1.TokenService/TokenRenew",
        {{"id", "t1"}},
        {{"id", "g"}},
        "gRPC result for token renewal : Token { ",
        "token g",
        "POST",
        "/token/t1/renew",
        Pairs{},
        nullptr,
        {{"id", "r"}},
        "Error renewing token through gRPC : ",
        "Renew token using REST API",
        "token r",
        "UNIMPLEMENTED"},
       "Error renewing token gRPC client : " + token_missing},
      {{"token list",
        [](const DezClient& c) { return page_ids(dez::token_list(c, 2, 10)); },
        "/ai.v1.TokenService/TokenGetAll",
        {{"page", 2}, {"size", 10}},
        kTokenPage,
        "gRPC result for token list : TokenList { ",
        "page a b of 3",
        "GET",
        "/token",
        {{"page", "2"}, {"size", "10"}},
        nullptr,
        kTokenPage,
        "Error listing token through gRPC : ",
        "Listing tokens using REST API",
        "page a b of 3",
        "UNAVAILABLE"},
       "Error listing token gRPC client : " + token_missing},
      // An explicit page 0 is left out on the wire but sent over REST.
      {{"token list from page 0",
        [](const DezClient& c) { return page_ids(dez::token_list(c, 0, std::nullopt)); },
        "/ai.v1.TokenService/TokenGetAll",
        json::object(),
        {{"items", json::array()}},
        "gRPC result for token list : TokenList { ",
        "page of 0",
        "GET",
        "/token",
        {{"page", "0"}},
        nullptr,
        kTokenPage,
        "Error listing token through gRPC : ",
        "Listing tokens using REST API",
        "page a b of 3",
        "UNAVAILABLE"},
       "Error listing token gRPC client : " + token_missing},
      {{"registry add",
        [](const DezClient& c) { return registry_id(dez::registry_add(c, kNewRegistry)); },
        "/ai.v1.RegistryService/RegistryNew",
        {{"registry", {{"password", "hunter2"}, {"url", "reg.example"}, {"username", "robot"}}}},
        {{"id", "g"}},
        "gRPC result for get Registry creation : Registry { ",
        "registry g",
        "POST",
        "/registry",
        Pairs{},
        {{"password", "hunter2"}, {"url", "reg.example"}, {"username", "robot"}},
        {{"id", "r"}},
        "Error creating Registry through gRPC : ",
        "Create Registry using REST API",
        "registry r",
        "UNIMPLEMENTED"},
       registry_missing},
      // A field present but empty is sent; an absent one is not.
      {{"registry update",
        [](const DezClient& c) {
          // The id and the changes are separate arguments. Over gRPC they sit side by side in one
          // message; over REST the id moves into the path and the changes alone form the body.
          return outcome(
              dez::registry_update(c, "r1", v1::RegistryUpdate{.password = "", .username = "bob"}));
        },
        "/ai.v1.RegistryService/RegistryUpdate",
        {{"id", "r1"}, {"registry_update", {{"password", ""}, {"username", "bob"}}}},
        json::object(),
        "gRPC result for get Registry update : Empty",
        "done",
        "PUT",
        "/registry/r1",
        Pairs{},
        {{"password", ""}, {"username", "bob"}},
        nullptr,
        "Error updating Registry through gRPC : ",
        "Update Registry using REST API",
        "done",
        "UNAVAILABLE"},
       registry_missing},
      {{"registry delete",
        [](const DezClient& c) { return outcome(dez::registry_delete(c, "r1")); },
        "/ai.v1.RegistryService/RegistryDelete",
        {{"id", "r1"}},
        json::object(),
        "gRPC result for get Registry deletion : Empty",
        "done",
        "DELETE",
        "/registry/r1",
        Pairs{},
        nullptr,
        nullptr,
        "Error deleting Registry through gRPC : ",
        "Delete Registry using REST API",
        "done",
        "UNAVAILABLE"},
       registry_missing},
      {{"registry get",
        [](const DezClient& c) { return registry_id(dez::registry_get(c, "r1")); },
        "/ai.v1.RegistryService/RegistryGet",
        {{"id", "r1"}},
        {{"id", "g"}},
        "gRPC result for get Registry information : Registry { ",
        "registry g",
        "GET",
        "/registry/r1",
        Pairs{},
        nullptr,
        {{"id", "r"}},
        "Error getting Registry information through gRPC : ",
        "Get Registry using REST API",
        "registry r",
        "UNAVAILABLE"},
       registry_missing},
      {{"registry list",
        [](const DezClient& c) { return page_ids(dez::registry_list(c, std::nullopt, std::nullopt)); },
        "/ai.v1.RegistryService/RegistryGetAll", json::object(), kTokenPage,
        "gRPC result for registry list : RegistryList { ", "page a b of 3", "GET", "/registry", Pairs{},
        nullptr, kTokenPage, "Error getting registry list through gRPC : ",
        "Get registry list using REST API", "page a b of 3", "UNAVAILABLE"},
       registry_missing},
      {{"me",
        [](const DezClient& c) {
          // Both fields go into the text, and both differ between the roads: alice of t-g comes
          // from gRPC and bob of t-r from REST, so a mixed answer would be noticed.
          return outcome(dez::me(c), [](const v1::Me& me) { return "me " + me.name + " of " + me.tenant; });
        },
        "/ai.v1.MeService/MeGet",
        json::object(),
        {{"name", "alice"}, {"tenant", "t-g"}},
        "gRPC result for get Me information : Me { ",
        "me alice of t-g",
        "GET",
        "/me",
        Pairs{},
        nullptr,
        {{"name", "bob"}, {"tenant", "t-r"}},
        "Error getting Me information through gRPC : ",
        "Get Me using REST API",
        "me bob of t-r",
        "UNAVAILABLE"},
       "Error getting me gRPC client : me gRPC client not set up (token required)"},
  };
}

// Each operation: its gRPC request and success event; after a refused call, its REST request and
// events; without gRPC clients, the REST refusal as the caller's error.
TEST_F(AccountOperationsTest, EachOperationOnEachRoad) {
  // Each case is run on its own because one call takes a single text for the missing client, and
  // that text changes from operation to operation.
  for (const Road& road : roads()) expect_every_road({road.operation}, road.client_missing);
}

// A new or renewed token that may have reached the platform is not asked for again over REST:
// a second token would be made, or the first renewal's value lost.
TEST_F(AccountOperationsTest, CreationsThatMayHaveReachedThePlatformAreNotResent) {
  // One client with gRPC is used for all three passes; the calls below capture it by reference, so
  // it has to outlive the loop.
  const DezClient c = client(true);
  // Wrapping each call as a function returning bool hides the different result types, Token and
  // Registry, and delays the call until its answer has been scripted.
  for (const auto& [method, call] : std::vector<std::pair<std::string, std::function<bool()>>>{
           {"/ai.v1.TokenService/TokenNew", [&] { return dez::token_create(c, kSpec).has_value(); }},
           {"/ai.v1.TokenService/TokenRenew", [&] { return dez::token_renew(c, "t1").has_value(); }},
           {"/ai.v1.RegistryService/RegistryNew",
            [&] { return dez::registry_add(c, kNewRegistry).has_value(); }}}) {
    SCOPED_TRACE(method);
    // The reset comes before the scripting, so every pass starts afresh and the check for REST
    // requests concerns this method alone. It is fatal because later checks mean nothing on a fake
    // in an unknown state.
    ASSERT_TRUE(fake_->reset());
    // UNAVAILABLE can arrive after the request was sent, so it does not prove that nothing was
    // created. Lists, reads and deletions do move on to REST after this status, but these three
    // calls may do so only after one such as UNIMPLEMENTED.
    script_grpc_status(method, "UNAVAILABLE");
    // The caller must see the failure, and the fake must have received no REST request; a success
    // here would mean that the call had been repeated somewhere.
    EXPECT_FALSE(call());
    EXPECT_TRUE(requests("rest").empty());
  }
}

// The token's value (status.value, a name the usual masking does not take for a secret) and a
// registry's password never reach the log, on either road, however the answer is read.
TEST_F(AccountOperationsTest, TokenValuesAndPasswordsStayOutOfTheLog) {
  // The version is a number here; a later script sends it as text to make reading fail.
  const json token = {{"id", "t1"}, {"status", {{"value", "tok_SECRET_value"}, {"version", 1}}}};
  // Looks for both secrets in every captured line and prints the offending one. An empty log would
  // pass as well, so the REST part separately proves that something was logged.
  const auto clean = [](const zembu::testing::CapturedLog& log) {
    for (const std::string& line : log.lines()) {
      EXPECT_EQ(line.find("tok_SECRET_value"), std::string::npos) << line;
      EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    }
  };
  {
    script_grpc("/ai.v1.TokenService/TokenRenew", {{"message", token}});
    // The answer repeats the password, so it could leak from the request as well as from the
    // response.
    script_grpc("/ai.v1.RegistryService/RegistryNew", {{"message", {{"id", "r"}, {"password", "hunter2"}}}});
    // Capturing begins before the calls, so their requests and answers are both covered.
    const auto log = debug_log();
    // The caller still receives the real value: masking applies to what is logged, not to the
    // returned token.
    EXPECT_EQ(dez::token_renew(client(true), "t1")->status->value, "tok_SECRET_value");
    EXPECT_TRUE(dez::registry_add(client(true), kNewRegistry));
    clean(log);
  }
  {
    // The second part repeats the check over REST, using clients without gRPC.
    script_rest("POST", "/token", {{"json", token}});
    // The token sits inside a list here, one level deeper than in the creation's answer, and must
    // be masked there too.
    script_rest("GET", "/token",
                {{"json", {{"items", json::array({token})}, {"metadata", kTokenPage["metadata"]}}}});
    script_rest("POST", "/registry", {{"json", {{"id", "r"}, {"password", "hunter2"}}}});
    // A body that does not read as a token: its text in the error is masked as well.
    script_rest("POST", "/token/t1/renew",
                {{"json", {{"status", {{"value", "tok_SECRET_value"}, {"version", "x"}}}}}});
    const auto log = debug_log();
    EXPECT_EQ(dez::token_create(client(false), kSpec)->status->value, "tok_SECRET_value");
    EXPECT_EQ(dez::token_list(client(false), 1, std::nullopt)->items.at(0).status->value, "tok_SECRET_value");
    EXPECT_TRUE(dez::registry_add(client(false), kNewRegistry));
    // The scripted version "x" is not a number, so the body cannot be read as a token and the call
    // ends in an error.
    auto refused = dez::token_renew(client(false), "t1");
    // Fatal, because the error may only be read when there is no value.
    ASSERT_FALSE(refused);
    // The error text is checked apart from the log, since it goes back to the caller and could
    // quote the body that failed to read.
    EXPECT_EQ(refused.error().text().find("tok_SECRET_value"), std::string::npos) << refused.error().text();
    clean(log);
    // Without this the search above could succeed merely because bodies were not logged at all. At
    // least one line must show that a response body passed through the log.
    bool body_logged = false;
    for (const std::string& line : log.lines())
      body_logged |= line.find("Response body read as text") != std::string::npos;
    EXPECT_TRUE(body_logged);
  }
}

// An id that would name the collection or its parent is refused before either road.
TEST_F(AccountOperationsTest, IdsThatAddressAnotherResourceAreRefusedBeforeGrpc) {
  // The client has gRPC set up, so the empty request lists below show a refusal made up front and
  // not a missing road.
  const DezClient c = client(true);
  // As the last path segment, an empty id or "." would address "/token/" itself, and ".." would
  // lead to its parent. Percent-encoding does not help with these, as it does for the slash in
  // "t/1", so they have to be refused.
  for (const char* id : {"", ".", ".."}) {
    SCOPED_TRACE(id);
    // These are the five operations that take an id. All five run before the first result is
    // checked, and each must fail for each id, even the update that changes nothing.
    for (const std::string& got :
         {outcome(dez::token_delete(c, id)), token_id(dez::token_renew(c, id)),
          outcome(dez::registry_delete(c, id)), outcome(dez::registry_update(c, id, {})),
          registry_id(dez::registry_get(c, id))})
      EXPECT_TRUE(got.starts_with("error: ")) << got;
  }
  // Checked once at the end, after all 15 calls: neither road may have seen a single request.
  EXPECT_TRUE(requests("grpc").empty());
  EXPECT_TRUE(requests("rest").empty());
}

}  // namespace
