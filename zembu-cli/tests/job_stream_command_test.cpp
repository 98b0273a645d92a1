// The job list, delete, logs and exec handlers against the fake platform: a record and the
// platform's scripted answers in, the exact standard output, standard error and error out, and the
// requests the platform saw.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fake_platform/fake_platform.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu/command/job/job.hpp>
#include <zembu/config/context.hpp>
#include <zembu/utils/ui/stream.hpp>

#include "capture.hpp"
#include "region.hpp"

namespace zembu::command::job {
namespace {

using nlohmann::json;
using zembu::testing::CaptureFd;
using Pairs = std::vector<std::pair<std::string, std::string>>;
namespace fake = fake_platform;

/// What a handler left: standard output, standard error, and its error text ("ok" on success).
struct Outcome {
  std::string out;
  std::string err;
  std::string error = "ok";
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "{out: " << ::testing::PrintToString(o.out) << ", err: " << ::testing::PrintToString(o.err)
      << ", error: " << ::testing::PrintToString(o.error) << "}";
}

using zembu::testing::success_line;

/// A job as the REST interface sends it.
json job(std::string_view id, std::string_view state = "DONE") {
  return {{"id", id}, {"createdAt", "2024-03-05T14:07:09Z"}, {"status", {{"state", state}}}};
}

/// A page of jobs `ids` as the REST interface sends it, page `page` of `page_count`.
json page(const std::vector<std::string>& ids, std::uint32_t current = 1, std::uint32_t count = 1) {
  json items = json::array();
  for (const auto& id : ids) items.push_back(job(id));
  return {
      {"items", items},
      {"metadata",
       {{"currentPage", current}, {"pageCount", count}, {"total", ids.size()}, {"links", json::object()}}}};
}

/// `count` ids starting at j-<first>.
std::vector<std::string> ids(int first, int count) {
  std::vector<std::string> out;
  for (int i = first; i < first + count; ++i) out.push_back(fmt::format("j-{}", i));
  return out;
}

/// A table of the ID column.
std::string id_table(const std::vector<std::string>& ids) {
  std::string out = "ID";
  for (const auto& id : ids) out += "\n" + id;
  return out + "\n";
}

class JobCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("no_proxy", "*", 1);
    zembu::testing::write_region_config();
    fake_.emplace(fake::FakePlatform::start_for_suite());
  }
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(fake_->reset());
    utils::ui::printer::set_no_color(true);
  }
  void TearDown() override {
    utils::ui::printer::set_no_color(false);
    EXPECT_EQ(fake_->problems(), "");
  }

  /// A client of the fake platform with the token "tok", over REST alone unless `grpc`.
  static Client client(bool grpc = false) {
    using zembu_common::utils::http::Url;
    std::optional<Url> grpc_url;
    if (grpc) grpc_url = *Url::parse(fake_->url(fake::Side::grpc));
    Client c = Client::make(
        *Url::parse(fake_->url(fake::Side::http)), *Url::parse(fake_->url(fake::Side::ws)), std::nullopt,
        zembu_common::utils::http::UserAgent("zembu", "3.34.0"), "p1", grpc_url, std::nullopt);
    c.set_access_token(zembu_common::utils::secret::Secret::from("tok"));
    return c;
  }

  /// Runs the handler of `record` on a REST client and returns what it printed and returned.
  template <class Record>
  static Outcome run_job(const Record& record) {
    auto context = config::Context::get();
    dispatch::Env env{*context};
    const Client c = client();
    CaptureFd out(STDOUT_FILENO);
    CaptureFd err(STDERR_FILENO);
    auto result = run(record, env, c);
    return {out.text(), err.text(), result ? "ok" : result.error().text()};
  }

  static void script(const json& spec) {
    auto id = fake_->script(spec);
    ASSERT_TRUE(id) << id.error();
  }
  /// A REST answer to `method` `path` (and `query`, a subset of its pairs), `times` times.
  static void script_rest(std::string_view method, std::string_view path, const json& answer,
                          const json& query = json::object(), int times = 1) {
    json match = {{"method", method}, {"path", path}};
    if (!query.empty()) match["query"] = query;
    script({{"kind", "rest"}, {"match", match}, {"answer", answer}, {"times", times}});
  }
  static json requests(std::string_view kind) {
    auto seen = fake_->requests(kind);
    EXPECT_TRUE(seen) << seen.error();
    return seen ? *seen : json::array();
  }
  /// The method, path and decoded query of every REST request, in order.
  static std::vector<std::string> rest_requests() {
    std::vector<std::string> out;
    for (const auto& r : requests("rest")) {
      std::string line = r["method"].get<std::string>() + " " + r["path"].get<std::string>();
      for (const auto& pair : r["query_pairs"])
        line += fmt::format(" {}={}", pair[0].get<std::string>(), pair[1].get<std::string>());
      out.push_back(line);
    }
    return out;
  }

  static inline std::optional<fake::FakePlatform> fake_;
};

