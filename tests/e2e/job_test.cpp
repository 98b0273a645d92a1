// `zembu job` as a user runs it, against the fake platform: what reaches the platform, what the
// terminal shows, and the exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform.hpp"

namespace zembu::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr std::string_view kJobService = "/ai.v1.JobService/";

// The fake matches a gRPC call by its full path, so method("JobGet") gives
// "/ai.v1.JobService/JobGet".
std::string method(std::string_view name) {
  return std::string(kJobService) + std::string(name);
}

// The smallest job the tests need, in the field names the gRPC answers use. Callers that need
// more, such as a timeout or another spec, change the returned value before scripting it.
json job(std::string_view id, std::string_view state = "RUNNING") {
  return {
      {"id", id},      {"created_at", "2026-12-14T10:00:00Z"},         {"updated_at", "2026-12-14T10:00:00Z"},
      {"user", "ana"}, {"spec", {{"image", "ubuntu"}, {"name", "n"}}}, {"status", {{"state", state}}}};
}

/// Page `page` of `pages`, with the jobs first..first+count-1.
json page_of_jobs(int first, int count, int page, int pages) {
  // Ids run on across pages when the caller moves `first` along: page_of_jobs(101, 100, 2, 3)
  // holds j101 to j200 and calls itself page 2 of 3.
  json items = json::array();
  for (int i = first; i < first + count; ++i) items.push_back(job("j" + std::to_string(i)));
  return {{"items", items}, {"metadata", {{"current_page", page}, {"page_count", pages}}}};
}

class Job : public PlatformTest {};

