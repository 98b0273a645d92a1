// The notebook and notebook backup handlers against the fake platform: (options, scripted answers) ->
// the requests sent with their queries, exact standard output and error, and the error returned.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include <zembu/command/notebook/notebook.hpp>
#include <zembu_common/model/notebook.hpp>

#include "command_fixture.hpp"

namespace zembu::command::notebook {
namespace {

using nlohmann::json;
using opts::utils::NameValue;
using opts::utils::OutputList;
using opts::utils::OutputObject;
using zembu::testing::rest_script;

constexpr std::string_view kTimeoutAt = "2031-02-03T04:05:06.789Z";

/// A notebook as the platform reports it, in its JSON form (every key present); with a stop time
/// when `timeout_at`.
std::string notebook_text(std::string_view id, std::string_view state = "STOPPED",
                          std::optional<std::string_view> timeout_at = std::nullopt) {
  zembu_common::model::notebook::Notebook record{.id = std::string(id), .user = "u"};
  record.spec.env = {.framework_id = "fw", .editor_id = "ed"};
  record.status.state = state;
  if (timeout_at) record.status.last_job_status.timeout_at = std::string(*timeout_at);
  return *zembu_grpc::json::to_json(record);
}
json notebook(std::string_view id, std::string_view state = "STOPPED",
              std::optional<std::string_view> timeout_at = std::nullopt) {
  return json::parse(notebook_text(id, state, timeout_at));
}

/// A success line as the printer writes it on standard output with colour off.
std::string success(std::string_view line) {
  return std::string(line) + "\n";
}

/// A page of the notebooks `ids`, page `page` of `count`; `next` when the platform links a next page.
json page(const std::vector<std::string>& ids, int number = 1, int count = 1, bool next = false) {
  json items = json::array();
  for (const std::string& id : ids) items.push_back(notebook(id));
  json links = json::object();
  if (next) links["next"] = "/notebook?page=2";
  return {
      {"items", items},
      {"metadata", {{"currentPage", number}, {"pageCount", count}, {"total", ids.size()}, {"links", links}}}};
}

json rest(std::string_view method, std::string_view path, json answer) {
  return rest_script(method, path, std::move(answer));
}
json ok(json body) {
  return {{"json", std::move(body)}};
}
json status(int code, std::string_view message) {
  return {{"status", code}, {"json", {{"message", message}}}};
}
json sent(std::string_view request, json body = nullptr) {
  return {{"rest", request}, {"json", std::move(body)}};
}

template <class Record>
zembu::testing::Handler running(Record record) {
  return [record = std::move(record)](dispatch::Env& env, const Client& client) {
    return run(record, env, client);
  };
}

/// A handler case and the raw query of each REST request it sends, in order.
struct Case {
  zembu::testing::CommandCase call;
  std::vector<std::string> queries = {};
};

class NotebookCommand : public zembu::testing::CommandTest {
 protected:
  static void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      expect(c.call);
      std::vector<std::string> queries;
      for (const json& r : requests("rest")) queries.push_back(r["query"]);
      EXPECT_EQ(queries, c.queries) << c.call.name;
    }
  }
};

opts::notebook::NotebookRun notebook_run(std::optional<bool> restart = std::nullopt) {
  opts::notebook::NotebookRun run{.framework_id = "fw", .editor_id = "ed"};
  run.container.output = OutputObject::Json;
  run.restart_on_timeout = restart;
  return run;
}

