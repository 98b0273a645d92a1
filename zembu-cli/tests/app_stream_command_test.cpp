// The app list, delete and logs handlers against the fake platform: a record and the platform's
// scripted answers in; the requests it saw, the exact standard output and error, and the error out.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <descriptor/ansi.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>
#include <zembu/command/app/app.hpp>

#include "command_fixture.hpp"

namespace zembu::command::app {
namespace {

using nlohmann::json;
using utils::ui::printer::Printer;
using zembu::testing::CaptureFd;
using zembu::testing::grpc_script;
using zembu::testing::rest_script;
using zembu::testing::zembu_file;
namespace styles = utils::ui::printer::styles;
using Case = zembu::testing::CommandCase;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Handlers are reached in two ways here. Table rows wrap a record with running() and leave the
// client to expect, while run_rest makes a REST client itself and returns the outcome for the test
// to compare. Tests that use run_rest script the platform's answers before the call and look at
// the recorded requests after it.
class AppStream : public zembu::testing::CommandTest {
 protected:
  /// The decoded query pairs of every REST request, in order.
  static std::vector<Pairs> rest_queries() {
    // Pairs is a vector and not a map, so a comparison also pins the order of the query parameters
    // and would notice a repeated key.
    std::vector<Pairs> out;
    for (const json& r : requests("rest")) out.push_back(r["query_pairs"].get<Pairs>());
    return out;
  }
  /// Runs the handler of `record` on a REST client with standard output and error captured.
  template <class Record>
  static zembu::testing::Outcome run_rest(const Record& record) {
    config::Context context = config::Context::fresh(zembu_file("context.json"));
    dispatch::Env env{context};
    const Client c = client(false);
    // The lambda holds the locals above by reference. That is enough because the handler has
    // returned before outcome_of does.
    return zembu::testing::outcome_of([&] { return run(record, env, c); });
  }
};

// As standard error gets it with colour off.
const std::string kPartners = descriptor::strip_ansi(
    Printer::render_markdown(
        "# NEW\n\nServe Box now offers you a catalog of ready-to-use models provided by Norvalis's ecosystem "
        "of partners to accelerate deployment of your services.\n\nPlease note those models are subject to "
        "partners' specific terms and conditions you will need to approve before usage.\n",
        styles::info_banner),
    descriptor::Keep::LineFeed);
// Rows of the list table pass this to expect an empty standard error. A list row that leaves it
// out gets the banner, even when the command itself fails.
const config::Features kNoPartners{.app_partners_banner = false};

// Turns a record into the handler that a table row holds. The record is taken by value, so one
// record such as one_page can serve several rows, and the overload of run is chosen by its type.
template <class Record>
zembu::testing::Handler running(Record record) {
  // The closure is not mutable, so run sees the record as const.
  return [record = std::move(record)](dispatch::Env& env, const Client& client) {
    return run(record, env, client);
  };
}

// Scripts an answer for one gRPC method without tying it to the contents of the request. What was
// really sent is checked by the row's list of expected requests.
json app_method(std::string_view name, json answer) {
  return grpc_script("/ai.v1.AppService/" + std::string(name), std::move(answer));
}
// Ties the answer to a request as well. The match is partial: a script for {"page": 1} also
// answers a request that carries "order": "desc", as the three-page rows show.
json app_method_with(std::string_view name, json request, json answer) {
  json script = app_method(name, std::move(answer));
  script["match"]["request"] = std::move(request);
  return script;
}
// A gRPC status in place of a message. Rows that use it also script a REST answer, because the
// client repeats the refused call over REST, and it is the REST answer that decides the result: a
// 403 there becomes the error, whatever the gRPC code was.
json refused(std::string_view code, std::string_view message) {
  return {{"status", {{"code", code}, {"message", message}}}};
}

/// The ids a-<first> ... a-<first + count - 1>, three digits each.
std::vector<std::string> ids(int first, int count) {
  // The range is half open: ids(120, 90) runs from a-120 to a-209, so the next page starts at 210
  // without a gap or a repeat.
  std::vector<std::string> out;
  for (int i = first; i < first + count; ++i) out.push_back(fmt::format("a-{:03}", i));
  return out;
}

/// An AppGetAll answer of the apps `page_ids`, page `page` of `pages`, with `next` as next link.
json page_of(const std::vector<std::string>& page_ids, int page, int pages, const char* next = nullptr) {
  // Made an array explicitly, so a page without apps carries [] and not null. The links below are
  // made an object for the same reason.
  json items = json::array();
  for (const auto& id : page_ids) items.push_back({{"id", id}});
  json links = json::object();
  if (next) links["next"] = next;
  return {
      {"message",
       {{"items", items}, {"metadata", {{"current_page", page}, {"page_count", pages}, {"links", links}}}}}};
}

// id_table({"a-1"}) is "ID\na-1\n". With no ids it would still give the heading, which is why rows
// for an empty list expect "" and not an empty table.
std::string id_table(const std::vector<std::string>& page_ids) {
  std::string out = "ID";
  for (const auto& id : page_ids) out += "\n" + id;
  return out + "\n";
}

// The expected side of a call: the whole request as the fake records it, defaults included, unlike
// the partial match used when scripting.
json list_request(json request) {
  return {{"grpc", "AppGetAll"}, {"request", std::move(request)}};
}

// ------------------------------------------------------------------------------------------------
// list

opts::app::AppList list_of(std::optional<opts::utils::OutputList> output = std::nullopt) {
  // Only the id column is asked for, which keeps the expected tables to one column. Without an
  // output the list is shown as tables.
  return {.output = {.output = output, .fields = {"id"}}};
}

// With neither an index nor a size the command starts at page 1 and goes on to the last page
// announced. Once either is given it sends one request and stops there, even if the platform says
// there are 5 or 9 pages.
TEST_F(AppStream, ListPrintsOnePageOrEveryPage) {
  const auto all = ids(0, 230);
  std::string array = "[";
  // The comma is added once the text is longer than the opening bracket, so there is none before
  // the first object. Braces are doubled because fmt reads single ones as placeholders.
  for (const auto& id : all) array += (array.size() > 1 ? "," : "") + fmt::format(R"({{"id":"{}"}})", id);
  array += "]\n";
  // The pages hold 120, 90 and 20 apps, so the table borders at 100 and 200 fall inside the first
  // and second page. Printing one table per page would therefore not pass.
  const std::vector<json> three_pages = {
      app_method_with("AppGetAll", {{"page", 1}}, page_of(ids(0, 120), 1, 3)),
      app_method_with("AppGetAll", {{"page", 2}}, page_of(ids(120, 90), 2, 3)),
      app_method_with("AppGetAll", {{"page", 3}}, page_of(ids(210, 20), 3, 3))};
  // The records set no order, so "desc" is the default being sent. Several braced objects make a
  // JSON array; for a single request the rows spell out json::array, since compilers differ on
  // whether braces around one json value wrap it or copy it.
  const json three_requests = {list_request({{"page", 1}, {"order", "desc"}}),
                               list_request({{"page", 2}, {"order", "desc"}}),
                               list_request({{"page", 3}, {"order", "desc"}})};
  // An index without a size: the request carries the page and no size key.
  auto one_page = list_of();
  one_page.page.page_index = 2;
  // A size without an index: no page key is sent. The states go out as status_state, and the
  // selector's two halves are joined to "env=prod".
  auto filtered = list_of();
  filtered.page.page_size = 10;
  filtered.states = std::vector<std::string>{"RUNNING", "STOPPED"};
  filtered.label_selector = opts::utils::NameValue{"env", "prod"};
  filtered.sort.order = "asc";

  // Each row gives a name, the handler, the scripted answers, the expected requests in order,
  // standard output, standard error, the error text and the features. Trailing values may be left
  // out.
  const std::vector<Case> cases = {
      // Tables of 100 whatever the pages' sizes, each with its heading; the banner on stderr only.
      {"230 apps as tables", running(list_of()), three_pages, three_requests,
       id_table(ids(0, 100)) + id_table(ids(100, 100)) + id_table(ids(200, 30)), kPartners},
      {"230 apps as one JSON array", running(list_of(opts::utils::OutputList::Json)), three_pages,
       three_requests, array, "", "", kNoPartners},
      {"no app at all",
       running(list_of()),
       {app_method("AppGetAll", page_of({}, 1, 1))},
       json::array({list_request({{"page", 1}, {"order", "desc"}})}),
       "",
       "",
       "",
       kNoPartners},
      {"page 2 alone, no size",
       running(one_page),
       {app_method("AppGetAll", page_of({"a-1"}, 2, 5))},
       json::array({list_request({{"page", 2}, {"order", "desc"}})}),
       id_table({"a-1"}),
       "",
       "",
       kNoPartners},
      {"an empty page prints nothing",
       running(one_page),
       {app_method("AppGetAll", page_of({}, 2, 1))},
       json::array({list_request({{"page", 2}, {"order", "desc"}})}),
       "",
       "",
       "",
       kNoPartners},
      {"size, states, order and selector",
       running(filtered),
       {app_method("AppGetAll", page_of({"a-1"}, 1, 9))},
       json::array({list_request({{"size", 10},
                                  {"order", "asc"},
                                  {"status_state", {"RUNNING", "STOPPED"}},
                                  {"label_selector", "env=prod"}})}),
       id_table({"a-1"}),
       "",
       "",
       kNoPartners},
      // The one page that was asked for cannot be had: that is the command's error, not an empty list.
      {"the one page fails",
       running(one_page),
       {app_method("AppGetAll", refused("PERMISSION_DENIED", "denied")),
        rest_script("GET", "/app", {{"status", 403}, {"json", {{"message", "denied"}}}})},
       json::array(
           {list_request({{"page", 2}, {"order", "desc"}}), {{"rest", "GET /app"}, {"json", nullptr}}}),
       "",
       kPartners,
       "Model Forge error: request error: 403: denied"},
  };
  for (const Case& c : cases) expect(c);
}

// ------------------------------------------------------------------------------------------------
// delete

/// A success line as the printer writes it on standard output with colour off.
std::string success(std::string_view text) {
  // Rows chain these lines in the order of the ids, so the expected output also pins the order in
  // which the apps are handled.
  return fmt::format("{}\n", text);
}

// Success is an empty message. The match is on the id alone; the force flag is checked through
// delete_request.
json deleted(std::string_view id) {
  return app_method_with("AppDelete", {{"id", id}}, {{"message", json::object()}});
}
// force is true in each expected deletion, also when the record does not set it. The record's own
// flag decides whether the app is read first and possibly asked about, not what the platform is
// told.
json delete_request(std::string_view id) {
  return {{"grpc", "AppDelete"}, {"request", {{"id", id}, {"force", true}}}};
}
// A null status leaves the key out of the app altogether, which gives the answer for an app that
// has no status.
json got(std::string_view id, json status) {
  json app = {{"id", id}};
  if (!status.is_null()) app["status"] = std::move(status);
  return app_method_with("AppGet", {{"id", id}}, {{"message", app}});
}
json get_request(std::string_view id) {
  return {{"grpc", "AppGet"}, {"request", {{"id", id}}}};
}

// A failure concerns one app: its reason goes to standard error, the next id is still tried, and
// the closing error carries the count, 2 for r1 and n1. An app that is already gone counts as a
// success, and if the read finds that out, as for g1, no deletion is sent. With no ids the command
// prints nothing and succeeds.
TEST_F(AppStream, DeleteReportsEveryApp) {
  // Serves both the read and the deletion. The 404 from REST is what turns into "already deleted";
  // any message in it is not shown.
  const json not_found = {{"status", 404}, {"json", {{"message", "no such app"}}}};
  const std::vector<Case> cases = {
      // --force reads nothing: both are deleted even if they run, and the platform is told to force.
      {"forced, no reads",
       running(opts::app::AppDelete{.id = {"a1", "b2"}, .force = true}),
       {deleted("a1"), deleted("b2")},
       json{delete_request("a1"), delete_request("b2")},
       success("a1 app deleted !") + success("b2 app deleted !")},
      {"a stopped app is deleted without a question",
       running(opts::app::AppDelete{.id = {"s1"}}),
       {got("s1", {{"state", "STOPPED"}}), deleted("s1")},
       json{get_request("s1"), delete_request("s1")},
       success("s1 app deleted !")},
      // No terminal to ask on: the question fails, that app stays, and the next one goes on. An app
      // read without a status is asked about too, never deleted silently.
      {"running and status-less apps are asked about",
       running(opts::app::AppDelete{.id = {"r1", "n1", "s1"}}),
       {got("r1", {{"state", "RUNNING"}}), got("n1", nullptr), got("s1", {{"state", "STOPPED"}}),
        deleted("s1")},
       json{get_request("r1"), get_request("n1"), get_request("s1"), delete_request("s1")},
       success("s1 app deleted !"),
       "r1 app was not deleted : Dialogue error: IO error: not a terminal\n"
       "n1 app was not deleted : Dialogue error: IO error: not a terminal\n",
       "2 app(s) were not successfully deleted !"},
      {"gone at the read or at the deletion",
       running(opts::app::AppDelete{.id = {"g1", "g2"}, .force = false}),
       {app_method("AppGet", refused("NOT_FOUND", "gone")), rest_script("GET", "/app/g1", not_found),
        got("g2", {{"state", "STOPPED"}}), app_method("AppDelete", refused("NOT_FOUND", "gone")),
        rest_script("DELETE", "/app/g2", not_found)},
       json{get_request("g1"),
            {{"rest", "GET /app/g1"}, {"json", nullptr}},
            get_request("g2"),
            delete_request("g2"),
            {{"rest", "DELETE /app/g2"}, {"json", nullptr}}},
       success("g1 app already deleted !") + success("g2 app already deleted !")},
      {"one failure among three",
       running(opts::app::AppDelete{.id = {"a", "b", "c"}, .force = true}),
       {deleted("a"), app_method("AppDelete", refused("INTERNAL", "boom")),
        rest_script("DELETE", "/app/b", {{"status", 500}, {"json", {{"message", "boom"}}}}), deleted("c")},
       json{delete_request("a"),
            delete_request("b"),
            {{"rest", "DELETE /app/b"}, {"json", nullptr}},
            delete_request("c")},
       success("a app deleted !") + success("c app deleted !"),
       "b app was not deleted : Model Forge error: request error: 500: boom\n",
       "1 app(s) were not successfully deleted !"},
      {"nothing to delete", running(opts::app::AppDelete{}), {}, nullptr, ""},
  };
  for (const Case& c : cases) expect(c);
}

// An id that names no app but the collection is refused before anything is sent or deleted.
TEST_F(AppStream, DeleteRefusesPathLikeIdsBeforeAnyRequest) {
  // A good id stands before the bad one on purpose. If ids were checked one at a time, a1 would be
  // deleted before the refusal; no answer is scripted and no success line is expected, so all ids
  // must be checked first.
  for (const char* bad : {"", ".", ".."}) {
    expect({"path-like id",
            running(opts::app::AppDelete{.id = {"a1", bad}, .force = true}),
            {},
            nullptr,
            "",
            "",
            fmt::format("Model Forge error: Invalid path segment \"{}\": an id or a name in a URL must not "
                        "be empty, \".\" or \"..\"",
                        bad)});
  }
}

// The label decides alone what is deleted: a1 and b2 are dropped with a notice and only m-1 goes.
// A selector that matches nothing is a success without output. All rows force, so no app is read
// between the lookup and the deletions.
TEST_F(AppStream, DeleteByLabelTakesTheFirstPageOfItsLookup) {
  // One page of at most 100 is asked for, which is the most that a deletion by label can cover in
  // one run.
  const json lookup =
      list_request({{"page", 1}, {"size", 100}, {"order", "desc"}, {"label_selector", "team=a"}});
  const opts::utils::NameValue team{"team", "a"};
  const std::vector<Case> cases = {
      {"ids given beside are ignored",
       running(opts::app::AppDelete{.id = {"a1", "b2"}, .force = true, .label_selector = team}),
       {app_method("AppGetAll", page_of({"m-1"}, 1, 1)), deleted("m-1")},
       json{lookup, delete_request("m-1")},
       success("m-1 app deleted !"),
       "Ignoring id [\"a1\", \"b2\"] as you pass label selector\n"},
      {"no match",
       running(opts::app::AppDelete{.force = true, .label_selector = team}),
       {app_method("AppGetAll", page_of({}, 1, 1))},
       json::array({lookup}),
       ""},
      // Without its lookup the command does not know what to delete: that is its error.
      {"the lookup fails",
       running(opts::app::AppDelete{.force = true, .label_selector = team}),
       {app_method("AppGetAll", refused("INTERNAL", "down")),
        rest_script("GET", "/app", {{"status", 503}, {"json", {{"message", "down"}}}})},
       json{lookup, {{"rest", "GET /app"}, {"json", nullptr}}},
       "",
       "",
       "Model Forge error: request error: 503: down"},
  };
  for (const Case& c : cases) expect(c);
}

// A selector that matches more than a page of 100: a warning, then the first 100 deleted (over REST,
// which the gRPC road's pace of five calls a second would slow down to twenty seconds).
TEST_F(AppStream, DeleteByLabelOverAHundredDeletesTheFirstHundred) {
  // The platform's items, the expected queries and the expected output are built in one loop, so
  // they share the same ids in the same order.
  json items = json::array();
  // The lookup comes first, followed by one query for each deletion: 101 requests in all. The
  // pairs must stand in the order in which they are sent.
  std::vector<Pairs> queries = {{{"labelSelector", "team=a"}, {"page", "1"}, {"size", "100"}}};
  std::string out;
  for (const auto& id : ids(0, 100)) {
    items.push_back({{"id", id}});
    // A 204 has no body, and the deletion still has to count as a success.
    script(rest_script("DELETE", "/app/" + id, {{"status", 204}}));
    queries.push_back({{"force", "true"}});
    out += success(id + " app deleted !");
  }
  // Scripted last but asked for first, so answers are found by method and path and not by the
  // order of scripting. REST metadata uses camel case names, unlike the gRPC answer of page_of.
  // The second page announced here must not be fetched.
  script(rest_script(
      "GET", "/app",
      {{"json",
        {{"items", items},
         {"metadata",
          {{"currentPage", 1}, {"pageCount", 2}, {"total", 150}, {"links", {{"next", "/app?page=2"}}}}}}}}));
  EXPECT_EQ(
      run_rest(opts::app::AppDelete{.force = true, .label_selector = opts::utils::NameValue{"team", "a"}}),
      (zembu::testing::Outcome{out, "Label return more than 100 values will only delete first 100\n", ""}));
  // Comparing the whole list shows that nothing was asked beyond the lookup and the hundred
  // deletions.
  EXPECT_EQ(rest_queries(), queries);
}

// ------------------------------------------------------------------------------------------------
// logs

// Which origin and which times reach the platform, from each form the options take.
TEST_F(AppStream, LogsAskForWhatTheOptionsSay) {
  using opts::app::AppLogs;
  using From = opts::app::AppLogsFrom;
  // The replica is sent even when empty. Naming one implies "app" as the origin unless the record
  // chooses an origin itself. Times are turned into UTC: 23:20:00.5 at +02:00 becomes
  // 21:20:00.500+00:00, and a fraction is written only when there is one.
  const struct {
    const char* name;
    AppLogs record;
    Pairs query;
  } cases[] = {
      {"nothing chosen", {.id = "a1"}, {{"replica", ""}}},
      {"a replica is the app's own", {.id = "a1", .replica = "r1"}, {{"replica", "r1"}, {"from", "app"}}},
      {"the platform's side", {.id = "a1", .from = From::Qel}, {{"replica", ""}, {"from", "qel"}}},
      {"a replica from the platform's side",
       {.id = "a1", .replica = "r1", .from = From::Qel},
       {{"replica", "r1"}, {"from", "qel"}}},
      {"tail, no timestamp, Unix seconds",
       {.id = "a1", .tail = 10, .since = "1710451200", .no_timestamp = true},
       {{"replica", ""}, {"no-timestamp", "true"}, {"tail", "10"}, {"since", "2024-03-14T21:20:00+00:00"}}},
      {"an offset and a fraction",
       {.id = "a1", .since = "2024-03-14T23:20:00.5+02:00"},
       {{"replica", ""}, {"since", "2024-03-14T21:20:00.500+00:00"}}},
      {"before the epoch",
       {.id = "a1", .since = "-1"},
       {{"replica", ""}, {"since", "1969-12-31T23:59:59+00:00"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row expects exactly one recorded query, so it has to start from a fake that holds no
    // requests or answers of the row before.
    ASSERT_TRUE(fake_->reset());
    script(rest_script("GET", "/app/a1/log", {{"body", "line\n"}}));
    EXPECT_EQ(run_rest(c.record), (zembu::testing::Outcome{"line\n", "", ""}));
    EXPECT_EQ(rest_queries(), std::vector<Pairs>{c.query});
    // Asked within each turn, before the next reset, so that a complaint is reported under the
    // name of its row.
    EXPECT_EQ(fake_->problems(), "");
  }
}

// The reader's error comes out as it is, without the prefix that errors from the platform carry.
TEST_F(AppStream, LogsRefuseAnUnreadableSinceBeforeAnyRequest) {
  EXPECT_EQ(run_rest(opts::app::AppLogs{.id = "a1", .since = "yesterday"}),
            (zembu::testing::Outcome{"", "", "failed to parse date from input yesterday"}));
  EXPECT_EQ(requests(""), json::array());
}

// Here a 404 is an error, unlike in delete, where a missing app is the wanted end. The body's
// message goes into the error text and nothing of it reaches standard output.
TEST_F(AppStream, LogsEndWithThePlatformsError) {
  script(rest_script("GET", "/app/a1/log", {{"status", 404}, {"json", {{"message", "no such app"}}}}));
  EXPECT_EQ(run_rest(opts::app::AppLogs{.id = "a1"}),
            (zembu::testing::Outcome{"", "", "Model Forge error: request error: 404: no such app"}));
}

// A log sent in pieces is on standard output piece by piece, each before the next has come.
TEST_F(AppStream, LogsAreShownAsTheyArrive) {
  using namespace std::chrono_literals;
  // The 400 ms between pieces give the reader below time to empty the pipe, so that each read
  // returns a single piece.
  script(rest_script("GET", "/app/a1/log",
                     {{"chunks", {"one\n", "two\n", "three\n"}}, {"chunk_delay_ms", 400}}));
  // run_rest gives the output back only after the handler has ended, so this test reads standard
  // output through a pipe of its own while the handler is still running.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // Text still in the stdio buffer would otherwise be flushed into the pipe later and be taken for
  // the handler's first piece.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(pipe_fds[1], STDOUT_FILENO);
  // Standard output is now the only writer left. With this descriptor still open, the read loop
  // would never see the end of the pipe and the test would hang.
  close(pipe_fds[1]);

  // Atomic because the handler's thread sets it while this one reads it. The result below needs no
  // such care, as it is read only after the join.
  std::atomic<bool> done = false;
  dispatch::Result result;
  std::thread handler([&] {
    config::Context context = config::Context::fresh(zembu_file("context.json"));
    dispatch::Env env{context};
    result = run(opts::app::AppLogs{.id = "a1"}, env, client(false));
    // Must come before standard output is restored, or buffered text would miss the pipe.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);  // closes the pipe's last writer
    done = true;
  });
  std::vector<std::pair<std::string, bool>> seen;  // each piece read, and whether the copy had ended
  char buffer[256];
  // Ends when read returns 0, once the last writer is closed. The buffer is larger than any piece,
  // and the length is passed along because read adds no terminator.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    seen.emplace_back(std::string(buffer, n), done.load());
  // Joined only after the pipe is drained. From here on the result may be read, and standard
  // output is the real one again, so a failure message can be seen.
  handler.join();
  close(pipe_fds[0]);
  close(saved);
  ASSERT_TRUE(result) << result.error().text();
  // Output held back to the end would arrive as one joined piece with the three lines in it, and
  // the comparison would fail.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"one\n", false}, {"two\n", false}, {"three\n", false}}));
}

// Followed logs go over the WebSocket with the same values, and on across a dropped connection
// without repeating a line.
TEST_F(AppStream, FollowedLogsGoOnAcrossADroppedConnection) {
  // The first connection is matched by its tail of 5 and breaks after two lines. The order to go
  // on comes from that break, not from an end the platform announced.
  script({{"kind", "ws"},
          {"match", {{"path", "/app/a1/log"}, {"query", {{"tail", "5"}}}}},
          {"answer", {{"frames", {{{"text", "one\n"}}, {{"text", "two\n"}}}}, {"end", "drop"}}}});
  // The new connection asks for a tail of 0, no past lines, which keeps "one" and "two" from being
  // shown again. Its regular close ends the command.
  script({{"kind", "ws"},
          {"match", {{"path", "/app/a1/log"}, {"query", {{"tail", "0"}}}}},
          {"answer", {{"frames", {{{"text", "three\n"}}}}, {"end", "close"}}}});
  EXPECT_EQ(run_rest(opts::app::AppLogs{
                .id = "a1", .follow = true, .replica = "r1", .tail = 5, .since = "1710451200"}),
            (zembu::testing::Outcome{"one\ntwo\nthree\n", "", ""}));
  const json seen = requests("ws");
  // Asserted and not just expected, since the two entries are indexed next.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["query_pairs"], json(Pairs{{"follow", "true"},
                                               {"replica", "r1"},
                                               {"from", "app"},
                                               {"tail", "5"},
                                               {"since", "2024-03-14T21:20:00+00:00"}}));
  // The replaced tail moves to the end of the query, while the other values are repeated
  // unchanged.
  EXPECT_EQ(seen[1]["query_pairs"], json(Pairs{{"follow", "true"},
                                               {"replica", "r1"},
                                               {"from", "app"},
                                               {"since", "2024-03-14T21:20:00+00:00"},
                                               {"tail", "0"}}));
}

// A reader that goes away (`zembu app logs a1 | head -1`) has had what it wanted: the command ends
// quietly, and the program is not killed by the signal.
TEST_F(AppStream, LogsIntoAClosedPipeEndQuietly) {
  // Followed logs come over the WebSocket and the others over REST. Both have to treat the failed
  // write in the same way.
  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "followed" : "copied");
    ASSERT_TRUE(fake_->reset());
    if (follow)
      script({{"kind", "ws"},
              {"match", {{"path", "/app/a1/log"}}},
              {"answer", {{"frames", {{{"text", "x\n"}}}}}}});
    else
      script(rest_script("GET", "/app/a1/log", {{"body", "line\n"}}));
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // With the reading end closed before the handler starts, its very first write already meets a
    // broken pipe, so no timing is involved.
    close(pipe_fds[0]);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[1]);
    zembu::testing::Outcome outcome;
    {
      // Lives in an inner block so that the capture is over before the comparison below reports
      // anything.
      CaptureFd err(STDERR_FILENO);
      config::Context context = config::Context::fresh(zembu_file("context.json"));
      dispatch::Env env{context};
      auto result = run(opts::app::AppLogs{.id = "a1", .follow = follow}, env, client(false));
      // Standard output is put back before the copy is closed, as the copy is the only way back to
      // it.
      dup2(saved, STDOUT_FILENO);
      close(saved);
      // Nothing can be read from a pipe without a reader, so the output is filled in as empty.
      // What is tested is that standard error and the error stay empty.
      outcome = {"", err.text(), result ? "" : result.error().text()};
    }
    EXPECT_EQ(outcome, (zembu::testing::Outcome{"", "", ""}));
  }
}

}  // namespace
}  // namespace zembu::command::app
