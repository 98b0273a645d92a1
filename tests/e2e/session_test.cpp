// What a run leaves behind: its log lines (with secrets masked), found again with `zembu debug`; the
// application token given for one run; the tokens `zembu logout` forgets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform.hpp"
#include "process.hpp"
#include "tmux.hpp"

namespace zembu::e2e {
namespace {

using nlohmann::json;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

/// The session id of a failed run's hint.
std::string session_id(const Output& failed) {
  std::smatch match;
  EXPECT_TRUE(std::regex_search(failed.err, match, std::regex("> zembu debug ([0-9]+)\n$"))) << failed.err;
  return match.size() > 1 ? match[1].str() : "";
}

/// The UTC second of a session id as log lines write it.
std::string utc_second(const std::string& id) {
  const time_t seconds = static_cast<time_t>(std::stoll(id) / 1000);
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return text;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Debug, PrintsTheLinesOfTheFailedRunsSecond) {
  Home home;
  // The home names no platform: the run fails once its options are read.
  const Output failed = home.zembu({"--token", "SECRET-A", "--app-token=SECRET-D", "datastore", "add", "s3",
                                    "KTA", "http://s3.example", "region-1", "AK", "SECRET-B"});
  ASSERT_EQ(failed.code, 1);
  const std::string id = session_id(failed);
  const Output debug = home.zembu({"debug", id});
  EXPECT_EQ(debug.code, 0);
  EXPECT_EQ(debug.err, "");
  // The lines of the second the failure was reported in, and only those: the run's first lines may
  // fall in the second before, and its command line is looked for in the whole log below.
  const auto printed = lines(debug.out);
  ASSERT_FALSE(printed.empty());
  for (const auto& line : printed) EXPECT_THAT(line, HasSubstr(utc_second(id)));
  // The failure the run printed is among its lines.
  EXPECT_THAT(failed.err, HasSubstr("Model Forge error: request error: "));
  EXPECT_THAT(debug.out, HasSubstr("Model Forge error: request error: "));

  // Without an id: the whole file, the command line of the failed run with its secrets masked.
  const Output all = home.zembu({"debug"});
  EXPECT_EQ(all.code, 0);
  EXPECT_THAT(all.out,
              AllOf(HasSubstr(debug.out), HasSubstr("Command: " ZEMBU_BINARY " debug " + id),
                    HasSubstr("Command: " ZEMBU_BINARY " --token ****** --app-token=****** datastore add s3 "
                              "KTA http://s3.example region-1 AK ******\n")));
  EXPECT_THAT(all.out, Not(HasSubstr("SECRET")));
}

TEST(Debug, RefusesAnIdThatIsNoTime) {
  Home home;
  for (const char* id : {"abc", "12x", "99999999999999999999", "-"}) {
    const Output run = home.zembu({"debug", id});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, StartsWith("\nInvalid session id: " + std::string(id) + "\n"));
  }
}

TEST(Debug, EmptyTokenAfterEqualsIsRefusedNotTakenFromTheNextWord) {
  Home home;
  ASSERT_EQ(home.zembu({"--token", "SECRET-A", "datastore", "list"}).code, 1);
  // Taking 123 as the token would leave the id out and print the whole log.
  const Output debug = home.zembu({"debug", "--token=", "123"});
  EXPECT_EQ(debug.code, 1);
  EXPECT_EQ(debug.out, "--token: 1 required TOKEN missing\nRun with --help for more information.\n");
  EXPECT_EQ(debug.err, "");

  EXPECT_EQ(home.zembu({"datastore", "list", "--app-token=", "SECRET-B"}).code, 1);
  const Output all = home.zembu({"debug"});
  EXPECT_THAT(all.out, HasSubstr("Command: " ZEMBU_BINARY " --token ****** datastore list\n"));
  EXPECT_THAT(all.out, Not(HasSubstr("SECRET")));
}

TEST(Logging, VerboseCopiesTheLogToStandardError) {
  Home home;
  // A configuration file, so that nothing but the log can reach standard error.
  write_file(home.config_file("config.json"), R"({"current_config_name": "default", "configs": {}})");
  EXPECT_EQ(home.zembu({"logout"}).err, "");
  EXPECT_THAT(home.zembu({"-v", "logout"}).err, HasSubstr("Z  INFO Command: " ZEMBU_BINARY " -v logout\n"));
  EXPECT_THAT(home.zembu({"--json-log", "-v", "logout"}).err,
              StartsWith("{\"msg\":\"Command: " ZEMBU_BINARY " --json-log -v logout\","));

  // One file per installation, named by its id, readable by its owner only.
  const json context = json::parse(read_file(home.config_file("context.json")));
  const auto log =
      home.temp() / ("zembu-" + std::to_string(getuid())) / context["uuid"].get<std::string>() / "zembu.log";
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(lines(read_file(log)).size(), 3u);
}

// The file's rule is its own: coloured text lines unless NO_COLOR is set, whatever the streams.
TEST(Logging, FileLinesAreColouredUnlessNoColorIsSet) {
  Home home;
  const struct {
    std::optional<std::string> no_color;
    std::string level;
  } cases[] = {
      {std::nullopt, "\x1b[32m INFO\x1b[0m"},
      {"", "\x1b[32m INFO\x1b[0m"},
      {"1", " INFO"},
  };
  for (const auto& c : cases) {
    auto env = home.env();
    if (c.no_color) env["NO_COLOR"] = *c.no_color;
    ASSERT_EQ(run_program({ZEMBU_BINARY, "-v", "logout"}, env).code, 0);
    const json context = json::parse(read_file(home.config_file("context.json")));
    const auto log = home.temp() / ("zembu-" + std::to_string(getuid())) /
                     context["uuid"].get<std::string>() / "zembu.log";
    const std::vector<std::string> written = lines(read_file(log));
    ASSERT_FALSE(written.empty());
    EXPECT_THAT(written.back(), HasSubstr(c.level + " Command: " ZEMBU_BINARY " -v logout"))
        << c.no_color.value_or("(unset)");
  }
}

TEST(Logging, UnusableTemporaryFolderLeavesTheCommandRunning) {
  Home home;
  auto env = home.env();
  env["TMPDIR"] = (home.path() / "a-file").string();
  write_file(env["TMPDIR"], "");
  const Output run = run_program({ZEMBU_BINARY, "logout"}, env);
  EXPECT_EQ(run.code, 0);
  EXPECT_THAT(run.err, StartsWith("unable to create log directory \"" + env["TMPDIR"] + "/zembu-"));
  EXPECT_THAT(run.out, HasSubstr("You are now logged out."));
}

/// A context store with tokens of two configurations and a stored application token.
constexpr std::string_view kLoggedIn = R"({
  "uuid": "67e55044-10b1-426f-9247-bb680e5fe0c8",
  "access_tokens": {"KTA": "access-kta", "GRA": "access-gra"},
  "admin_tokens": {"KTA": "admin-kta"},
  "project_ids": {"KTA": "project-kta"},
  "app_token": "KEPT",
  "toggles": ["HelpLogin"],
  "features": {"auto_upgrade": false}
})";

