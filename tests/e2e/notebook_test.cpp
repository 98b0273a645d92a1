// `zembu notebook` and `zembu notebook backup` as a user runs them, against the fake platform: what
// reaches the platform, what the terminal shows, and the exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform.hpp"
#include "tmux.hpp"

namespace zembu::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using json = nlohmann::json;

// Only the id and the state differ between the notebooks the fake platform hands out; a test that
// needs more adds it to the result, as the run test does with lastJobStatus. The state matters to
// a deletion on a terminal, where STOPPED goes at once and RUNNING brings a question.
json notebook(std::string_view id, std::string_view state = "STOPPED") {
  return {{"id", id},
          {"createdAt", "2026-12-14T10:00:00Z"},
          {"updatedAt", "2026-12-14T10:00:00Z"},
          {"user", "ana"},
          {"spec",
           {{"env", {{"frameworkId", "fw"}, {"editorId", "ed"}}},
            {"resources", json::object()},
            {"volumes", json::array()},
            {"unsecureHttp", false},
            {"envVars", json::array()},
            {"timeoutAutoRestart", false}}},
          {"status",
           {{"info", json::object()},
            {"state", state},
            {"duration", 0},
            {"workspace", {{"storageFree", 0}, {"storageUsed", 0}}},
            {"volumes", json::array()}}}};
}

/// Page `number` of `pages`, with the notebooks n<first>..n<first+count-1>.
json page_of_notebooks(int first, int count, int number, int pages) {
  // A count of 0 skips the loop, and json::array() keeps items an empty list instead of null. With
  // first 201 and count 50 the ids run from n201 to n250, the last of the total of 250.
  json items = json::array();
  for (int i = first; i < first + count; ++i) items.push_back(notebook("n" + std::to_string(i)));
  return {{"items", items},
          {"metadata",
           {{"currentPage", number}, {"pageCount", pages}, {"total", 250}, {"links", json::object()}}}};
}

class Notebook : public PlatformTest {};