// ------------------------------------------------------------------------------------------------
// list

opts::job::JobList list_of(std::vector<std::string> fields = {"id"}) {
  return {.output = {.fields = std::move(fields)}};
}

constexpr std::string_view kReminder =
    "\nOnly non terminated jobs or updated in the last 12 hours are displayed by default.\n";

// With no filter: the jobs that ended in the last 12 hours, then those still going, each asked with
// its own state list; tables end with the reminder, documents do not.
TEST_F(JobCommandTest, DefaultListingChainsRecentlyEndedJobsThenRunningOnes) {
  struct Case {
    const char* name;
    opts::job::JobList record;
    std::vector<std::string> ended, running;
    std::string out;
  };
  auto json_form = list_of({});
  json_form.output.output = opts::utils::OutputList::Json;
  const std::vector<Case> cases = {
      {"table", list_of(), {"d-1", "d-2"}, {"r-1"}, id_table({"d-1", "d-2", "r-1"}) + std::string(kReminder)},
      {"nothing at all", list_of(), {}, {}, std::string(kReminder)},
      {"json",
       json_form,
       {"d-1"},
       {"r-1"},
       R"([{"createdAt":"2024-03-05T14:07:09Z","id":"d-1","status":{"state":"DONE"}},)"
       R"({"createdAt":"2024-03-05T14:07:09Z","id":"r-1","status":{"state":"DONE"}}])"
       "\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(fake_->reset());
    // The running jobs answer late: their listing still comes second.
    script_rest("GET", "/job", {{"json", page(k.ended)}}, {{"statusState", "DONE"}});
    script_rest("GET", "/job", {{"json", page(k.running)}, {"delay_ms", 200}}, {{"statusState", "RUNNING"}});
    const auto before = std::chrono::system_clock::now();
    EXPECT_EQ(run_job(k.record), (Outcome{k.out, ""}));
    const auto after = std::chrono::system_clock::now();

    std::vector<std::string> seen = rest_requests();
    ASSERT_EQ(seen.size(), 2u);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen[1],
              "GET /job statusState=QUEUED statusState=PENDING statusState=INITIALIZING "
              "statusState=RUNNING statusState=INTERRUPTING statusState=FINALIZING "
              "statusState=SYNC_FAILED page=1");
    const std::string ended =
        "GET /job statusState=FAILED statusState=ERROR statusState=DONE statusState=INTERRUPTED "
        "updatedAfter=";
    ASSERT_TRUE(seen[0].starts_with(ended)) << seen[0];
    const std::string bound = seen[0].substr(ended.size(), seen[0].find(' ', ended.size()) - ended.size());
    EXPECT_EQ(seen[0].substr(ended.size() + bound.size()), " page=1");
    auto seconds = [](auto t) {
      return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    };
    EXPECT_GE(std::stoll(bound), seconds(before) - 43200);
    EXPECT_LE(std::stoll(bound), seconds(after) - 43200);
    EXPECT_EQ(fake_->problems(), "");
  }
}