TEST(Logout, ForgetsEveryConfigurationsTokensButTheApplicationToken) {
  Home home;
  write_file(home.config_file("context.json"), kLoggedIn);
  const Output run = home.zembu({"logout"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "\nYou are now logged out.\n");
  const json context = json::parse(read_file(home.config_file("context.json")));
  EXPECT_EQ(context, json::parse(R"({
    "uuid": "67e55044-10b1-426f-9247-bb680e5fe0c8",
    "access_tokens": null,
    "app_token": "KEPT",
    "toggles": ["HelpLogin"],
    "features": {"auto_upgrade": false, "confirm_before_upgrade": true, "app_partners_banner": true,
                 "warn_on_default_timeout": true}
  })"));
}

TEST(ContextStore, OneThatCannotBeLoadedStopsEveryCommandNamingItAndIsKept) {
  const std::string kept = R"({"uuid": "67e55044-10b1-426f-9247-bb680e5fe0c8",
    "access_tokens": {"KTA": "access-kta"}, "features": {"auto_upgrade": false}, )";
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> arrange;
    std::string error;
    std::string link;   // what the file is a link to, when it is one
    std::string value;  // a value of the file, which the error never quotes
  };
  const std::vector<Case> cases = {
      {"not JSON", [](const auto& path) { write_file(path, "{ not json"); }, "Serialization error: ", ""},
      {"wrong shape", [&](const auto& path) { write_file(path, kept + R"("toggles": ["Other"]})"); },
       "Serialization error: unknown variant, expected one of `HelpLogin`, in `toggles` at line 2 column ",
       "", "Other"},
      // The file holds tokens: one typed where a list, a switch or the id belongs is named by its
      // place and kind only.
      {"a token for the toggles",
       [&](const auto& path) { write_file(path, kept + R"("toggles": "eyJhbGciOi.T0KEN-toggles"})"); },
       "Serialization error: invalid type: string, expected a sequence, in `toggles` at line 2 column ", "",
       "eyJhbGciOi.T0KEN-toggles"},
      {"a number for a switch",
       [](const auto& path) { write_file(path, R"({"features": {"auto_upgrade": 86421357}})"); },
       "Serialization error: invalid type: integer, expected a boolean, in `features` at line 1 column 38",
       "", "86421357"},
      {"a token for the id", [](const auto& path) { write_file(path, R"({"uuid": "T0KEN-for-the-id"})"); },
       "Serialization error: invalid UUID, in `uuid` at line 1 column 27", "", "T0KEN-for-the-id"},
      {"a link to a file that is not JSON",
       [](const auto& path) {
         write_file(path.parent_path() / "notes.txt", "secret notes\n");
         std::filesystem::create_symlink("notes.txt", path);
       },
       "Serialization error: ", "notes.txt"},
      {"a folder", [](const auto& path) { std::filesystem::create_directories(path); }, "IO error: ", ""},
      {"a loop of links", [](const auto& path) { std::filesystem::create_symlink("context.json", path); },
       "IO error: ", "context.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    const auto path = home.config_file("context.json");
    std::filesystem::create_directories(path.parent_path());
    c.arrange(path);
    const std::string before = read_file(path);
    std::vector<std::vector<std::string>> runs = {{"feature", "list", "-o", "json"}, {"logout"}};
    // The same value given for the run is no more quoted.
    if (!c.value.empty()) runs.push_back({"--token", c.value, "logout"});
    for (const auto& args : runs) {
      SCOPED_TRACE(args[0]);
      const Output run = home.zembu(args);
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.out, "");
      const std::string named = "The context file \"" + path.string() + "\"" +
                                (c.link.empty() ? "" : ", a link to \"" + c.link + "\",");
      EXPECT_THAT(run.err, StartsWith(named + " cannot be loaded: " + c.error));
      EXPECT_THAT(run.err, HasSubstr("\nMove it away or fix it, then run the command again.\n"));
      EXPECT_THAT(run.err, Not(HasSubstr("Unexpected error")));
      if (!c.value.empty()) {
        EXPECT_THAT(run.err, Not(HasSubstr(c.value)));
      }
      EXPECT_EQ(read_file(path), before);
      if (!c.link.empty()) {
        EXPECT_EQ(std::filesystem::read_symlink(path), c.link);
      }
    }
    // No stand-in id, so no log folder shared with every other broken store.
    const auto logs = home.temp() / ("zembu-" + std::to_string(::geteuid()));
    EXPECT_FALSE(std::filesystem::exists(logs / "00000000-0000-0000-0000-000000000000"));
  }
}