TEST_F(Notebook, RunSendsTheSpecAndNotesTheStopTime) {
  json created = notebook("nb1", "STARTING");
  created["status"]["lastJobStatus"] = {{"timeoutAt", "2026-12-14T11:00:00Z"}};
  script_rest("POST", "/notebook", 200, created);
  const Output run = zembu({"notebook", "run", "pytorch", "jupyterlab", "-g", "1", "-e", "A=1",
                            "--restart-on-timeout", "-o", "json"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(json::parse(run.out)["id"], "nb1");
  EXPECT_EQ(run.err, "Note: Notebook will be interrupted and restarted on 2026-12-14T11:00:00Z\n");
  const json body = requests("rest")[0]["json"];
  EXPECT_EQ(body["env"]["frameworkId"], "pytorch");
  EXPECT_EQ(body["env"]["editorId"], "jupyterlab");
  EXPECT_EQ(body["resources"]["gpu"], 1);
  EXPECT_EQ(body["envVars"], json::parse(R"([{"name":"A","value":"1"}])"));
  EXPECT_EQ(body["timeoutAutoRestart"], true);

  // Without -o: the description; with the switch off: no note.
  ASSERT_TRUE(fake_->reset());
  // The answer still carries timeoutAt, so a silent second run is not owed to a missing time.
  script_rest("POST", "/notebook", 200, created);
  ASSERT_EQ(zembu({"feature", "disable", "warn-on-default-timeout"}).code, 0);
  const Output quiet = zembu({"notebook", "run", "pytorch", "jupyterlab"});
  ASSERT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_THAT(quiet.out, HasSubstr("nb1"));
  EXPECT_EQ(quiet.err, "");
}

TEST_F(Notebook, ListPrintsTablesOfAHundredAsPagesArrive) {
  // One path gets three answers, one for each page: n1 to n100, n101 to n200 and n201 to n250.
  script_rest("GET", "/notebook", 200, page_of_notebooks(1, 100, 1, 3));
  script_rest("GET", "/notebook", 200, page_of_notebooks(101, 100, 2, 3));
  script_rest("GET", "/notebook", 200, page_of_notebooks(201, 50, 3, 3));
  const Output list = zembu({"notebook", "ls", "--fields", "id", "--states", "STOPPED,RUNNING"});
  ASSERT_EQ(list.code, 0) << list.err;
  // Each page is printed as a table with its own header, so 250 notebooks give three header lines.
  EXPECT_EQ(count_lines(list.out, "ID"), 3);
  EXPECT_EQ(count_lines(list.out, "n250"), 1);
  EXPECT_EQ(list.out.find("ID"), 0u);
  const json seen = requests("rest");
  ASSERT_EQ(seen.size(), 3u);
  // A comma list of states becomes one statusState per state, and the filter is still there on the
  // third page.
  EXPECT_EQ(seen[2]["query"], "statusState=STOPPED&statusState=RUNNING&page=3");
}

TEST_F(Notebook, ListFailingMidwayKeepsTheTablesPrintedAndFails) {
  script_rest("GET", "/notebook", 200, page_of_notebooks(1, 100, 1, 3));
  // The failure comes after the first table is already out, so that table cannot be taken back:
  // n100 stays on standard output, the message goes to standard error and the exit code is 1.
  script_rest("GET", "/notebook", 500, {{"message", "page two broke"}});
  const Output list = zembu({"notebook", "list", "-f", "id"});
  EXPECT_EQ(list.code, 1);
  EXPECT_EQ(count_lines(list.out, "ID"), 1);
  EXPECT_EQ(count_lines(list.out, "n100"), 1);
  EXPECT_THAT(list.err, HasSubstr("page two broke"));

  // Empty: nothing as a table, "[]" as JSON.
  ASSERT_TRUE(fake_->reset());
  // Two runs follow and each asks for this page, hence the 2.
  script_rest("GET", "/notebook", 200, page_of_notebooks(1, 0, 1, 1), 2);
  const Output table = zembu({"notebook", "list"});
  EXPECT_EQ(table.code, 0) << table.err;
  EXPECT_EQ(table.out, "");
  const Output as_json = zembu({"notebook", "list", "-o", "json"});
  EXPECT_EQ(as_json.out, "[]\n");
}

TEST_F(Notebook, DeleteReportsEachNotebookAndTheFailures) {
  script_rest("DELETE", "/notebook/a", 204, nullptr);
  // A 404 means the notebook is gone, which is what a deletion is for, so it is reported as
  // already deleted and left out of the failures: of the three ids only bad counts, hence the 1 in
  // the last message.
  script_rest("DELETE", "/notebook/gone", 404, {{"message", "not found"}});
  script_rest("DELETE", "/notebook/bad", 500, {{"message", "boom"}});
  const Output del = zembu({"notebook", "delete", "-f", "a", "gone", "bad"});
  EXPECT_EQ(del.code, 1);
  EXPECT_THAT(del.out, HasSubstr("a notebook deleted !"));
  EXPECT_THAT(del.out, HasSubstr("gone notebook already deleted !"));
  EXPECT_THAT(del.err, StartsWith("bad notebook was not deleted : "));
  EXPECT_THAT(del.err, HasSubstr("boom"));
  EXPECT_THAT(del.err, HasSubstr("1 notebook(s) were not successfully deleted !"));
  // With -f a request has to be a forced deletion; a look at the notebook's state first, as the
  // terminal test sees without -f, would lack this query and fail here.
  for (const json& r : requests("rest")) EXPECT_EQ(r["query"], "force=true");
}

TEST_F(Notebook, DeleteByLabelIgnoresTheIdsGiven) {
  // The answer is bound to the label query, so the list request must carry the selector. Nothing
  // is scripted for the id a, which must not be deleted.
  script({{"kind", "rest"},
          {"match", {{"method", "GET"}, {"path", "/notebook"}, {"query", {{"labelSelector", "team=ml"}}}}},
          {"answer", {{"json", page_of_notebooks(1, 1, 1, 1)}}}});
  script_rest("DELETE", "/notebook/n1", 204, nullptr);
  const Output del = zembu({"notebook", "delete", "a", "-l", "team=ml", "-f"});
  EXPECT_EQ(del.code, 0) << del.err;
  EXPECT_THAT(del.out, HasSubstr("n1 notebook deleted !"));
  EXPECT_EQ(del.err, "Ignoring id [\"a\"] as you pass label selector\n");
}

TEST_F(Notebook, BackupsAndRetentionPolicies) {
  script_rest("POST", "/notebook/nb1/backup/b1/fork", 200, notebook("nb2"));
  const Output fork = zembu({"notebook", "backup", "fork", "nb1", "b1", "-o", "json"});
  ASSERT_EQ(fork.code, 0) << fork.err;
  EXPECT_EQ(json::parse(fork.out)["id"], "nb2");
  const json forked = requests("rest")[0];
  // A fork is a POST without a body, so no content type may be announced either.
  EXPECT_EQ(forked["body"], "");
  EXPECT_FALSE(forked["headers"].contains("content-type"));

  // The project's policy over gRPC; a notebook's over REST once gRPC is down, with its events.
  ASSERT_TRUE(fake_->reset());
  // The fake takes the gRPC reply in snake_case, while the program prints the camelCase names.
  const json policy = {{"retained_number", 5}, {"lifetime_eviction_threshold", 2}, {"lifetime_in_days", 30}};
  script_grpc("/ai.v1.CapabilitiesService/CapabilitiesGetProjectNotebookWorkspaceRetentionPolicy", policy);
  const Output project = zembu({"notebook", "backup", "get-workspace-backup-retention-policy", "-o", "json"});
  ASSERT_EQ(project.code, 0) << project.err;
  EXPECT_EQ(project.out, R"({"retainedNumber":5,"lifetimeEvictionThreshold":2,"lifetimeInDays":30})"
                         "\n");
  EXPECT_TRUE(requests("rest").empty());

  refuse_grpc("/ai.v1.NotebookService/NotebookUpdateNotebookWorkspaceRetentionPolicy");
  // The match on the body proves that a 0 given by the user is sent and not dropped as a default.
  script({{"kind", "rest"},
          {"match",
           {{"method", "PUT"},
            {"path", "/notebook/nb1/workspace-backup-retention-policy"},
            {"json", {{"retainedNumber", 0}}}}},
          {"answer", {{"json", {{"retainedNumber", 0}}}}}});
  const Output update = zembu({"-vv", "notebook", "backup", "update-workspace-backup-retention-policy", "nb1",
                               "--retained-number", "0"});
  ASSERT_EQ(update.code, 0) << update.err;
  EXPECT_THAT(update.out, HasSubstr("Retained Number"));
  const auto failure =
      update.err.find("Error updating specific notebook workspace backup retention policy through gRPC : ");
  const auto rest =
      update.err.find("Update specific notebook workspace backup retention policy using REST API");
  EXPECT_NE(failure, std::string::npos) << update.err;
  EXPECT_LT(failure, rest);
  EXPECT_EQ(requests("rest").size(), 1u);
}

TEST_F(Notebook, RefusalsEndBeforeAnyRequest) {
  // Values are case-sensitive: running and ID are refused here, where the list test passes RUNNING
  // and id. The ids at the end, two dots and an empty one, would change the meaning of the path
  // they are put in.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"notebook", "run", "fw", "ed", "-o", "description"},
           {"notebook", "list", "--states", "running"},
           {"notebook", "list", "--fields", "ID"},
           {"notebook", "patch", "nb1", "--unsecure-http"},
           {"notebook", "patch", "nb1", "--label", "tier"},
           {"notebook", "run", "fw", "ed", "-v", "nope"},
           {"notebook", "backup", "update-workspace-backup-retention-policy", "--retained-number", "-1"},
           {"notebook", "get", ".."},
           {"notebook", "delete", "-f", ""},
       }) {
    const Output out = zembu(args);
    EXPECT_EQ(out.code, 1) << args[1] << " " << args[2];
  }
  // Counted once after the loop, so a request made by any of the runs fails the test, whatever its
  // kind.
  EXPECT_EQ(requests("").size(), 0u);
  const Output alone = zembu({"notebook", "backup"});
  EXPECT_EQ(alone.code, 1);
  EXPECT_EQ(alone.out, zembu({"notebook", "backup", "--help"}).out);
}