// Filters, order or paging leave the default listing: every matching job, or the one page asked.
TEST_F(JobCommandTest, FiltersAndPagingChooseTheRequests) {
  struct Case {
    const char* name;
    opts::job::JobList record;
    std::string request;
  };
  auto with = [](auto change) {
    auto record = list_of();
    change(record);
    return record;
  };
  const std::vector<Case> cases = {
      {"all", with([](auto& r) { r.all = true; }), "GET /job page=1"},
      {"states and label", with([](auto& r) {
         r.states = std::vector<std::string>{"RUNNING"};
         r.label_selector = opts::utils::NameValue{"team", "a"};
       }),
       "GET /job statusState=RUNNING labelSelector=team=a page=1"},
      {"sort alone", with([](auto& r) { r.sort.sort = "name"; }), "GET /job sort=name page=1"},
      {"order alone", with([](auto& r) { r.sort.order = "asc"; }), "GET /job order=asc page=1"},
      {"page index", with([](auto& r) { r.page.page_index = 2; }), "GET /job page=2"},
      {"page size", with([](auto& r) { r.page.page_size = 10; }), "GET /job size=10"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(fake_->reset());
    script_rest("GET", "/job", {{"json", page({"j-1"})}});
    EXPECT_EQ(run_job(k.record), (Outcome{id_table({"j-1"}), ""}));
    EXPECT_EQ(rest_requests(), std::vector<std::string>{k.request});
    EXPECT_EQ(fake_->problems(), "");
  }
}

// 250 jobs in pages of 125, then a failed page: the two full tables of 100 stay printed, the 50 jobs
// of the unfinished table do not, and the platform's error ends the command.
TEST_F(JobCommandTest, AFailedPageKeepsTheTablesPrintedBeforeIt) {
  auto record = list_of();
  record.all = true;
  script_rest("GET", "/job", {{"json", page(ids(0, 125), 1, 3)}}, {{"page", "1"}});
  script_rest("GET", "/job", {{"json", page(ids(125, 125), 2, 3)}}, {{"page", "2"}});
  script_rest("GET", "/job", {{"status", 500}, {"json", {{"message", "page 3 is down"}}}}, {{"page", "3"}});
  EXPECT_EQ(run_job(record), (Outcome{id_table(ids(0, 100)) + id_table(ids(100, 100)), "",
                                      "Model Forge error: request error: 500: page 3 is down"}));
}

// ------------------------------------------------------------------------------------------------
// delete

// Every id is tried in order and reported on its own line; a job already gone is no failure.
TEST_F(JobCommandTest, DeleteReportsEveryJob) {
  struct Case {
    const char* name;
    opts::job::JobDelete record;
    std::vector<json> scripts;  // REST scripts: method, path, answer
    Outcome outcome;
    std::vector<std::string> requests;
  };
  auto rest = [](std::string_view method, std::string path, json answer) {
    return json{{"kind", "rest"}, {"match", {{"method", method}, {"path", path}}}, {"answer", answer}};
  };
  const json gone = {{"status", 404}, {"json", {{"message", "no such job"}}}};
  const json deleted = {{"status", 204}};
  const std::vector<Case> cases = {
      {"two ended jobs",
       {.id = {"a", "b"}},
       {rest("GET", "/job/a", {{"json", job("a", "DONE")}}), rest("DELETE", "/job/a", deleted),
        rest("GET", "/job/b", {{"json", job("b", "FAILED")}}), rest("DELETE", "/job/b", deleted)},
       {success_line("a job deleted !") + success_line("b job deleted !"), ""},
       {"GET /job/a", "DELETE /job/a force=true", "GET /job/b", "DELETE /job/b force=true"}},
      {"unknown at the status check",
       {.id = {"x"}},
       {rest("GET", "/job/x", gone)},
       {success_line("x job already deleted !"), ""},
       {"GET /job/x"}},
      {"unknown at the deletion, forced",
       {.id = {"x"}, .force = true},
       {rest("DELETE", "/job/x", gone)},
       {success_line("x job already deleted !"), ""},
       {"DELETE /job/x force=true"}},
      {"a running job, forced: no question",
       {.id = {"r"}, .force = true},
       {rest("DELETE", "/job/r", deleted)},
       {success_line("r job deleted !"), ""},
       {"DELETE /job/r force=true"}},
      {"one of three fails",
       {.id = {"a", "b", "c"}, .force = true},
       {rest("DELETE", "/job/a", deleted),
        rest("DELETE", "/job/b", {{"status", 500}, {"json", {{"message", "boom"}}}}),
        rest("DELETE", "/job/c", deleted)},
       {success_line("a job deleted !") + success_line("c job deleted !"),
        "b job was not deleted : Model Forge error: request error: 500: boom\n",
        "1 job(s) were not successfully deleted !"},
       {"DELETE /job/a force=true", "DELETE /job/b force=true", "DELETE /job/c force=true"}},
      // Without a terminal the question cannot be asked: the job stays, and counts as failed.
      {"a running job, no terminal to ask",
       {.id = {"r", "s"}},
       {rest("GET", "/job/r", {{"json", job("r", "RUNNING")}}),
        rest("GET", "/job/s", {{"json", {{"id", "s"}}}})},
       {"",
        "r job was not deleted : Dialogue error: IO error: not a terminal\n"
        "s job was not deleted : Cannot get job status\n",
        "2 job(s) were not successfully deleted !"},
       {"GET /job/r", "GET /job/s"}},
      {"nothing to delete", {}, {}, {"", ""}, {}},
      {"an id that names no job refuses the whole batch, before any request",
       {.id = {"a", "."}, .force = true},
       {},
       {"", "",
        R"(Model Forge error: Invalid path segment ".": an id or a name in a URL must not be empty, "." or "..")"},
       {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(fake_->reset());
    for (const json& s : k.scripts) script(s);
    EXPECT_EQ(run_job(k.record), k.outcome);
    EXPECT_EQ(rest_requests(), k.requests);
    EXPECT_EQ(fake_->problems(), "");
  }
}

// A label selector deletes the jobs of the first page of 100 it finds, never the ids given beside.
TEST_F(JobCommandTest, DeleteByLabelTakesTheFirstPageOfItsLookup) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    json lookup;
    Outcome outcome;
    std::vector<std::string> deleted;
  };
  json more = page({"m-1", "m-2"}, 1, 2);
  more["metadata"]["links"] = {{"next", "/job?page=2"}};
  const std::vector<Case> cases = {
      {"ids given beside",
       {"x", "y"},
       {{"json", page({"m-1"})}},
       {success_line("m-1 job deleted !"), "Ignoring id [\"x\", \"y\"] as you pass label selector\n"},
       {"m-1"}},
      {"more than one page",
       {},
       {{"json", more}},
       {success_line("m-1 job deleted !") + success_line("m-2 job deleted !"),
        "Label return more than 100 values will only delete first 100\n"},
       {"m-1", "m-2"}},
      {"no match", {}, {{"json", page({})}}, {"", ""}, {}},
      {"lookup refused",
       {},
       {{"status", 403}, {"json", {{"message", "forbidden"}}}},
       {"", "", "Model Forge error: request error: 403: forbidden"},
       {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(fake_->reset());
    script_rest("GET", "/job", k.lookup);
    std::vector<std::string> expected = {"GET /job labelSelector=team=a page=1 size=100"};
    for (const auto& id : k.deleted) {
      script_rest("DELETE", "/job/" + id, {{"status", 204}});
      expected.push_back("DELETE /job/" + id + " force=true");
    }
    opts::job::JobDelete record{
        .id = k.ids, .force = true, .label_selector = opts::utils::NameValue{"team", "a"}};
    EXPECT_EQ(run_job(record), k.outcome);
    EXPECT_EQ(rest_requests(), expected);
    EXPECT_EQ(fake_->problems(), "");
  }
}

// ------------------------------------------------------------------------------------------------
// logs

TEST_F(JobCommandTest, LogsAreCopiedOnceWithTheQueryAsGiven) {
  script_rest("GET", "/job/j1/log", {{"body", "first line\nsecond line\n"}});
  EXPECT_EQ(run_job(opts::job::JobLogs{.id = "j1"}), (Outcome{"first line\nsecond line\n", ""}));
  script_rest("GET", "/job/j1/log", {{"body", "x\n"}});
  EXPECT_EQ(
      run_job(opts::job::JobLogs{
          .id = "j1", .from = "main", .tail = 5, .no_timestamp = true, .since = "2024-01-01T00:00:00Z"}),
      (Outcome{"x\n", ""}));
  EXPECT_EQ(rest_requests(), (std::vector<std::string>{"GET /job/j1/log",
                                                       "GET /job/j1/log from=main no-timestamp=true "
                                                       "tail=5 since=2024-01-01T00:00:00Z"}));
}

// A followed log whose connection drops goes on over a new one that asks for no earlier line.
TEST_F(JobCommandTest, FollowedLogsGoOnAcrossADroppedConnection) {
  script({{"kind", "ws"},
          {"match", {{"path", "/job/j1/log"}, {"query", {{"tail", "5"}}}}},
          {"answer", {{"frames", {{{"text", "one\n"}}, {{"text", "two\n"}}}}, {"end", "drop"}}}});
  script({{"kind", "ws"},
          {"match", {{"path", "/job/j1/log"}, {"query", {{"tail", "0"}}}}},
          {"answer", {{"frames", {{{"text", "three\n"}}}}, {"end", "close"}}}});
  EXPECT_EQ(run_job(opts::job::JobLogs{.id = "j1", .follow = true, .tail = 5}),
            (Outcome{"one\ntwo\nthree\n", ""}));
  const json seen = requests("ws");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["query_pairs"], json(Pairs{{"tail", "5"}, {"follow", "true"}}));
  EXPECT_EQ(seen[1]["query_pairs"], json(Pairs{{"follow", "true"}, {"tail", "0"}}));
}

// A reader that goes away (`| head`) ends the copy with an error; the program is not killed.
TEST_F(JobCommandTest, LogsIntoAClosedPipeFailWithoutDying) {
  script_rest("GET", "/job/j1/log", {{"body", "line\n"}});
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);
  Outcome outcome;
  {
    CaptureFd err(STDERR_FILENO);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[1]);
    auto context = config::Context::get();
    dispatch::Env env{*context};
    auto result = run(opts::job::JobLogs{.id = "j1"}, env, client());
    dup2(saved, STDOUT_FILENO);
    close(saved);
    outcome = {"", err.text(), result ? "ok" : result.error().text()};
  }
  EXPECT_EQ(outcome, (Outcome{"", "", "Model Forge error: StdIo error: Broken pipe"}));
}