TEST(ApplicationToken, OneRunsTokenNeverReachesTheFile) {
  Home home;
  write_file(home.config_file("context.json"), kLoggedIn);
  // A failed run with a token of its own leaves the file as it was.
  EXPECT_EQ(home.zembu({"--token", "ONE-OFF", "job", "list"}).code, 1);
  EXPECT_EQ(json::parse(read_file(home.config_file("context.json")))["app_token"], "KEPT");
  // A successful one saves (logout here) without it, and takes the stored one out as well.
  EXPECT_EQ(home.zembu({"logout", "--token", "ONE-OFF"}).code, 0);
  const std::string text = read_file(home.config_file("context.json"));
  EXPECT_THAT(text, Not(HasSubstr("ONE-OFF")));
  EXPECT_TRUE(json::parse(text)["app_token"].is_null());
}

/// Runs that each hand the program a canary secret, at the most verbose level: none of them may
/// leave it in anything the run wrote, standard output and error or any file of its home and
/// temporary folders (the log among them), nor in what `zembu debug` prints of the log.
class Canary : public PlatformTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_->reset());
    point_at(home_, *fake_, false);  // the REST road: its error bodies are what is checked
  }
  /// Every place of `run`, of the files and of what `zembu debug` prints, where `canary` shows.
  std::vector<std::string> found(const Output& run, const std::string& canary) const {
    return places_showing(run, canary);
  }
};

