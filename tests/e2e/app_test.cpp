// `zembu app` as a user runs it, against the fake platform: what reaches the platform, what the
// terminal shows, and the exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform.hpp"
#include "tmux.hpp"

namespace zembu::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A fragment of the banner, so the tests search for it as a substring. It is expected on standard
// error after `run` and `ls`, and must be absent after a parse error.
constexpr std::string_view kPartnersLine = "Serve Box now offers you a catalog";
constexpr std::string_view kScaleToZeroLine = "You set minimum amount of replicas to 0";

// The scripts match a gRPC call by its full path: method("AppGet") gives
// "/ai.v1.AppService/AppGet".
std::string method(std::string_view name) {
  return "/ai.v1.AppService/" + std::string(name);
}

// A small app record for scripted replies. The state matters to the delete test, where a RUNNING
// app raises a question and a STOPPED one does not.
json app(std::string_view id, std::string_view state = "RUNNING") {
  return {{"id", id}, {"spec", {{"image", "img:1"}, {"name", "web"}}}, {"status", {{"state", state}}}};
}

class App : public PlatformTest {};

// The words after "--" become the command, so "-m" there belongs to python and is not read as an
// option of zembu.
TEST_F(App, RunSendsTheSpecAfterTheBanners) {
  script_grpc(method("AppCreate"), app("a1"));
  const Output run = zembu({"app",    "run",
                            "img:1",  "--auto-min-replicas",
                            "0",      "--auto-max-replicas",
                            "3",      "--auto-resource-type",
                            "CPU",    "--auto-resource-usage-threshold",
                            "75",     "-e",
                            "A=1",    "--probe-path",
                            "/ready", "-o",
                            "json",   "--",
                            "python", "-m",
                            "web"});
  // An ASSERT, because json::parse below throws on output that is not JSON, which would hide the
  // standard error printed here.
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(json::parse(run.out)["id"], "a1");
  // Both banners on standard error, partners first.
  EXPECT_THAT(run.out, Not(HasSubstr(kPartnersLine)));
  // The second banner is searched for from where the first was found, so the check fails when the
  // two come in the other order.
  const auto partners = run.err.find(kPartnersLine);
  ASSERT_NE(partners, std::string::npos) << run.err;
  EXPECT_NE(run.err.find(kScaleToZeroLine, partners), std::string::npos) << run.err;

  const json calls = requests("grpc");
  ASSERT_EQ(calls.size(), 1u);
  // The whole spec is compared, so a stray key fails the test. The minimum of 0 replicas has no
  // key in the expected request, while the maximum of 3 and the threshold of 75 do.
  EXPECT_EQ(calls[0]["request"]["spec"],
            json({{"image", "img:1"},
                  {"command", {"python", "-m", "web"}},
                  {"env_vars", {{{"name", "A"}, {"value", "1"}}}},
                  {"probe", {{"path", "/ready"}}},
                  {"scaling_strategy",
                   {{"automatic",
                     {{"replicas_max", 3}, {"resource_type", "CPU"}, {"average_usage_target", 75}}}}}}));
}

TEST_F(App, RunWithoutImageIsRefusedBeforeAnyRequest) {
  const Output run = zembu({"app", "run", "--replicas", "2"});
  EXPECT_EQ(run.code, 1);
  // The two streams are joined, so this test does not fix which of them carries the message.
  EXPECT_THAT(run.err + run.out, HasSubstr("Image is missing"));
  EXPECT_EQ(requests("").size(), 0u);
}

// The gRPC method is refused, so the printed record can only come from the REST script; comparing
// it whole shows that nothing is added to it.
TEST_F(App, GetFallsBackToRestWhenGrpcIsDown) {
  refuse_grpc(method("AppGet"));
  script_rest("GET", "/app/a1", 200, {{"id", "a1"}, {"spec", {{"image", "img:1"}}}});
  const Output get = zembu({"app", "get", "a1", "-o", "json"});
  ASSERT_EQ(get.code, 0) << get.err;
  EXPECT_EQ(json::parse(get.out), json({{"id", "a1"}, {"spec", {{"image", "img:1"}}}}));
}

TEST_F(App, ListPrintsEveryPageAfterTheBanner) {
  // The two scripts for one method answer in turn. A page_count of 2 in the first reply is what
  // makes the client ask again, and the second reply, page 2 of 2, ends the listing.
  script_grpc(method("AppGetAll"),
              {{"items", {app("a1"), app("a2")}}, {"metadata", {{"current_page", 1}, {"page_count", 2}}}});
  // json::array is spelled out so that a list of one app is an array whatever the brace rules make
  // of a single element.
  script_grpc(method("AppGetAll"),
              {{"items", json::array({app("a3")})}, {"metadata", {{"current_page", 2}, {"page_count", 2}}}});
  const Output list = zembu({"app", "ls", "--fields", "id"});
  ASSERT_EQ(list.code, 0) << list.err;
  // One header for both pages: a header printed again before a3 would fail this comparison.
  EXPECT_EQ(list.out, "ID\na1\na2\na3\n");
  EXPECT_THAT(list.err, HasSubstr(kPartnersLine));
  const json calls = requests("grpc");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1]["request"], json({{"page", 2}, {"order", "desc"}}));
}