// The new notebook is printed whole; what follows it depends on the platform's stop time and the
// user's switch.
TEST_F(NotebookCommand, RunPrintsTheNotebookAndMayNoteWhenItStops) {
  struct RunCase {
    const char* name;
    opts::notebook::NotebookRun run;
    json answer;
    std::string err;
    bool warn = true;
  };
  auto qpu = notebook_run();
  qpu.qpu_flavor = "qpu-1";
  json without_status = notebook("nb1");
  without_status.erase("status");
  const std::string note = "Note: Notebook will be interrupted on 2031-02-03T04:05:06.789Z\n";
  const std::vector<RunCase> cases = {
      {"a stop time and the switch on: the note", notebook_run(), notebook("nb1", "STARTING", kTimeoutAt),
       note},
      {"asked to restart: interrupted and restarted", notebook_run(true),
       notebook("nb1", "STARTING", kTimeoutAt),
       "Note: Notebook will be interrupted and restarted on 2031-02-03T04:05:06.789Z\n"},
      {"a notebook on a QPU always restarts", qpu, notebook("nb1", "STARTING", kTimeoutAt),
       "Note: Notebook will be interrupted and restarted on 2031-02-03T04:05:06.789Z\n"},
      {"the switch off: no note", notebook_run(), notebook("nb1", "STARTING", kTimeoutAt), "", false},
      {"no stop time: no note", notebook_run(), notebook("nb1", "STARTING"), ""},
      {"no status at all: no note, and no failure", notebook_run(), without_status, ""},
      {"a stop time holding terminal controls: only its printable characters", notebook_run(),
       notebook("nb1", "STARTING", "2031\x1b[2J\x07"), "Note: Notebook will be interrupted on 2031\n"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->reset());
    script(rest("POST", "/notebook", ok(c.answer)));
    config::Context context = config::Context::fresh(zembu::testing::zembu_file("context.json"));
    context.features.warn_on_default_timeout = c.warn;
    dispatch::Env env{context};
    const auto outcome = zembu::testing::outcome_of([&] { return run(c.run, env, client(true)); });
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(json::parse(outcome.out)["id"], "nb1");
    EXPECT_EQ(outcome.err, c.err);
    const json body = requests("rest")[0]["json"];
    EXPECT_EQ(body["env"], json({{"frameworkId", "fw"}, {"frameworkVersion", nullptr}, {"editorId", "ed"}}));
    EXPECT_EQ(body["timeoutAutoRestart"], c.err.find("restarted") != std::string::npos);
  }
}

TEST_F(NotebookCommand, SingleNotebookCommands) {
  using namespace opts::notebook;
  auto private_key = notebook_run();
  private_key.ssh.ssh_public_keys = {"-----BEGIN OPENSSH PRIVATE KEY----- x"};
  NotebookPushData push;
  push.id = "nb1";
  push.output = OutputObject::Json;
  NotebookPullData pull;
  pull.id = "nb1";
  pull.volume = "vol1";
  pull.output = OutputObject::Json;
  NotebookStart start;
  start.id = "nb1";
  NotebookStop stop;
  stop.id = "nb1";
  NotebookRestart restart;
  restart.id = "nb1";
  const json no_change = {{"name", nullptr},
                          {"unsecureHttp", nullptr},
                          {"labels", nullptr},
                          {"resources", nullptr},
                          {"volumes", nullptr},
                          {"sshPublicKeys", nullptr},
                          {"timeoutAutoRestart", nullptr},
                          {"quantumResources", nullptr},
                          {"frameworkVersion", nullptr}};
  json renamed = no_change;
  renamed["name"] = "renamed";
  renamed["labels"] = json::object();

  expect_cases({
      {{"run: a key that is no public key sends nothing",
        running(private_key),
        {},
        nullptr,
        "",
        "",
        "--ssh-public-keys: a private key was given; give the public key instead (the .pub file)"}},
      {{"run refused by the platform prints nothing",
        running(notebook_run()),
        {rest("POST", "/notebook", status(400, "no such framework"))},
        // Every key of the new notebook is sent, absent values as null; no SSH key: no key list.
        json::array(
            {sent("POST /notebook", json::parse(R"({"env":{"editorId":"ed","frameworkId":"fw",)"
                                                R"("frameworkVersion":null},"envVars":[],"labels":{},)"
                                                R"("name":null,"quantumResources":null,"resources":{},)"
                                                R"("timeoutAutoRestart":false,"unsecureHttp":false,)"
                                                R"("volumes":[]})"))}),
        "",
        "",
        "Model Forge error: request error: 400: no such framework"},
       {""}},
      {{"get of an unknown notebook prints nothing",
        running(NotebookGet{.id = "nope"}),
        {rest("GET", "/notebook/nope", status(404, "Notebook not found"))},
        json::array({sent("GET /notebook/nope")}),
        "",
        "",
        "Model Forge error: request error: 404: Notebook not found"},
       {""}},
      {{"get of an id that names no notebook is refused before any request",
        running(NotebookGet{.id = ".."}),
        {},
        nullptr,
        "",
        "",
        "Model Forge error: Invalid path segment \"..\": an id or a name in a URL must not be empty, \".\" "
        "or \"..\""}},
      {{"push-data sends the direction alone",
        running(push),
        {rest("POST", "/notebook/nb1/datasync", ok({{"id", "ds1"}, {"spec", {{"direction", "push"}}}}))},
        json::array({sent("POST /notebook/nb1/datasync", {{"direction", "push"}})}),
        R"({"id":"ds1","spec":{"direction":"push"}})"
        "\n"},
       {""}},
      {{"pull-data of one volume",
        running(pull),
        {rest("POST", "/notebook/nb1/datasync", ok({{"id", "ds2"}}))},
        json::array({sent("POST /notebook/nb1/datasync", {{"direction", "pull"}, {"volume", "vol1"}})}),
        R"({"id":"ds2"})"
        "\n"},
       {""}},
      {{"start, stop and restart print nothing",
        [&](dispatch::Env& env, const Client& client) -> dispatch::Result {
          if (auto r = run(start, env, client); !r) return r;
          if (auto r = run(stop, env, client); !r) return r;
          return run(restart, env, client);
        },
        {rest("PUT", "/notebook/nb1/start", {{"status", 204}}),
         rest("PUT", "/notebook/nb1/stop", {{"status", 204}}),
         rest("PUT", "/notebook/nb1/restart", {{"status", 204}})},
        json::array({sent("PUT /notebook/nb1/start"), sent("PUT /notebook/nb1/stop"),
                     sent("PUT /notebook/nb1/restart")})},
       {"", "", ""}},
      {{"patch without options sends an update that changes nothing",
        running(NotebookPatch{.id = "nb1"}),
        {rest("PUT", "/notebook/nb1", {{"status", 204}})},
        json::array({sent("PUT /notebook/nb1", no_change)})},
       {""}},
      {{"patch: the label list wins over removing them all",
        running(NotebookPatch{.id = "nb1", .name = "renamed", .remove_all_labels = true}),
        {rest("PUT", "/notebook/nb1", {{"status", 204}})},
        json::array({sent("PUT /notebook/nb1", renamed)})},
       {""}},
      {{"stop of an unknown notebook",
        running(stop),
        {rest("PUT", "/notebook/nb1/stop", status(404, "Notebook not found"))},
        json::array({sent("PUT /notebook/nb1/stop")}),
        "",
        "",
        "Model Forge error: request error: 404: Notebook not found"},
       {""}},
      {{"set-label sends the value, an empty one too",
        running(NotebookSetLabel{.id = "nb1", .name = "tier", .value = ""}),
        {rest("PUT", "/notebook/nb1/label", {{"status", 204}})},
        json::array({sent("PUT /notebook/nb1/label", {{"name", "tier"}, {"value", ""}})})},
       {""}},
      {{"remove-label sends no value",
        running(NotebookRemoveLabel{.id = "nb1", .name = "tier"}),
        {rest("PUT", "/notebook/nb1/label", {{"status", 204}})},
        json::array({sent("PUT /notebook/nb1/label", {{"name", "tier"}})})},
       {""}},
  });
}