// ------------------------------------------------------------------------------------------------
// exec

// Refusals that come before any connection: no command, or a terminal that is not there.
TEST_F(JobCommandTest, ExecRefusesBeforeConnecting) {
  const int null = open("/dev/null", O_RDONLY);
  const int saved = dup(STDIN_FILENO);
  dup2(null, STDIN_FILENO);
  close(null);
  EXPECT_EQ(run_job(opts::job::JobExec{.id = "j1", .interactive = true, .tty = true}),
            (Outcome{"", "", "Command is empty"}));
  EXPECT_EQ(run_job(opts::job::JobExec{.id = "j1", .interactive = true, .tty = true, .command = {"bash"}}),
            (Outcome{"", "", "Inappropriate ioctl for device"}));
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_EQ(requests("ws"), json::array());
}

// A session that fails is the command's error, and the program goes on to its exit path.
TEST_F(JobCommandTest, AFailedExecSessionIsTheCommandError) {
  script({{"kind", "ws"},
          {"match", {{"path", "/job/j1/exec"}}},
          {"answer", {{"reject", {{"status", 404}, {"body", "no such job"}}}}}});
  const Outcome outcome = run_job(opts::job::JobExec{.id = "j1", .command = {"ls"}});
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(outcome.error.starts_with("Model Forge error: WebSocket error: ")) << outcome.error;
}

// A session that ends well ends the program at once with 0, the remote output written.
TEST_F(JobCommandTest, ASuccessfulExecSessionEndsTheProgramWithZero) {
  // std::exit runs the static destructors, which remove the test home: the child gets its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Scripted in the child alone, which re-runs this test up to here on a server of its own.
  auto session = [] {
    script({{"kind", "ws"},
            {"match", {{"path", "/job/j1/exec"}}},
            {"answer",
             {{"frames", {{{"channel", 1}, {"data", "out\n"}}, {{"channel", 2}, {"data", "err\n"}}}}}}});
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    auto context = config::Context::get();
    dispatch::Env env{*context};
    (void)run(opts::job::JobExec{.id = "j1", .command = {"ls", "-l"}}, env, client());
    std::_Exit(3);  // not reached: the handler ends the program
  };
  EXPECT_EXIT(session(), ::testing::ExitedWithCode(0), "(^|\n)out\nerr\n$");
}

}  // namespace
}  // namespace zembu::command::job