TEST_F(App, ChangesPrintNothingButSetImagesMessage) {
  script_grpc(method("AppUpdateScalingStrategy"), json::object());
  script_grpc(method("AppUpdateImage"), {{"message", "Image updated"}});
  script_grpc(method("AppStop"), json::object());
  const Output scale = zembu({"app", "scale", "a1", "--replicas", "2"});
  EXPECT_EQ(scale.code, 0) << scale.err;
  EXPECT_EQ(scale.out, "");
  const Output image = zembu({"app", "set-image", "a1", "img:2"});
  EXPECT_EQ(image.code, 0) << image.err;
  EXPECT_EQ(image.out, "Image updated");  // as the platform wrote it: no line end of ours
  const Output stop = zembu({"app", "stop", "a1"});
  EXPECT_EQ(stop.code, 0) << stop.err;
  EXPECT_EQ(stop.out, "");

  // The calls stand in the order the commands ran: scale, set-image, stop. The stop request is
  // counted, but its content is not compared.
  const json calls = requests("grpc");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["request"], json({{"id", "a1"}, {"spec", {{"fixed", {{"replicas", 2}}}}}}));
  EXPECT_EQ(calls[1]["request"], json({{"id", "a1"}, {"spec", {{"url", "img:2"}}}}));
}

// The id travels twice, in the path and in the body, and the image given by --image is sent under
// the key "url".
TEST_F(App, UpdateGoesOverRest) {
  script({{"kind", "rest"},
          {"match", {{"method", "PUT"}, {"path", "/app/a1"}}},
          {"answer", {{"json", {{"id", "a1"}}}}}});
  const Output update =
      zembu({"app", "update", "a1", "--image", "img:2", "--max-restart-attempts", "0", "-o", "json"});
  ASSERT_EQ(update.code, 0) << update.err;
  EXPECT_EQ(json::parse(update.out)["id"], "a1");
  EXPECT_EQ(requests("rest")[0]["json"],
            // A policy at its defaults (off, no attempts) is sent with no key set.
            json({{"appUpdate", {{"url", "img:2"}, {"restartOnFailure", json::object()}}}, {"id", "a1"}}));
}

TEST_F(App, DeleteReportsEachAppAndTheFailures) {
  // Each script matches on the id in the request, so the outcome for an app does not depend on
  // which one is deleted first.
  script({{"kind", "grpc"},
          {"match", {{"method", method("AppDelete")}, {"request", {{"id", "a1"}}}}},
          {"answer", {{"message", json::object()}}}});
  script({{"kind", "grpc"},
          {"match", {{"method", method("AppDelete")}, {"request", {{"id", "bad"}}}}},
          {"answer", {{"status", {{"code", "INTERNAL"}, {"message", "boom"}}}}}});
  // After the INTERNAL status over gRPC the client tries the same delete over REST. This refusal
  // is the one the user reads, hence "request error: 500: boom" below.
  script_rest("DELETE", "/app/bad", 500, {{"message", "boom"}});
  const Output del = zembu({"app", "delete", "-f", "a1", "bad"});
  EXPECT_EQ(del.code, 1);
  EXPECT_THAT(del.out, HasSubstr("a1 app deleted !"));
  EXPECT_THAT(del.err, HasSubstr("bad app was not deleted : Model Forge error: request error: 500: boom"));
  EXPECT_THAT(del.err, HasSubstr("1 app(s) were not successfully deleted !"));
  for (const json& call : requests("grpc")) EXPECT_EQ(call["request"]["force"], true);
}