TEST_F(NotebookCommand, ListOnePageOrAllPages) {
  using opts::notebook::NotebookList;
  const NotebookList ids_table{.output = {.fields = {"id"}}};
  NotebookList filtered{.states = std::vector<std::string>{"RUNNING", "STOPPED"},
                        .output = {.output = OutputList::Json},
                        .sort = {.order = "asc"},
                        .page = {.page_size = 10},
                        .label_selector = NameValue{"team", "ml"},
                        .with_spark = true};
  NotebookList empty_json{.output = {.output = OutputList::Json}};
  NotebookList second_page{.output = {.fields = {"id"}}, .page = {.page_index = 2}};

  expect_cases({
      {{"every page, one table each",
        running(ids_table),
        {rest("GET", "/notebook", ok(page({"a", "b"}, 1, 2))),
         rest("GET", "/notebook", ok(page({"c"}, 2, 2)))},
        json::array({sent("GET /notebook"), sent("GET /notebook")}),
        "ID\na\nb\nc\n"},
       {"page=1", "page=2"}},
      {{"one page: the filters in order, no page number",
        running(filtered),
        {rest("GET", "/notebook", ok(page({})))},
        json::array({sent("GET /notebook")}),
        "[]\n"},
       {"statusState=RUNNING&statusState=STOPPED&labelSelector=team%3Dml&order=asc&size=10&withSpark=true"}},
      {{"one page by its number",
        running(second_page),
        {rest("GET", "/notebook", ok(page({"d"}, 2, 3)))},
        json::array({sent("GET /notebook")}),
        "ID\nd\n"},
       {"page=2"}},
      {{"nothing as a table prints nothing",
        running(ids_table),
        {rest("GET", "/notebook", ok(page({})))},
        json::array({sent("GET /notebook")})},
       {"page=1"}},
      {{"nothing as JSON is an empty array",
        running(empty_json),
        {rest("GET", "/notebook", ok(page({})))},
        json::array({sent("GET /notebook")}),
        "[]\n"},
       {"page=1"}},
      {{"a page that fails ends the listing",
        running(ids_table),
        {rest("GET", "/notebook", status(500, "down"))},
        json::array({sent("GET /notebook")}),
        "",
        "",
        "Model Forge error: request error: 500: down"},
       {"page=1"}},
  });
}