TEST_F(Canary, NoSecretOfAnErrorBodyAnUrlOrAMistypedOptionIsWrittenAnywhere) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string canary;
    json refused_body;  // the platform's answer (status 400) to POST /token; null: nothing scripted
    std::string shown;  // what the run shows besides
  };
  const json secrets = {{"status", {{"value", "CANARY-value"}}},
                        {"passphrase", "CANARY-passphrase"},
                        {"pwd", "CANARY-pwd"},
                        {"pass", "CANARY-pass"},
                        {"credentials", {{"id", "CANARY-credentials"}}},
                        {"authorization", "CANARY-authorization"},
                        {"bearer", "CANARY-bearer"},
                        {"cookie", "CANARY-cookie"},
                        {"signature", "CANARY-signature"}};
  const Case cases[] = {
      {"an error body",
       {"--token", "tok", "-vvv", "token", "create", "n", "--role", "read"},
       "CANARY-",
       secrets,
       "request error: 400: "},
      {"a password in a URL",
       {"--token", "tok", "-vvv", "datastore", "add", "git", "http", "g",
        "https://bob:CANARY-url@git.example/r.git", "bob"},
       "CANARY-url",
       nullptr,
       ""},
      {"a mistyped secret option",
       {"--token", "tok", "job", "list", "--pass", "CANARY-option", "--x=CANARY-glued"},
       "CANARY-",
       nullptr,
       "The following arguments were not expected: --pass ****** --x=******"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (!c.refused_body.is_null()) script_rest("POST", "/token", 400, c.refused_body);
    const Output run = zembu_bare(c.args);
    EXPECT_NE(run.code, 0);
    EXPECT_THAT(run.out + run.err, HasSubstr(c.shown));
    EXPECT_EQ(found(run, c.canary), std::vector<std::string>{});
  }
}