// On a terminal: the stopped notebook goes without a question, the running one is asked about,
// and "n" keeps it.
class NotebookTerminal : public PlatformTest {
 protected:
  // The shell's script runs its arguments as the command, the sh after it being $0 and thus left
  // out of "$@". It then writes the exit code onto the screen, where a test can read it, and
  // sleeps so that the session does not end before the screen is read.
  std::vector<std::string> program(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/bin/sh", "-c",           R"("$@"; echo "exit=$?"; sleep 60)",
                                     "sh",      "/usr/bin/env", "-i"};
    // env -i clears the environment, so the program starts with the test home's variables alone.
    // They must come before the program's path, since env takes the first word without = as the
    // command.
    for (const auto& [name, value] : home_.env()) argv.push_back(name + "=" + value);
    argv.insert(argv.end(), {ZEMBU_BINARY, "--no-color", "--token", "tok"});
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
};

TEST_F(NotebookTerminal, DeclinedRunningNotebookIsKept) {
  script_rest("GET", "/notebook/a", 200, notebook("a", "STOPPED"));
  script_rest("DELETE", "/notebook/a", 204, nullptr);
  script_rest("GET", "/notebook/b", 200, notebook("b", "RUNNING"));
  zembu::testing::tmux::Session s(program({"notebook", "delete", "a", "b"}));
  s.wait_for("WARNING: notebook b is still running. Do you want to delete it anyway? [y/n]");
  s.type("n");
  const std::string screen = s.wait_for("exit=");
  EXPECT_THAT(screen, HasSubstr("a notebook deleted !\n"));
  EXPECT_THAT(screen, HasSubstr("b notebook was not deleted : Operation cancelled by user\n"));
  EXPECT_THAT(screen, HasSubstr("1 notebook(s) were not successfully deleted !"));
  EXPECT_THAT(screen, HasSubstr("exit=1"));
  std::vector<std::string> sent;
  for (const json& r : requests("rest"))
    sent.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
  // Equal vectors fix the order too: each notebook is looked up just before its own turn, and no
  // DELETE follows the lookup of b.
  EXPECT_EQ(sent, (std::vector<std::string>{"GET /notebook/a", "DELETE /notebook/a", "GET /notebook/b"}));
}

}  // namespace
}  // namespace zembu::e2e