TEST_F(NotebookCommand, DeleteAsksOnlyAboutRunningNotebooksAndAlwaysForces) {
  using opts::notebook::NotebookDelete;
  std::vector<std::string> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back("n" + std::to_string(i));
  std::vector<json> hundred_deletes;
  json hundred_sent = json::array({sent("GET /notebook")});
  std::string hundred_out;
  for (const std::string& id : hundred) {
    hundred_deletes.push_back(rest("DELETE", "/notebook/" + id, {{"status", 204}}));
    hundred_sent.push_back(sent("DELETE /notebook/" + id));
    hundred_out += success(id + " notebook deleted !");
  }
  std::vector<json> beyond_scripts = {rest("GET", "/notebook", ok(page(hundred, 1, 2, true)))};
  beyond_scripts.insert(beyond_scripts.end(), hundred_deletes.begin(), hundred_deletes.end());
  std::vector<std::string> beyond_queries = {"page=1&size=100&labelSelector=team%3Dml"};
  beyond_queries.insert(beyond_queries.end(), 100, "force=true");
  // The lookup's query: the selector, then the page; with-spark is not sent.
  const std::string lookup = "labelSelector=team%3Dml&page=1&size=100";
  beyond_queries[0] = lookup;

  expect_cases({
      {{"no id and no selector: nothing at all", running(NotebookDelete{}), {}, nullptr}},
      {{"a stopped notebook is read, then deleted with force=true without a question",
        running(NotebookDelete{.id = {"a"}}),
        {rest("GET", "/notebook/a", ok(notebook("a", "STOPPED"))),
         rest("DELETE", "/notebook/a", {{"status", 204}})},
        json::array({sent("GET /notebook/a"), sent("DELETE /notebook/a")}),
        success("a notebook deleted !")},
       {"", "force=true"}},
      // The state is compared exactly: only "RUNNING" asks.
      {{"a notebook in state running (lower case) is deleted without a question",
        running(NotebookDelete{.id = {"a"}}),
        {rest("GET", "/notebook/a", ok(notebook("a", "running"))),
         rest("DELETE", "/notebook/a", {{"status", 204}})},
        json::array({sent("GET /notebook/a"), sent("DELETE /notebook/a")}),
        success("a notebook deleted !")},
       {"", "force=true"}},
      {{"--force reads nothing and asks nothing",
        running(NotebookDelete{.id = {"a"}, .force = true}),
        {rest("DELETE", "/notebook/a", {{"status", 204}})},
        json::array({sent("DELETE /notebook/a")}),
        success("a notebook deleted !")},
       {"force=true"}},
      // Standard error is captured, so no terminal to ask on: that notebook is not deleted, the next one
      // is.
      {{"a running notebook with no terminal to ask on fails alone",
        running(NotebookDelete{.id = {"up", "down"}}),
        {rest("GET", "/notebook/up", ok(notebook("up", "RUNNING"))),
         rest("GET", "/notebook/down", ok(notebook("down", "STOPPED"))),
         rest("DELETE", "/notebook/down", {{"status", 204}})},
        json::array({sent("GET /notebook/up"), sent("GET /notebook/down"), sent("DELETE /notebook/down")}),
        success("down notebook deleted !"),
        "up notebook was not deleted : Dialogue error: IO error: not a terminal\n",
        "1 notebook(s) were not successfully deleted !"},
       {"", "", "force=true"}},
      {{"404, on the read or on the delete, is already deleted",
        running(NotebookDelete{.id = {"gone", "went", "bad"}}),
        {rest("GET", "/notebook/gone", status(404, "not found")),
         rest("GET", "/notebook/went", ok(notebook("went"))),
         rest("DELETE", "/notebook/went", status(404, "not found")),
         rest("GET", "/notebook/bad", ok(notebook("bad"))),
         rest("DELETE", "/notebook/bad", status(500, "boom"))},
        json::array({sent("GET /notebook/gone"), sent("GET /notebook/went"), sent("DELETE /notebook/went"),
                     sent("GET /notebook/bad"), sent("DELETE /notebook/bad")}),
        success("gone notebook already deleted !") + success("went notebook already deleted !"),
        "bad notebook was not deleted : Model Forge error: request error: 500: boom\n",
        "1 notebook(s) were not successfully deleted !"},
       {"", "", "force=true", "", "force=true"}},
      {{"an id that names no notebook refuses the whole batch, before any request",
        running(NotebookDelete{.id = {"a", ".."}, .force = true}),
        {},
        nullptr,
        "",
        "",
        "Model Forge error: Invalid path segment \"..\": an id or a name in a URL must not be empty, \".\" "
        "or \"..\""}},
      {{"a selector with ids: the ids are ignored, the labelled notebooks deleted",
        running(NotebookDelete{.id = {"a"}, .force = true, .label_selector = NameValue{"team", "ml"}}),
        {rest("GET", "/notebook", ok(page({"x", "y"}))), rest("DELETE", "/notebook/x", {{"status", 204}}),
         rest("DELETE", "/notebook/y", {{"status", 204}})},
        json::array({sent("GET /notebook"), sent("DELETE /notebook/x"), sent("DELETE /notebook/y")}),
        success("x notebook deleted !") + success("y notebook deleted !"),
        "Ignoring id [\"a\"] as you pass label selector\n"},
       {lookup, "force=true", "force=true"}},
      {{"a selector that finds nothing deletes nothing",
        running(NotebookDelete{.label_selector = NameValue{"team", "ml"}}),
        {rest("GET", "/notebook", ok(page({})))},
        json::array({sent("GET /notebook")})},
       {lookup}},
      {{"a failed lookup deletes nothing",
        running(NotebookDelete{.force = true, .label_selector = NameValue{"team", "ml"}}),
        {rest("GET", "/notebook", status(500, "down"))},
        json::array({sent("GET /notebook")}),
        "",
        "",
        "Model Forge error: request error: 500: down"},
       {lookup}},
      {{"beyond 100: the warning, then the first 100 only",
        running(NotebookDelete{.force = true, .label_selector = NameValue{"team", "ml"}}), beyond_scripts,
        hundred_sent, hundred_out, "Label return more than 100 values will only delete first 100\n"},
       beyond_queries},
  });
}