// A refusal may quote the refused request, environment values and all: wherever the list stands in
// the answer (the whole body, after other text, in a JSON message, in a gRPC status's message),
// its values show nowhere, at the default level or at the most verbose. A value the run sent is
// masked whatever shape quotes it, under a name that does not look secret.
TEST_F(Canary, NoEnvironmentValueQuotedByARefusalIsWrittenAnywhere) {
  const std::string list = R"({"spec":{"env_vars":[{"name":"DB_PASSWORD","value":"CANARY-env"}]}})";
  const auto refused_rest = [](std::string_view path, json answer) {
    answer["status"] = 400;
    script({{"kind", "rest"}, {"match", {{"method", "POST"}, {"path", path}}}, {"answer", answer}});
  };
  const auto refused_grpc = [](std::string_view method, std::string_view code, const std::string& message) {
    script({{"kind", "grpc"},
            {"match", {{"method", method}}},
            {"answer", {{"status", {{"code", code}, {"message", message}}}}}});
  };
  constexpr std::string_view kJobNew = "/ai.v1.JobService/JobNew";
  const std::vector<std::string> notebook = {"notebook",   "run",      "pytorch",
                                             "jupyterlab", "--envvar", "DB_PASSWORD=CANARY-env"};
  const std::vector<std::string> job = {"job", "run", "ubuntu", "-e", "DB_PASSWORD=CANARY-env"};
  const std::vector<std::string> plain_notebook = {"notebook",   "run",      "fw-pytorch",
                                                   "jupyterlab", "--envvar", "NbVarK=CanNbK11"};
  const std::vector<std::string> plain_job = {"-vvv", "job", "run", "ubuntu", "-e", "NbVarK=CanNbK11"};
  const std::string kLongValue = "Lv7Qx2Rw9Tz4" + std::string(100000, 'v');
  const auto refused_notebook_text = [&](std::string text) {
    return [&refused_rest, text] { refused_rest("/notebook", {{"body", text}}); };
  };
  struct Case {
    const char* name;
    bool grpc;  // whether the configuration has the gRPC road
    std::function<void()> refuse;
    std::vector<std::string> args;  // after `--token tok`
    std::string shown;              // a part of standard error
    std::string canary = "CANARY-env";
  };
  const Case cases[] = {
      {"plain text quoting the request", false, refused_notebook_text("bad spec " + list), notebook,
       "request error: 400: bad spec {"},
      {"the request as the whole body", false,
       [&] {
         refused_rest("/notebook", {{"json", json::parse(list)}});
       },
       notebook, "request error: 400: {"},
      {"a message quoting the request", false,
       [&] {
         refused_rest("/notebook", {{"json", {{"message", "bad spec " + list}}}});
       },
       notebook, "request error: 400: bad spec {"},
      {"a gRPC status's message quoting the request", true,
       [&] { refused_grpc(kJobNew, "INTERNAL", "bad spec " + list); }, job, "bad spec {"},
      {"a gRPC status's message, logged before the REST road", true,
       [&] {
         refused_grpc(kJobNew, "INVALID_ARGUMENT", "bad spec " + list);
         refused_rest("/job", {{"body", "bad spec " + list}});
       },
       [&] {
         std::vector<std::string> verbose = job;
         verbose.insert(verbose.begin(), "-vvv");
         return verbose;
       }(),
       "request error: 400: bad spec {"},
      // The value alone, in the shapes a platform's refusal takes.
      {"text naming the variable", false, refused_notebook_text("environment NbVarK=CanNbK11 is not allowed"),
       plain_notebook, "request error: 400: environment NbVarK=****** is not allowed", "CanNbK11"},
      {"text after a colon", false, refused_notebook_text("invalid environment: NbVarK=CanNbK11"),
       plain_notebook, "request error: 400: invalid environment: NbVarK=******", "CanNbK11"},
      {"a list in single quotes", false,
       refused_notebook_text("{'env_vars': [{'name': 'NbVarK', 'value': 'CanNbK11'}]}"), plain_notebook,
       "request error: 400: {'env_vars': [{'name': 'NbVarK', 'value': '******'}]}", "CanNbK11"},
      {"a YAML flow list", false, refused_notebook_text("env_vars: [{name: NbVarK, value: CanNbK11}]"),
       plain_notebook, "request error: 400: env_vars: [{name: NbVarK, value: ******}]", "CanNbK11"},
      {"a YAML block list", false, refused_notebook_text("env_vars:\n- name: NbVarK\n  value: CanNbK11\n"),
       plain_notebook, "  value: ******", "CanNbK11"},
      {"a JSON message naming the variable", false,
       [&] {
         refused_rest("/notebook", {{"json", {{"message", "invalid environment: NbVarK=CanNbK11"}}}});
       },
       plain_notebook, "request error: 400: invalid environment: NbVarK=******", "CanNbK11"},
      {"a gRPC status's message naming the variable, then REST", true,
       [&] {
         refused_grpc(kJobNew, "INVALID_ARGUMENT", "environment NbVarK=CanNbK11 is not allowed");
         refused_rest("/job", {{"body", "environment NbVarK=CanNbK11 is not allowed"}});
       },
       plain_job, "request error: 400: environment NbVarK=****** is not allowed", "CanNbK11"},
      // A refusal longer than a line shows, the value across the cut: masked whole, then cut. A value
      // longer than the cut leaves nothing of it either.
      {"a long text with the value across the cut",
       false,
       refused_notebook_text("refused: " + std::string(4060, 'a') + " env SEED=CqStradPw8Hn3Kq5Zt end"),
       {"notebook", "run", "fw-pytorch", "jupyterlab", "--envvar", "SEED=CqStradPw8Hn3Kq5Zt"},
       "request error: 400: refused: aaaa",
       "CqStradPw8"},
      {"a long text with a longer value across the cut",
       false,
       refused_notebook_text("refused: " + std::string(4060, 'a') + " env SEED=" + kLongValue + " end"),
       {"notebook", "run", "fw-pytorch", "jupyterlab", "--envvar", "SEED=" + kLongValue},
       "request error: 400: refused: aaaa",
       kLongValue.substr(0, 12)},
      {"an app's gRPC status message naming the variable",
       true,
       [&] {
         refused_grpc("/ai.v1.AppService/AppCreate", "INTERNAL",
                      "environment NbVarK=CanNbK11 is not allowed");
       },
       {"app", "run", "ubuntu", "-e", "NbVarK=CanNbK11"},
       "environment NbVarK=****** is not allowed",
       "CanNbK11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    point_at(home_, *fake_, c.grpc);
    c.refuse();
    std::vector<std::string> args = {"--token", "tok"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Output run = zembu_bare(args);
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr(c.shown));
    EXPECT_THAT(run.err, HasSubstr("******"));
    const Output debug = zembu_bare({"debug"});
    EXPECT_THAT(debug.out, HasSubstr("Command: "));
    EXPECT_THAT(debug.out + debug.err, Not(HasSubstr(c.canary)));
    EXPECT_EQ(found(run, c.canary), std::vector<std::string>{});
    EXPECT_EQ(fake_->problems(), "");
  }
}

// A token endpoint's answer that is not UTF-8 is text all the same: its bad bytes written \xNN, and
// the rest masked as any answer is, by value and by shape (JSON members, form pairs), whether the
// login took it for a token or for a refusal, at the default level or at the most verbose.
TEST_F(Canary, NoTokenOfAnAnswerThatIsNotUtf8IsWrittenAnywhere) {
  home_.set_env("PW", "Pw9+of/ann");
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::vector<std::string> canaries;
    std::string shown;  // a part of standard error
  };
  const Case cases[] = {
      {"a token answer with a byte that is not UTF-8",
       200,
       R"({"access_token": "Ac7+Tok/cn", "refresh_token": "Rf7+Tok/cn", "token_type": "bearer", )"
       "\"expires_in\": \"\xff\"}",
       {"Ac7+Tok/cn", "Rf7+Tok/cn"},
       R"("refresh_token": "******", "token_type": "******", "expires_in": "\xFF"})"},
      {"a refusal of bytes as form pairs",
       400,
       "error=\xfe\xff&refresh_token=Rf8+Tok/cn&password=Pw8+Tok/cn",
       {"Rf8+Tok/cn", "Pw8+Tok/cn"},
       "error=\\xFE\\xFF&refresh_token=******&password=******"},
  };
  for (const Case& c : cases)
    for (const std::vector<std::string>& level : {std::vector<std::string>{}, {"-vvv"}}) {
      SCOPED_TRACE(std::string(c.name) + (level.empty() ? "" : ", -vvv"));
      SetUp();
      script({{"kind", "rest"},
              {"match", {{"method", "POST"}, {"path", "/oauth/token"}}},
              {"answer",
               {{"status", c.status},
                {"headers", {{"content-type", "application/json"}}},
                {"body_base64", base64(c.body)}}}});
      std::vector<std::string> args = level;
      args.insert(args.end(), {"login", "-u", "ann", "--password-from-env", "PW"});
      const Output run = zembu_bare(args);
      EXPECT_EQ(run.code, 1);
      EXPECT_THAT(run.err, HasSubstr(c.shown));
      for (const std::string& canary : c.canaries) EXPECT_EQ(found(run, canary), std::vector<std::string>{});
      EXPECT_EQ(found(run, "Pw9+of/ann"), std::vector<std::string>{});
    }
}

