// `zembu token`, `zembu me` and `zembu registry` run against the fake platform: what each sends on
// the gRPC road and, when that road is down, on the REST road; what it prints; what it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform.hpp"

namespace zembu::e2e {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test scripts the fake's answers first, runs the program, then reads back what the fake
// recorded, so a case checks both the printed text and the request behind it. An answer has to be
// in place before the run that needs it.
class AccountTest : public PlatformTest {
 protected:
  /// Later runs have no gRPC channel: every operation goes over REST.
  void without_grpc() { point_at(home_, *fake_, false); }

  /// A REST answer to `method` `path` whose query holds `query`.
  static void script_rest_query(std::string_view method, std::string_view path, const json& query,
                                const json& body) {
    // The query is part of the match, so several answers can share one method and path: the three
    // pages of `/token` differ in nothing else.
    script({{"kind", "rest"},
            {"match", {{"method", method}, {"path", path}, {"query", query}}},
            {"answer", {{"json", body}}}});
  }
};

/// Occurrences of `part` in `text`.
std::size_t count(const std::string& text, std::string_view part) {
  // `part` must not be empty: an empty one is found again at the same place and the loop would not
  // end. Matches do not overlap, since the search resumes past the whole of the last one: "aa"
  // counts once in "aaa".
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

/// `n` tokens named from `first`, as REST pages and gRPC lists carry them.
json tokens(int first, int n) {
  // Starts as an explicit array so that `n` = 0 gives `[]` and not null.
  json items = json::array();
  // `first` is included and `first + n` is not: `tokens(100, 100)` gives t100 to t199, which lets
  // pages follow on without a gap or a repeat.
  for (int i = first; i < first + n; ++i)
    items.push_back({{"id", "t" + std::to_string(i)}, {"spec", {{"name", "n"}}}});
  return items;
}
// `total` stays 250 whatever `items` holds; that is the true sum just for the three token pages.
// The parameter `count` hides the function of that name inside this body.
json page(const json& items, int current, int count) {
  return {{"items", items},
          {"metadata",
           {{"currentPage", current}, {"pageCount", count}, {"total", 250}, {"links", json::object()}}}};
}

// Serves as the gRPC message, as the REST answer and as the expected JSON output, so a change here
// moves all three. `kTokenDescription` spells out the same values and must be changed with it.
const json kToken = {{"createdAt", "2024-03-05T10:20:30Z"},
                     {"id", "tok-1"},
                     {"spec", {{"labelSelector", "team=ml"}, {"name", "n"}, {"role", "model_forge_read"}}},
                     {"status", {{"value", "tok_SECRET"}, {"version", 1}}},
                     {"updatedAt", "2024-03-05T10:20:30Z"}};
// Dates turn day first with a two-digit year, the role's name is shown as the number 2, and each
// nesting level pads its labels to its own longest one: "Created At:" at the top, "Label
// Selector:" under Spec, "Version:" under Status.
const std::string kTokenDescription =
    "\n"
    "Created At: 05-03-24 10:20:30\n"
    "Id:         tok-1\n"
    "Spec:\n"
    "  Label Selector: team=ml\n"
    "  Name:           n\n"
    "  Role:           2\n"
    "Status:\n"
    "  Value:   tok_SECRET\n"
    "  Version: 1\n"
    "Updated At: 05-03-24 10:20:30\n";

TEST_F(AccountTest, TokenCreateShowsTheNewValueOnceOnEitherRoad) {
  script_grpc("/ai.v1.TokenService/TokenNew", kToken);
  Output run = zembu({"token", "create", "n", "--role", "model_forge_read", "-l", "team=ml"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, kTokenDescription);
  // The whole request is compared, so an extra field fails the test too. Here the selector is
  // `label_selector`; the REST body below spells it `labelSelector`.
  EXPECT_EQ(
      requests("grpc")[0]["request"],
      json({{"token_spec", {{"label_selector", "team=ml"}, {"name", "n"}, {"role", "model_forge_read"}}}}));

  ASSERT_TRUE(fake_->reset());
  without_grpc();
  script_rest("POST", "/token", 200, kToken);
  run = zembu({"token", "create", "n", "--role", "model_forge_read", "-l", "team=ml", "-o", "json"});
  EXPECT_EQ(run.code, 0) << run.err;
  // Both sides are compared as parsed values, so the order of keys in the printed text does not
  // matter here.
  EXPECT_EQ(json::parse(run.out), kToken);
  const json rest = requests("rest");
  ASSERT_EQ(rest.size(), 1u);
  // The recorded body is a string, so this pins the exact bytes: key order and the lack of spaces
  // included.
  EXPECT_EQ(rest[0]["body"], R"({"labelSelector":"team=ml","name":"n","role":"model_forge_read"})");
  EXPECT_EQ(rest[0]["headers"]["content-type"], "application/json");
}

TEST_F(AccountTest, TokenRenewPostsWithoutBodyAndDeleteIsSilent) {
  without_grpc();
  script_rest("POST", "/token/tok-1/renew", 200, kToken);
  Output run = zembu({"token", "renew", "tok-1"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, kTokenDescription);
  const json rest = requests("rest");
  ASSERT_EQ(rest.size(), 1u);
  // An empty body goes with no content type at all; create, which does have a body, sends
  // `application/json`.
  EXPECT_EQ(rest[0]["body"], "");
  EXPECT_FALSE(rest[0]["headers"].contains("content-type")) << rest[0]["headers"].dump();

  ASSERT_TRUE(fake_->reset());
  // Brings back the gRPC channel that `without_grpc` took away. Without this the delete would go
  // straight to REST and the refusal scripted next would not be met.
  point_at(home_, *fake_);
  refuse_grpc("/ai.v1.TokenService/TokenDelete");
  script_rest("DELETE", "/token/tok-1", 204, nullptr);
  run = zembu({"token", "delete", "tok-1"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// 250 tokens over three pages: tables of 100, 100 and 50, each with its header; one YAML list.
TEST_F(AccountTest, TokenListPrintsTablesOfAHundredAndOneDocument) {
  for (const char* output : {"table", "yaml"}) {
    SCOPED_TRACE(output);
    ASSERT_TRUE(fake_->reset());
    refuse_grpc("/ai.v1.TokenService/TokenGetAll", "UNAVAILABLE", 3);
    // The pages hold t0 to t99, t100 to t199 and t200 to t249. REST queries are text, hence "1"
    // and not 1.
    script_rest_query("GET", "/token", {{"page", "1"}}, page(tokens(0, 100), 1, 3));
    script_rest_query("GET", "/token", {{"page", "2"}}, page(tokens(100, 100), 2, 3));
    script_rest_query("GET", "/token", {{"page", "3"}}, page(tokens(200, 50), 3, 3));
    const Output run = zembu({"token", "ls", "-o", output});
    EXPECT_EQ(run.code, 0) << run.err;
    if (std::string_view(output) == "table") {
      EXPECT_EQ(count(run.out, "CREATED_AT"), 3u);
      // Searching from 1 steps over the first header, which opens the output at offset 0. The line
      // counts below thus take one header and its rows each: 101 + 101 + 51 = 253 lines for 250
      // tokens and 3 headers.
      const auto second = run.out.find("CREATED_AT", 1), third = run.out.find("CREATED_AT", second + 1);
      EXPECT_EQ(count(run.out.substr(0, second), "\n"), 101u);
      EXPECT_EQ(count(run.out.substr(second, third - second), "\n"), 101u);
      EXPECT_EQ(count(run.out.substr(third), "\n"), 51u);
      EXPECT_NE(run.out.find("t249"), std::string::npos);
    } else {
      // The first item has no newline before it, so 250 items give 249 matches. The start of the
      // output is checked on its own next; there the name is quoted because YAML 1.1 readers may
      // take a bare n for a boolean.
      EXPECT_EQ(count(run.out, "\n- "), 249u);
      EXPECT_TRUE(run.out.starts_with("- id: t0\n  spec:\n    name: 'n'\n")) << run.out.substr(0, 80);
    }
    // The client asks for a page by number and leaves its length to the server.
    for (const json& request : requests("rest"))
      EXPECT_FALSE(request["query"].get<std::string>().contains("size"));
  }
}

TEST_F(AccountTest, MeDescribesTheCurrentUser) {
  script_grpc("/ai.v1.MeService/MeGet", {{"name", "alice"}, {"tenant", "acme"}, {"tokenKind", "app"}});
  const Output run = zembu({"me", "-o", "json"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, R"({"name":"alice","tenant":"acme","tokenKind":"app"})"
                     "\n");
}

// A command answered over gRPC goes nowhere else: should the channel fail behind the scenes (the
// runtime refused something), the operation would still succeed over REST, and only the log would
// tell.
TEST_F(AccountTest, AnAnswerOverGrpcTakesNoRestRoad) {
  script_grpc("/ai.v1.MeService/MeGet", {{"name", "alice"}});
  // `-vv` brings the log to standard error, where the road taken can be seen; the JSON on standard
  // output stays the same.
  const Output run = zembu({"-vv", "me", "-o", "json"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "{\"name\":\"alice\"}\n");
  EXPECT_NE(run.err.find("gRPC result for get Me information : "), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("using REST API"), std::string::npos) << run.err;
  EXPECT_EQ(requests("grpc").size(), 1u);
  EXPECT_TRUE(requests("rest").empty());
}

// The form in which a tenant ends the shared registry's URL: lower case with hyphens. The REST
// test below sends the same 32 digits in capitals without hyphens and expects this text.
const std::string kTenant = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// The items carry no kind: the "PRIVATE" and "Private" that the tests look for are added by the
// program.
json registries(int first, int n) {
  json items = json::array();
  for (int i = first; i < first + n; ++i)
    items.push_back({{"id", "r" + std::to_string(i)}, {"url", "reg" + std::to_string(i) + ".example"}});
  return items;
}

// The shared registry first, then the private ones: none, or 150 in two tables (the shared row and
// 99, then 51).
TEST_F(AccountTest, RegistryListPrintsTheSharedRegistryFirst) {
  script_grpc("/ai.v1.MeService/MeGet", {{"tenant", kTenant}});
  script_grpc("/ai.v1.RegistryService/RegistryGetAll", {{"items", json::array()}});
  Output run = zembu({"registry", "list"});
  EXPECT_EQ(run.code, 0) << run.err;
  // The shared row has no id, so its first column is blank: two spaces for the width of "ID" and
  // one between columns. KIND is as wide as "SHARED".
  EXPECT_EQ(run.out,
            "ID KIND   URL\n"
            "   SHARED registry.fake.invalid/" +
                kTenant + "\n");

  ASSERT_TRUE(fake_->reset());
  script_grpc("/ai.v1.MeService/MeGet", {{"tenant", kTenant}});
  // Matched by page number, so each page gets its own answer whichever request comes first. The
  // page is a number here, while the REST query carries it as text.
  script({{"kind", "grpc"},
          {"match", {{"method", "/ai.v1.RegistryService/RegistryGetAll"}, {"request", {{"page", 1}}}}},
          {"answer", {{"message", {{"items", registries(0, 100)}, {"metadata", {{"pageCount", 2}}}}}}}});
  script({{"kind", "grpc"},
          {"match", {{"method", "/ai.v1.RegistryService/RegistryGetAll"}, {"request", {{"page", 2}}}}},
          {"answer", {{"message", {{"items", registries(100, 50)}, {"metadata", {{"pageCount", 2}}}}}}}});
  run = zembu({"registry", "ls"});
  EXPECT_EQ(run.code, 0) << run.err;
  // Each table has its own widths.
  ASSERT_EQ(count(run.out, "ID  KIND    URL\n"), 1u) << run.out;
  // The first table's ids have at most three characters (r98) and the second's reach four (r149),
  // so this header has one space more after ID.
  ASSERT_EQ(count(run.out, "ID   KIND    URL\n"), 1u) << run.out;
  // Tables are cut by rows, not by the pages fetched. The shared row takes one of the first
  // hundred places, so page 1 gives 99 rows to the first table and its last one, r99, opens the
  // second, followed by the 50 of page 2.
  const auto second = run.out.find("ID ", 1);
  EXPECT_EQ(count(run.out.substr(0, second), "\n"), 101u);
  EXPECT_EQ(count(run.out.substr(0, second), "SHARED"), 1u);
  EXPECT_EQ(count(run.out.substr(0, second), "PRIVATE"), 99u);
  EXPECT_EQ(count(run.out.substr(second), "PRIVATE"), 51u);
  EXPECT_NE(run.out.find("r149 PRIVATE reg149.example\n"), std::string::npos);
}

// JSON: one array, the shared row first with its dates, url and kind; then the private rows. A
// tenant in capitals without hyphens is written hyphenated in lower case. Over REST as well.
TEST_F(AccountTest, RegistryListAsJsonOverRest) {
  without_grpc();
  script_rest("GET", "/me", 200, {{"tenant", "67E5504410B1426F9247BB680E5FE0C8"}});
  script_rest("GET", "/registry", 200, page(registries(0, 2), 1, 1));
  const Output run = zembu({"registry", "list", "-o", "json"});
  EXPECT_EQ(run.code, 0) << run.err;
  // A plain `json` sorts its keys and would lose the printed order that the test checks below.
  const nlohmann::ordered_json rows = nlohmann::ordered_json::parse(run.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["url"], "registry.fake.invalid/" + kTenant);
  EXPECT_EQ(rows[0]["kind"], "Shared");
  // Neither scripted answer holds a date, so both values come from the program itself.
  EXPECT_EQ(rows[0]["createdAt"], rows[0]["updatedAt"]);
  EXPECT_TRUE(rows[0]["createdAt"].get<std::string>().ends_with(" UTC")) << rows[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : rows[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"createdAt", "updatedAt", "url", "kind"}));
  // Searched in the raw text, because parsing would hide the spacing and would not show that
  // `kind` comes last.
  EXPECT_TRUE(run.out.find(R"({"id":"r0","url":"reg0.example","kind":"Private"})") != std::string::npos)
      << run.out;
  // The page and the user are asked for at the same time: find the page by its path.
  for (const auto& call : requests("rest")) {
    if (call["path"] == "/registry") {
      EXPECT_EQ(call["query"], "page=1");
    }
  }
}

// A tenant that is no UUID is an answer the client cannot read: an error of its own that names the
// route and the tenant, exit 1, over either road.
TEST_F(AccountTest, RegistryListFailsNamingATenantThatIsNoUuid) {
  for (const bool grpc : {true, false}) {
    SCOPED_TRACE(grpc ? "gRPC" : "REST");
    ASSERT_TRUE(fake_->reset());
    if (grpc) {
      point_at(home_, *fake_);
      script_grpc("/ai.v1.MeService/MeGet", {{"tenant", "acme"}});
      script({{"kind", "grpc"},
              {"match", {{"method", "/ai.v1.RegistryService/RegistryGetAll"}}},
              {"answer", {{"message", {{"items", json::array()}}}}},
              {"times", 0}});
    } else {
      without_grpc();
      script_rest("GET", "/me", 200, {{"tenant", "acme"}});
      script({{"kind", "rest"},
              {"match", {{"method", "GET"}, {"path", "/registry"}}},
              {"answer", {{"status", 200}, {"json", page(json::array(), 1, 1)}}},
              {"times", 0}});
    }
    const Output run = zembu({"registry", "list"});
    EXPECT_EQ(run.code, 1) << run.err;
    // The listing's own answer is valid, yet not even a table header is printed: the unreadable
    // tenant fails the command before it writes output.
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("deserialize error: the tenant in the platform's answer to /me is not a "
                                   "UUID: \"acme\"\n"));
    EXPECT_THAT(run.err, Not(HasSubstr("Unexpected error")));
    EXPECT_THAT(run.err, HasSubstr("> zembu debug "));
  }
  ASSERT_TRUE(fake_->reset());
}

TEST_F(AccountTest, RegistryAddGetUpdateDelete) {
  refuse_grpc("/ai.v1.RegistryService/RegistryNew", "UNIMPLEMENTED");
  script_rest("POST", "/registry", 200,
              {{"createdAt", "2024-03-05T10:20:30Z"},
               {"id", "r1"},
               {"password", "hunter2"},
               {"url", "reg.example"},
               {"username", "robot"}});
  // The blanks and the newline around the password on standard input are dropped: "  hunter2\n" is
  // sent as "hunter2" in the body checked below.
  Output run =
      zembu({"registry", "add", "reg.example", "-u", "robot", "--password-from-stdin"}, "  hunter2\n");
  EXPECT_EQ(run.code, 0) << run.err;
  // A description shows fields the answer lacks: the missing update date as the epoch, the missing
  // user as blank. The password, though in the answer, is not shown.
  EXPECT_EQ(run.out,
            "\n"
            "Created At: 05-03-24 10:20:30\n"
            "Id:         r1\n"
            "Updated At: 01-01-70 00:00:00\n"
            "Url:        reg.example\n"
            "User:       \n"
            "Username:   robot\n"
            "Kind:       PRIVATE\n");
  EXPECT_EQ(requests("rest")[0]["body"], R"({"password":"hunter2","url":"reg.example","username":"robot"})");

  ASSERT_TRUE(fake_->reset());
  script_grpc("/ai.v1.RegistryService/RegistryGet",
              {{"id", "r1"}, {"password", "hunter2"}, {"url", "reg.example"}});
  run = zembu({"registry", "get", "r1", "-o", "json"});
  // Unlike the description, JSON leaves out the fields the answer lacks and does show the
  // password. YAML below leaves out absent fields in the same way.
  EXPECT_EQ(run.out, R"({"id":"r1","password":"hunter2","url":"reg.example","kind":"Private"})"
                     "\n");
  script_grpc("/ai.v1.RegistryService/RegistryGet", {{"id", "r1"}});
  run = zembu({"registry", "get", "r1", "-o", "yaml"});
  EXPECT_EQ(run.out, "id: r1\nkind: Private\n");

  // Values given on the command line go as given, empty ones included; no prompt is shown.
  ASSERT_TRUE(fake_->reset());
  script_grpc("/ai.v1.RegistryService/RegistryUpdate", json::object());
  run = zembu({"registry", "update", "r1", "--url", "new.example", "-u", "", "-p", ""});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  // An empty value given as an option is sent as an empty string, whereas an empty answer at the
  // prompt leaves the field out of the request. The two must stay distinct: one sets the field,
  // the other keeps its current value.
  EXPECT_EQ(requests("grpc")[0]["request"],
            json({{"id", "r1"},
                  {"registry_update", {{"password", ""}, {"url", "new.example"}, {"username", ""}}}}));

  ASSERT_TRUE(fake_->reset());
  refuse_grpc("/ai.v1.RegistryService/RegistryDelete");
  // A body in the answer to a delete is ignored: the run still succeeds and prints nothing.
  script_rest("DELETE", "/registry/r1", 200, {{"anything", 1}});
  run = zembu({"registry", "delete", "r1"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");
}

// Refusals found before anything is sent: the parser's (on standard output, exit 1), an id that
// names no registry or token, and a prompt without a terminal.
TEST_F(AccountTest, BadInputIsRefusedBeforeAnyRequest) {
  // Formats depend on the command: `table` is refused for one registry, `description` for a list.
  // Names are case sensitive, so `JSON` fails where `json` works, and `-u` with `--username` is
  // one option given twice.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"registry", "add", "reg.example", "-o", "table"},
           {"registry", "get", "r1", "-o", "table"},
           {"registry", "list", "-o", "description"},
           {"registry", "get", "r1", "-o", "JSON"},
           {"token", "create", "n", "--role", "administrator"},
           {"token", "create", "n", "--role", "read", "-l", "team"},
           {"registry", "add", "reg.example", "--url", "x"},
           {"registry", "update", "r1", "-u", "a", "--username", "b"},
       }) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Output run = zembu(args);
    EXPECT_EQ(run.code, 1);
    // The stream tells the two kinds of refusal apart: the parser writes to standard output and
    // leaves standard error empty, while the cases of the next loop leave standard output empty.
    EXPECT_FALSE(run.out.empty());
    EXPECT_EQ(run.err, "");
  }
  // As the last part of a REST path, "." and ".." are dot segments that would lead to another
  // route, and an empty id would leave the collection's path. The update with an empty id gives
  // both user and password so that no prompt can be the cause of the refusal.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"registry", "get", ".."},
           {"registry", "delete", "."},
           {"registry", "update", "", "-u", "a", "-p", "b"},
           {"token", "delete", ""},
           {"token", "renew", ".."},
           // No terminal to ask on.
           {"registry", "add", "reg.example"},
           {"registry", "update", "r1"},
       }) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Output run = zembu(args);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_NE(zembu({"registry", "update", "r1"}).err.find("Invalid user input"), std::string::npos);
  // Checked once after all the runs, so a single request sent by any of them fails the test.
  EXPECT_TRUE(requests("grpc").empty());
  EXPECT_TRUE(requests("rest").empty());
}

// With -vv the operations' own events reach standard error, in order; neither a token's value nor a
// registry password does.
TEST_F(AccountTest, VerboseRunsLogTheEventsAndNoSecret) {
  refuse_grpc("/ai.v1.TokenService/TokenRenew", "UNIMPLEMENTED");
  script_rest("POST", "/token/tok-1/renew", 200, kToken);
  Output run = zembu({"-vv", "token", "renew", "tok-1"});
  EXPECT_EQ(run.code, 0) << run.err;
  const auto failure = run.err.find("Error renewing token through gRPC : ");
  const auto rest = run.err.find("Renew token using REST API");
  EXPECT_NE(failure, std::string::npos) << run.err;
  EXPECT_LT(failure, rest);
  EXPECT_NE(run.err.find("Response body read as text"), std::string::npos) << run.err;
  // The answer holds the value, and the line just checked shows that its body was read; the log
  // may report the reading but not the content.
  EXPECT_EQ(run.err.find("tok_SECRET"), std::string::npos) << run.err;

  ASSERT_TRUE(fake_->reset());
  // The password is both in the arguments and in this answer, so the check at the end covers the
  // logging of the request and of the result.
  script_grpc("/ai.v1.RegistryService/RegistryNew", {{"id", "r1"}, {"password", "hunter2"}});
  run = zembu({"-vv", "registry", "add", "reg.example", "-u", "robot", "-p", "hunter2", "-o", "json"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("gRPC result for get Registry creation : Registry { "), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("hunter2"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace zembu::e2e