TEST_F(NotebookCommand, Backups) {
  using namespace opts::backup;
  const json backup = {{"id", "b1"}, {"backupDate", "2030-01-01T00:00:00Z"}, {"mountPath", "/workspace"}};
  auto backups = [](json items) {
    return json{
        {"items", std::move(items)},
        {"metadata", {{"currentPage", 1}, {"pageCount", 1}, {"total", 1}, {"links", json::object()}}}};
  };
  const std::string backup_json =
      R"({"id":"b1","backupDate":"2030-01-01T00:00:00Z","mountPath":"/workspace"})"
      "\n";
  const json policy = {{"retained_number", 5}, {"lifetime_eviction_threshold", 2}, {"lifetime_in_days", 30}};
  const std::string policy_json = R"({"retainedNumber":5,"lifetimeEvictionThreshold":2,"lifetimeInDays":30})"
                                  "\n";
  auto capabilities = [](std::string_view method, json answer) {
    return zembu::testing::grpc_script("/ai.v1.CapabilitiesService/" + std::string(method),
                                       std::move(answer));
  };
  auto notebook_service = [](std::string_view method, json answer) {
    return zembu::testing::grpc_script("/ai.v1.NotebookService/" + std::string(method), std::move(answer));
  };
  auto via_notebook = [](auto record) {
    return running(opts::backup::BackupShim{.command = std::move(record)});
  };

  expect_cases({
      {{"list: every page, the order on each",
        via_notebook(BackupList{.notebook = "nb1", .output = {OutputList::Json}, .sort = {.order = "desc"}}),
        {rest("GET", "/notebook/nb1/backup", ok(backups(json::array({backup}))))},
        json::array({sent("GET /notebook/nb1/backup")}),
        "[" + backup_json.substr(0, backup_json.size() - 1) + "]\n"},
       {"order=desc&page=1"}},
      {{"list: one page of the size asked",
        via_notebook(BackupList{.notebook = "nb1", .output = {OutputList::Yaml}, .page = {.page_size = 10}}),
        {rest("GET", "/notebook/nb1/backup", ok(backups(json::array())))},
        json::array({sent("GET /notebook/nb1/backup")}),
        "[]\n"},
       {"size=10"}},
      {{"get",
        via_notebook(BackupGet{.notebook = "nb1", .backup = "b1", .output = OutputObject::Json}),
        {rest("GET", "/notebook/nb1/backup/b1", ok(backup))},
        json::array({sent("GET /notebook/nb1/backup/b1")}),
        backup_json},
       {""}},
      {{"get of an unknown backup prints nothing",
        via_notebook(BackupGet{.notebook = "nb1", .backup = "b9"}),
        {rest("GET", "/notebook/nb1/backup/b9", status(404, "Backup not found"))},
        json::array({sent("GET /notebook/nb1/backup/b9")}),
        "",
        "",
        "Model Forge error: request error: 404: Backup not found"},
       {""}},
      {{"fork without a name sends no body",
        via_notebook(BackupFork{.notebook = "nb1", .backup = "b1", .output = OutputObject::Json}),
        {rest("POST", "/notebook/nb1/backup/b1/fork", ok(notebook("nb2")))},
        json::array({sent("POST /notebook/nb1/backup/b1/fork")}),
        notebook_text("nb2") + "\n"},
       {""}},
      {{"fork with a name sends it",
        via_notebook(
            BackupFork{.notebook = "nb1", .backup = "b1", .name = "copy", .output = OutputObject::Json}),
        {rest("POST", "/notebook/nb1/backup/b1/fork", ok(notebook("nb2")))},
        json::array({sent("POST /notebook/nb1/backup/b1/fork", {{"name", "copy"}})}),
        notebook_text("nb2") + "\n"},
       {""}},
      {{"the project's policy without a notebook",
        via_notebook(GetWorkspaceBackupRetentionPolicy{.output = OutputObject::Json}),
        {capabilities("CapabilitiesGetProjectNotebookWorkspaceRetentionPolicy", {{"message", policy}})},
        json::array({{{"grpc", "CapabilitiesGetProjectNotebookWorkspaceRetentionPolicy"},
                      {"request", json::object()}}}),
        policy_json}},
      {{"the notebook's policy with one",
        via_notebook(GetWorkspaceBackupRetentionPolicy{.notebook = "nb1", .output = OutputObject::Json}),
        {notebook_service("NotebookGetNotebookWorkspaceRetentionPolicy", {{"message", policy}})},
        json::array(
            {{{"grpc", "NotebookGetNotebookWorkspaceRetentionPolicy"}, {"request", {{"id", "nb1"}}}}}),
        policy_json}},
      {{"update of the project's policy: 0 is a value",
        via_notebook(
            UpdateWorkspaceBackupRetentionPolicy{.retained_number = 0, .output = OutputObject::Json}),
        {capabilities("CapabilitiesUpdateProjectNotebookWorkspaceRetentionPolicy", {{"message", policy}})},
        json::array({{{"grpc", "CapabilitiesUpdateProjectNotebookWorkspaceRetentionPolicy"},
                      {"request", {{"retained_number", 0}}}}}),
        policy_json}},
      {{"update of a notebook's policy, gRPC down: one REST request",
        via_notebook(UpdateWorkspaceBackupRetentionPolicy{
            .notebook = "nb1", .lifetime_in_days = 7, .output = OutputObject::Json}),
        {notebook_service("NotebookUpdateNotebookWorkspaceRetentionPolicy",
                          {{"status", {{"code", "UNAVAILABLE"}, {"message", "down"}}}}),
         rest("PUT", "/notebook/nb1/workspace-backup-retention-policy", ok(policy))},
        json::array({{{"grpc", "NotebookUpdateNotebookWorkspaceRetentionPolicy"},
                      {"request",
                       {{"id", "nb1"},
                        {"update_notebook_workspace_backup_retention_policy", {{"lifetime_in_days", 7}}}}}},
                     sent("PUT /notebook/nb1/workspace-backup-retention-policy", {{"lifetimeInDays", 7}})}),
        policy_json},
       {""}},
  });
}

}  // namespace
}  // namespace zembu::command::notebook