/// The lines of `text` that hold `needle`, joined.
std::string lines_with(const std::string& text, std::string_view needle) {
  std::string found;
  for (const std::string& line : lines(text))
    if (line.find(needle) != std::string::npos) found += line + "\n";
  return found;
}

bool coloured(const std::string& text) {
  return text.find("\x1b[") != std::string::npos;
}

class Colour : public PlatformTest {};

// One rule for every writer, each stream on its own: colour only on a terminal, without --no-color
// and with NO_COLOR unset or empty. A help page, a success line and an info banner are written by
// three runs; the second, with -v, copies its log line to standard error. On a terminal, tmux's
// capture shows the attributes the program set.
TEST_F(Colour, OnlyOnATerminalWithoutNoColorOptionOrVariable) {
  struct Streams {
    const char* name;
    bool out_terminal, err_terminal;
  };
  const Streams kinds[] = {
      {"pipes", false, false}, {"terminal", true, true}, {"stderr to a file", true, false}};
  const std::optional<std::string> variables[] = {std::nullopt, "", "1"};
  script_grpc("/ai.v1.AppService/AppGetAll",
              {{"items", json::array()}, {"metadata", {{"current_page", 1}, {"page_count", 1}}}},
              static_cast<int>(std::size(kinds) * 2 * std::size(variables)));
  for (const Streams& kind : kinds)
    for (const bool option : {false, true})
      for (const auto& variable : variables) {
        SCOPED_TRACE(std::string(kind.name) + (option ? " --no-color" : "") +
                     " NO_COLOR=" + variable.value_or("(unset)"));
        auto env = home_.env();
        if (variable) env["NO_COLOR"] = *variable;
        std::vector<std::string> program = {ZEMBU_BINARY};
        if (option) program.push_back("--no-color");
        const std::vector<std::vector<std::string>> runs = {
            {"--help"}, {"-v", "logout"}, {"--token", "tok", "app", "list"}};
        std::string help, success, log, banner;
        if (!kind.out_terminal) {
          std::vector<Output> outputs;
          for (const auto& args : runs) {
            std::vector<std::string> argv = program;
            argv.insert(argv.end(), args.begin(), args.end());
            outputs.push_back(run_program(argv, env));
          }
          help = outputs[0].out, success = outputs[1].out, log = outputs[1].err, banner = outputs[2].err;
        } else {
          // The three runs one after the other in one pane, standard error on it or in a file.
          const auto err_file = home_.temp() / "stderr";
          std::filesystem::remove(err_file);
          const std::string redirect = kind.err_terminal ? "" : " 2>>'" + err_file.string() + "'";
          std::string script;
          for (std::size_t i = 0; i < runs.size(); ++i) {
            script += "\"$@\"";
            for (const auto& word : runs[i]) script += " " + word;
            script += redirect + "; echo '#" + std::to_string(i) + "'; ";
          }
          std::vector<std::string> argv = {"/bin/sh",      "-c", script + "sleep 60", "sh",
                                           "/usr/bin/env", "-i", "TERM=screen"};
          for (const auto& [name, value] : env) argv.push_back(name + "=" + value);
          argv.insert(argv.end(), program.begin(), program.end());
          zembu::testing::tmux::Session pane(argv);
          pane.wait_for("#2");
          const std::string shown = pane.tmux({"capture-pane", "-p", "-e", "-J", "-S", "-"});
          help = lines_with(shown, "For more details");
          success = lines_with(shown, "You are now logged out.");
          const std::string err = kind.err_terminal ? shown : read_file(err_file);
          log = lines_with(err, "INFO");
          banner = lines_with(err, "Serve Box");
        }
        const bool allowed = !option && variable.value_or("").empty();
        EXPECT_THAT(help, HasSubstr("For more details"));
        EXPECT_EQ(coloured(help), allowed && kind.out_terminal) << help;
        EXPECT_THAT(success, HasSubstr("You are now logged out."));
        EXPECT_EQ(coloured(success), allowed && kind.out_terminal) << success;
        EXPECT_THAT(log, HasSubstr("Command: " ZEMBU_BINARY));
        EXPECT_EQ(coloured(log), allowed && kind.err_terminal) << log;
        EXPECT_THAT(banner, HasSubstr("Serve Box"));
        EXPECT_EQ(coloured(banner), allowed && kind.err_terminal) << banner;
      }
}