TEST_F(Job, RunSubmitsTheSpecAndNotesTheTimeout) {
  // The time in the note comes from the platform's answer, not from --timeout, so the created job
  // has to carry timeout_at.
  json created = job("j1");
  created["status"]["timeout_at"] = "2026-12-14T11:00:00Z";
  script_grpc(method("JobNew"), created);
  const Output run = zembu({"job", "run", "ubuntu", "--timeout", "1h", "--restart-on-timeout", "-e", "A=1",
                            "-o", "json", "--", "bash", "-c", "echo $(date)"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(json::parse(run.out)["id"], "j1");
  // The note is all of standard error, which keeps standard output parseable as JSON. The words
  // "and restarted" go with --restart-on-timeout; the rerun test below has the wording without
  // them.
  EXPECT_EQ(run.err, "Note: Job will be interrupted and restarted on 2026-12-14T11:00:00Z\n");
  const json spec = requests("grpc")[0]["request"]["job_spec"];
  EXPECT_EQ(spec["image"], "ubuntu");
  // "$(date)" must arrive as typed, in one element: nothing on the way may expand it or join the
  // command into one string.
  EXPECT_EQ(spec["command"], json({"bash", "-c", "echo $(date)"}));
  // One hour is 3600 seconds, and the value is compared as a JSON string, so a number 3600 would
  // fail here.
  EXPECT_EQ(spec["timeout"], "3600");
  EXPECT_EQ(spec["timeout_auto_restart"], true);
}

// A submission refused over gRPC goes to REST, since the platform did nothing; one that failed where
// the platform may have queued the job is not sent again, and the user is told to look first.
TEST_F(Job, RunTakesRestOnlyWhereThePlatformCertainlyDidNotAct) {
  struct Case {
    const char* code;
    int exit_code;
    std::size_t rest_requests;
    // An empty text sets no condition, as every string contains it.
    const char* err;  // part of standard error
  };
  const Case cases[] = {
      {"INVALID_ARGUMENT", 0, 1, ""},
      {"INTERNAL", 1, 0, "the object may have been created: list before trying again"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    // Both cases count requests from zero and script the same method, so neither may see what the
    // other left behind.
    ASSERT_TRUE(fake_->reset());
    refuse_grpc(method("JobNew"), k.code);
    if (k.rest_requests) script_rest("POST", "/job", 200, job("j-rest"));
    const Output run = zembu({"job", "run", "ubuntu", "-o", "json"});
    EXPECT_EQ(run.code, k.exit_code) << run.err;
    EXPECT_THAT(run.err, HasSubstr(k.err));
    EXPECT_EQ(requests("grpc").size(), 1u);
    EXPECT_EQ(requests("rest").size(), k.rest_requests);
    if (k.exit_code == 0) {
      // Only the REST answer has this id, so the printed job must have come from there.
      EXPECT_EQ(json::parse(run.out)["id"], "j-rest");
    }
  }
}

TEST_F(Job, RunWithoutImageIsRefusedBeforeAnyRequest) {
  const Output run = zembu({"job", "run", "--gpu", "1"});
  EXPECT_EQ(run.code, 1);
  // Both streams are joined because the test fixes the message and not the stream it goes to.
  EXPECT_THAT(run.err + run.out, HasSubstr("Image is missing"));
  EXPECT_EQ(requests("grpc").size(), 0u);
}

TEST_F(Job, RerunKeepsTheOldSpecAndItsTimeout) {
  json old = job("j1");
  // The rerun overrides only the name; image, timeout and command are here to be found unchanged
  // in the new submission.
  old["spec"] = {{"image", "old:1"}, {"name", "first"}, {"timeout", "7200"}, {"command", {"a"}}};
  script_grpc(method("JobGet"), old);
  json created = job("j2");
  created["status"]["timeout_at"] = "2026-12-14T12:00:00Z";
  script_grpc(method("JobNew"), created);
  const Output run = zembu({"job", "rerun", "j1", "--name", "second", "-o", "yaml"});
  ASSERT_EQ(run.code, 0) << run.err;
  // The old spec asks for no restart after the timeout, so the note speaks of an interruption
  // alone.
  EXPECT_EQ(run.err, "Note: Job will be interrupted on 2026-12-14T12:00:00Z\n");
  // Index 0 is the JobGet that fetches the old job; index 1 is the JobNew that submits the copy.
  const json spec = requests("grpc")[1]["request"]["job_spec"];
  EXPECT_EQ(spec["image"], "old:1");
  EXPECT_EQ(spec["name"], "second");
  EXPECT_EQ(spec["timeout"], "7200");
  EXPECT_EQ(spec["command"], json({"a"}));
}

TEST_F(Job, GetFallsBackToRestWhenGrpcIsDown) {
  refuse_grpc(method("JobGet"));
  // The REST answer spells the field createdAt where the gRPC one has created_at, so the command
  // has to accept this form too.
  script_rest("GET", "/job/j1", 200, {{"id", "j1"}, {"createdAt", "2026-12-14T10:00:00Z"}});
  const Output get = zembu({"job", "get", "j1", "-o", "json"});
  ASSERT_EQ(get.code, 0) << get.err;
  EXPECT_EQ(json::parse(get.out)["id"], "j1");
}

TEST_F(Job, UnknownJobEndsWithThePlatformsMessage) {
  script({{"kind", "grpc"},
          {"match", {{"method", method("JobGet")}}},
          {"answer", {{"status", {{"code", "NOT_FOUND"}, {"message", "job j9 not found"}}}}}});
  // REST gives the same refusal, so the command ends with this message whether or not it tries the
  // second road.
  script_rest("GET", "/job/j9", 404, {{"message", "job j9 not found"}});
  const Output get = zembu({"job", "get", "j9"});
  EXPECT_EQ(get.code, 1);
  EXPECT_THAT(get.err, HasSubstr("job j9 not found"));
}

// The two listings are one stream: its first table holds the ended jobs and then the running ones.
TEST_F(Job, DefaultListShowsRecentEndedThenRunningJobsAndTheReminder) {
  json ended = page_of_jobs(1, 2, 1, 1);
  // Each answer is tied to its set of states, so the two listings get the right jobs whichever
  // request comes first.
  script({{"kind", "grpc"},
          {"match",
           {{"method", method("JobGetAll")},
            {"request", {{"status_state", {"FAILED", "ERROR", "DONE", "INTERRUPTED"}}}}}},
          {"answer", {{"message", ended}}}});
  script({{"kind", "grpc"},
          {"match",
           {{"method", method("JobGetAll")},
            {"request",
             {{"status_state",
               {"QUEUED", "PENDING", "INITIALIZING", "RUNNING", "INTERRUPTING", "FINALIZING",
                "SYNC_FAILED"}}}}}},
          {"answer", {{"message", page_of_jobs(3, 1, 1, 1)}}}});
  const Output list = zembu({"job", "list", "--fields", "id"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out,
            "ID\nj1\nj2\nj3\n\nOnly non terminated jobs or updated in the last 12 hours are displayed by "
            "default.\n");
  const json calls = requests("grpc");
  ASSERT_EQ(calls.size(), 2u);
  for (const json& call : calls) {
    // The calls are told apart by their first state rather than by position. Only the ended jobs
    // are limited by time.
    if (call["request"]["status_state"][0] == "FAILED") {
      const long long after = std::stoll(call["request"]["updated_after"].get<std::string>());
      // Twelve hours are 43200 seconds; the 5 seconds either way allow for the time between the
      // program reading its clock and this line.
      EXPECT_NEAR(after, static_cast<long long>(std::time(nullptr)) - 43200, 5);
    } else {
      EXPECT_FALSE(call["request"].contains("updated_after"));
    }
  }
}

TEST_F(Job, ListFailingOnPageThreePrintsTheFirstTwoTablesAndFails) {
  // Three answers for one method, used in the order they are scripted: j1 to j100, j101 to j200,
  // then the error.
  script_grpc(method("JobGetAll"), page_of_jobs(1, 100, 1, 3));
  script_grpc(method("JobGetAll"), page_of_jobs(101, 100, 2, 3));
  script({{"kind", "grpc"},
          {"match", {{"method", method("JobGetAll")}}},
          {"answer", {{"status", {{"code", "INTERNAL"}, {"message", "page three broke"}}}}}});
  // REST has to fail as well, or a fallback could supply the third page and the listing would
  // succeed.
  script_rest("GET", "/job", 500, {{"message", "page three broke"}});
  const Output list = zembu({"job", "list", "--all", "--fields", "id"});
  EXPECT_EQ(list.code, 1);
  // One "ID" header for each page printed; j200 is the last row of page two, so that page came out
  // whole before the failure.
  EXPECT_EQ(count_lines(list.out, "ID"), 2);
  EXPECT_EQ(count_lines(list.out, "j200"), 1);
  EXPECT_THAT(list.err, HasSubstr("page three broke"));
}

// A name from the platform is one cell: its line feed shows as an escape and cannot forge a row,
// while JSON keeps the text exact.
TEST_F(Job, ControlsInANameCannotForgeARow) {
  json forged = job("j-1", "DONE");
  forged["spec"]["name"] = "fake\nj-2     ok    DONE";
  const json page = {{"items", json::array({forged})},
                     {"metadata", {{"current_page", 1}, {"page_count", 1}}}};
  // Scripted twice, once for the table run and once for the JSON run below.
  script_grpc(method("JobGetAll"), page, 2);
  const Output list = zembu({"job", "list", "--all"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_THAT(list.out, Not(HasSubstr("\nj-2"))) << list.out;
  // The C++ literal "\\n" is a backslash and the letter n, two visible characters in place of the
  // line feed.
  EXPECT_THAT(list.out, HasSubstr("fake\\nj-2     ok    DONE")) << list.out;
  const Output as_json = zembu({"job", "list", "--all", "-o", "json"});
  ASSERT_EQ(as_json.code, 0) << as_json.err;
  EXPECT_EQ(json::parse(as_json.out)[0]["spec"]["name"], "fake\nj-2     ok    DONE");
}

TEST_F(Job, DeleteReportsEachJobAndTheFailures) {
  script_grpc(method("JobDelete"), json::object());
  script({{"kind", "grpc"},
          {"match", {{"method", method("JobDelete")}, {"request", {{"id", "gone"}}}}},
          {"answer", {{"status", {{"code", "NOT_FOUND"}, {"message", "not found"}}}}}});
  script({{"kind", "grpc"},
          {"match", {{"method", method("JobDelete")}, {"request", {{"id", "bad"}}}}},
          {"answer", {{"status", {{"code", "INTERNAL"}, {"message", "boom"}}}}}});
  // The REST answers repeat both failures, so trying the other road cannot turn either into a
  // deletion.
  script_rest("DELETE", "/job/gone", 404, {{"message", "not found"}});
  script_rest("DELETE", "/job/bad", 500, {{"message", "boom"}});
  const Output del = zembu({"job", "delete", "-f", "j1", "gone", "bad"});
  EXPECT_EQ(del.code, 1);
  EXPECT_THAT(del.out + del.err, HasSubstr("j1 job deleted !"));
  EXPECT_THAT(del.out + del.err, HasSubstr("already deleted !"));
  EXPECT_THAT(del.out + del.err, HasSubstr("was not deleted : "));
  // Of three jobs only "bad" counts as a failure: "gone" is reported as already deleted, and the
  // exit code 1 is due to "bad" alone.
  EXPECT_THAT(del.out + del.err, HasSubstr("1 job(s) were not successfully deleted !"));
}

TEST_F(Job, SilentCommandsSendWhatTheyWereGiven) {
  script_grpc(method("JobKill"), json::object());
  script_grpc(method("JobEdit"), json::object());
  // Setting and removing a label share one method, hence two answers.
  script_grpc(method("JobEditLabel"), json::object(), 2);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"job", "stop", "j1"},
           {"job", "patch", "j1", "--timeout", "90min", "--restart-on-timeout", "false"},
           {"job", "set-label", "j1", "team", ""},
           {"job", "remove-label", "j1", "team"}}) {
    const Output out = zembu(args);
    EXPECT_EQ(out.code, 0) << args[1] << out.err;
    EXPECT_EQ(out.out, "") << args[1];
  }
  // The calls stand in the order of the commands above, one each: stop, patch, set-label,
  // remove-label.
  const json calls = requests("grpc");
  ASSERT_EQ(calls.size(), 4u);
  // 90 minutes are 5400 seconds. The false must be sent outright, since an update without the
  // field would not carry the user's choice.
  EXPECT_EQ(calls[1]["request"]["job_spec_update"],
            json({{"timeout", "5400"}, {"timeout_auto_restart", false}}));
  // An empty label value is still a value and is sent as "", while a removal has no "value" key at
  // all. The comparison is exact, so mixing up the two forms fails.
  EXPECT_EQ(calls[2]["request"]["label_update"], json({{"name", "team"}, {"value", ""}}));
  EXPECT_EQ(calls[3]["request"]["label_update"], json({{"name", "team"}}));
}

TEST_F(Job, DataSyncGoesOverRestWithItsDirection) {
  // The answer is bound to the direction, so a push sent with any other direction would not match
  // it.
  script({{"kind", "rest"},
          {"match", {{"method", "POST"}, {"path", "/job/j1/datasync"}, {"json", {{"direction", "push"}}}}},
          {"answer", {{"json", {{"id", "s1"}}}}}});
  const Output push = zembu({"job", "push-data", "j1", "vol1", "-o", "json"});
  EXPECT_EQ(push.code, 0) << push.err;
  EXPECT_EQ(json::parse(push.out)["id"], "s1");
}

TEST_F(Job, ParseErrorsEndBeforeAnyConnection) {
  // Each command is wrong in its arguments alone, for instance a missing label value, a fractional
  // "1.5h", a state in lower case, or an id whose bytes are not UTF-8.
  for (const auto& args : std::vector<std::vector<std::string>>{{"job", "set-label", "j1", "team"},
                                                                {"job", "run", "ubuntu", "--label", "tier"},
                                                                {"job", "patch", "j1", "--timeout", "1.5h"},
                                                                {"job", "list", "--states", "running"},
                                                                {"job", "get", "j1", "-o", "table"},
                                                                {"job", "get", "\xff\xfe"}}) {
    const Output out = zembu(args);
    EXPECT_EQ(out.code, 1) << args[1];
  }
  // One check after the loop covers all the runs, as the fake is not reset between them.
  EXPECT_EQ(requests("").size(), 0u);
}

}  // namespace
}  // namespace zembu::e2e