// A running app on a real terminal: the question is asked, "n" keeps that app, the next is deleted.
TEST_F(App, DeleteAsksAboutARunningAppOnTheTerminal) {
  // The two reads are answered in turn, r1 as running and s1 as stopped, so the question comes up
  // for r1 alone and one key press is enough.
  script_grpc(method("AppGet"), app("r1", "RUNNING"));
  script_grpc(method("AppGet"), app("s1", "STOPPED"));
  script_grpc(method("AppDelete"), json::object());
  // The shell runs its arguments, prints their exit code and then sleeps, which keeps the screen
  // there to be read. The "sh" after the script fills $0, and `env -i` starts from an empty
  // environment, so the program sees just the variables added below.
  std::vector<std::string> argv = {"/bin/sh", "-c",           R"("$@"; echo "exit=$?"; sleep 60)",
                                   "sh",      "/usr/bin/env", "-i"};
  for (const auto& [name, value] : home_.env()) argv.push_back(name + "=" + value);
  argv.insert(argv.end(), {ZEMBU_BINARY, "--token", "tok", "--no-color", "app", "delete", "r1", "s1"});
  zembu::testing::tmux::Session s(argv);
  // The key is sent only once the question is on the screen, so that it answers this question and
  // is not typed ahead of it.
  s.wait_for("WARNING: app r1 is not in a stopped state. Do you want to delete it anyway?");
  s.keys({"n"});
  const std::string screen = s.wait_for("exit=");
  EXPECT_THAT(screen, HasSubstr("r1 app was not deleted : Operation cancelled by user"));
  EXPECT_THAT(screen, HasSubstr("s1 app deleted !"));
  EXPECT_THAT(screen, HasSubstr("1 app(s) were not successfully deleted !"));
  EXPECT_THAT(screen, HasSubstr("exit=1"));
  const json calls = requests("grpc");
  // Two reads and one delete: the refused r1 causes no delete request. The delete of s1 carries
  // force although -f was not on the command line.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2]["request"], json({{"id", "s1"}, {"force", true}}));
}

TEST_F(App, LogsAskForWhatTheOptionsSay) {
  script({{"kind", "rest"},
          {"match", {{"method", "GET"}, {"path", "/app/a1/log"}}},
          {"answer", {{"chunks", {"one\n", "two\n"}}}}});
  const Output logs = zembu({"app", "logs", "a1", "--replica", "r1", "--tail", "--since", "1710451200"});
  ASSERT_EQ(logs.code, 0) << logs.err;
  EXPECT_EQ(logs.out, "one\ntwo\n");
  // The pairs are compared as a list, so their order counts. A bare --tail is sent as 10, and
  // "from" is sent as "app" without being asked for. The timestamp 1710451200 is 76800 seconds
  // past midnight UTC of 14 March 2024, that is 21:20:00.
  EXPECT_EQ(requests("rest")[0]["query_pairs"],
            json(Pairs{
                {"replica", "r1"}, {"from", "app"}, {"tail", "10"}, {"since", "2024-03-14T21:20:00+00:00"}}));
}

// `zembu app logs a1 | head -1`: once head has its line and goes, the program ends at once, quietly.
TEST_F(App, LogsIntoAReaderThatLeavesEndQuietly) {
  // The delay between chunks gives head time to print the first line and leave, so a later write
  // meets a closed pipe.
  script({{"kind", "rest"},
          {"match", {{"method", "GET"}, {"path", "/app/a1/log"}}},
          {"answer", {{"chunks", {"first\n", "second\n", "third\n"}}, {"chunk_delay_ms", 300}}}});
  // PIPESTATUS is an array of bash, hence BASH_PROGRAM rather than sh; its element 0 is the exit
  // code of zembu, where $? would give that of head. The word after the script is its $0, the
  // binary.
  const Output piped = home_.run(
      BASH_PROGRAM,
      {"-c", R"("$0" --token tok app logs a1 | head -1; echo "zembu=${PIPESTATUS[0]}")", ZEMBU_BINARY});
  EXPECT_EQ(piped.out, "first\nzembu=0\n");
  EXPECT_EQ(piped.err, "");
}

TEST_F(App, ParseErrorsEndBeforeAnyRequestAndWithoutBanners) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"app", "logs", "a1", "--tail", "50"},
           {"app", "logs", "a1", "--from", "web"},
           {"app", "list", "--states", "running"},
           {"app", "delete", "-l", "team"},
           {"app", "scale", "a1", "--auto-min-replicas", "1"},
           {"app", "run", "img", "--auto-min-replicas", "1", "--auto-max-replicas", "2",
            "--auto-resource-type", "CPU", "--auto-resource-usage-threshold", "101"},
           {"app", "set-label", "a1", "team"}}) {
    const Output out = zembu(args);
    EXPECT_EQ(out.code, 1) << args[1] << " " << args[2];
    EXPECT_NE(out.out, "") << args[1] << ": the parse error is on standard output";
    EXPECT_THAT(out.err, Not(HasSubstr(kPartnersLine)));
  }
  // Unlike the rows above, a date that cannot be read is reported on standard error.
  const Output since = zembu({"app", "logs", "a1", "--since", "yesterday"});
  EXPECT_EQ(since.code, 1);
  EXPECT_THAT(since.err, HasSubstr("failed to parse date from input yesterday"));
  // Checked once at the end, so it covers the rows of the loop and the bad date together.
  EXPECT_EQ(requests("").size(), 0u);
}

}  // namespace
}  // namespace zembu::e2e