// The log file's text lines are coloured; `zembu debug` prints them by standard output's rule: plain
// in a pipe (where a search for " ERROR " finds the failure) or with --no-color, as written on a
// colour terminal.
TEST(Debug, PrintsTheLinesInColourOnlyOnAColourTerminal) {
  Home home;
  const Output failed = home.zembu({"--token", "tok", "datastore", "list"});
  ASSERT_EQ(failed.code, 1);
  const std::string id = session_id(failed);
  const json context = json::parse(read_file(home.config_file("context.json")));
  const auto log =
      home.temp() / ("zembu-" + std::to_string(getuid())) / context["uuid"].get<std::string>() / "zembu.log";
  ASSERT_TRUE(coloured(read_file(log)));

  const Output piped = home.zembu({"debug", id});
  EXPECT_EQ(piped.code, 0);
  EXPECT_THAT(piped.out, HasSubstr(" ERROR "));
  EXPECT_FALSE(coloured(piped.out)) << piped.out;

  for (const bool option : {false, true}) {
    SCOPED_TRACE(option ? "terminal, --no-color" : "terminal");
    std::vector<std::string> argv = {"/usr/bin/env", "-i", "TERM=screen"};
    for (const auto& [name, value] : home.env()) argv.push_back(name + "=" + value);
    argv.push_back(ZEMBU_BINARY);
    if (option) argv.push_back("--no-color");
    argv.insert(argv.end(), {"debug", id});
    zembu::testing::tmux::Session pane(argv);
    pane.wait_for_end();
    const std::string errors = lines_with(pane.tmux({"capture-pane", "-p", "-e", "-J", "-S", "-"}), "ERROR");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(coloured(errors), !option) << errors;
  }
}

}  // namespace
}  // namespace zembu::e2e
