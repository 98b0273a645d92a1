/*
 * Drives the built program against a fake server that a whole suite shares. Suite set-up starts
 * the server; each test then resets it and writes a configuration pointing at it into a home of
 * its own. A test scripts the server's answers, runs the program through that home, then reads
 * back the requests received or searches what the run left behind for a secret. The scripting
 * helpers all build a JSON spec and hand it to one method that fails the test when the server
 * rejects it.
 */
#include "platform.hpp"

#include <algorithm>
#include <cstdlib>

namespace zembu::e2e {

using fake_platform::Side;
using nlohmann::json;

std::optional<fake_platform::FakePlatform> PlatformTest::fake_;

void point_at(Home& home, const fake_platform::FakePlatform& fake, bool grpc) {
  const std::string http = fake.url(Side::http);
  json config = {{"cli_url", http + "/cli"},
                 {"api_http_url", http},
                 {"api_ws_url", fake.url(Side::ws)},
                 {"shared_registry", "registry.fake.invalid"},
                 {"oauth2",
                  {{"client_id", "zembu-cli"},
                   {"client_secret", "cli-secret"},
                   {"scope", "openid profile"},
                   {"auth_url", http + "/oauth/authorize"},
                   {"token_url", http + "/oauth/token"},
                   {"redirect_url", "http://127.0.0.1:8080"},
                   {"redirect_port", 8080}}}};
  // Without gRPC the key is left out altogether rather than written empty.
  if (grpc) config["grpc_url"] = fake.url(Side::grpc);
  json file = {{"current_config_name", kFakeConfig}, {"configs", {{kFakeConfig, config}}}};
  write_file(home.config_file("config.json"), file.dump(2));
  // A fresh answer of the upgrade check: a run on a terminal asks nothing of the platform.
  write_file(home.config_file("VERSION"), "0.0.1");
  // Home::env builds the program's environment from scratch, so a variable set in the test process
  // alone would not reach it.
  home.set_env("no_proxy", "*");
}

void PlatformTest::SetUpTestSuite() {
  setenv("no_proxy", "*", 1);
  fake_.emplace(fake_platform::FakePlatform::start_for_suite());
}

void PlatformTest::SetUp() {
  // A failed reset returns from here, before a configuration is written.
  ASSERT_TRUE(fake_->reset());
  point_at(home_, *fake_);
}

std::vector<std::string> PlatformTest::on_terminal(const std::vector<std::string>& args) const {
  // The shell takes "sh" as $0 and everything from /usr/bin/env on as "$@", so arguments need no
  // quoting. As env -i starts from nothing, TERM has to be named here; the home's variables follow
  // it and would win over it.
  std::vector<std::string> argv = {
      "/bin/sh", "-c", R"("$@"; echo "exit=$?"; sleep 60)", "sh", "/usr/bin/env", "-i", "TERM=screen"};
  for (const auto& [name, value] : home_.env()) argv.push_back(name + "=" + value);
  argv.insert(argv.end(), {ZEMBU_BINARY, "--token", "tok"});
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

Output PlatformTest::zembu(const std::vector<std::string>& args, std::string_view input) const {
  std::vector<std::string> all = {"--token", "tok"};
  all.insert(all.end(), args.begin(), args.end());
  return home_.zembu(all, input);
}

std::vector<std::filesystem::path> PlatformTest::session_logs() const {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.temp()))
    if (entry.path().filename() == "zembu.log") found.push_back(entry.path());
  return found;
}

std::vector<std::string> PlatformTest::places_showing(const Output& run, const std::string& canary) const {
  return places_showing(run, [&](std::string_view text) { return forms_shown(text, canary); });
}

// The files are searched before any `zembu debug` runs, so whatever those runs write is not
// counted against `run`.
std::vector<std::string> PlatformTest::places_showing(const Output& run, const Finder& shown) const {
  std::vector<std::string> where = places_holding(run, home_, shown);
  // What must show of the run, in either of the log's line forms.
  const auto search = [&](const std::vector<std::string>& args, std::vector<std::string_view> expected) {
    // This run must prove it printed log lines: finding no secret in an empty output would say
    // nothing.
    const Output debug = zembu_bare(args);
    EXPECT_TRUE(std::ranges::any_of(
        expected, [&](std::string_view form) { return debug.out.find(form) != std::string::npos; }))
        << "zembu " << args.back() << ": " << debug.out;
    for (const std::string& form : shown(debug.out + debug.err))
      where.push_back("zembu " + args.back() + " (" + form + "): " + debug.out);
  };
  search({"debug"}, {"Command: "});
  constexpr std::string_view kHint = "> zembu debug ";
  // The session name runs from the hint to the end of its line. With "> zembu debug abc\n" at 0,
  // the hint is 14 long and the newline is at 17, which leaves 3 characters. Only the first hint
  // counts, and a run without one gets just the plain search.
  if (const auto at = run.err.find(kHint); at != std::string::npos)
    search({"debug", run.err.substr(at + kHint.size(), run.err.find('\n', at) - at - kHint.size())},
           {" ERROR ", R"("level":"error")"});
  return where;
}

void PlatformTest::script(const json& spec) {
  // The assertion returns from this method only; a test that calls it goes on with the failure
  // recorded.
  auto id = fake_->script(spec);
  ASSERT_TRUE(id) << id.error();
}

void PlatformTest::script_grpc(std::string_view method, const json& answer, int times) {
  script({{"kind", "grpc"},
          {"match", {{"method", method}}},
          {"answer", {{"message", answer}}},
          {"times", times}});
}

void PlatformTest::refuse_grpc(std::string_view method, std::string_view status, int times) {
  script({{"kind", "grpc"},
          {"match", {{"method", method}}},
          {"answer", {{"status", {{"code", status}, {"message", "refused by the test"}}}}},
          {"times", times}});
}

void PlatformTest::script_rest(std::string_view method, std::string_view path, int status, const json& body,
                               int times) {
  json answer = {{"status", status}};
  // A null body leaves "json" out of the answer, which differs from answering with a JSON null.
  if (!body.is_null()) answer["json"] = body;
  script({{"kind", "rest"},
          {"match", {{"method", method}, {"path", path}}},
          {"answer", answer},
          {"times", times}});
}

json PlatformTest::requests(std::string_view kind) {
  auto got = fake_->requests(kind);
  EXPECT_TRUE(got) << got.error();
  // A failed query is already recorded as a failure; the empty array lets the caller go on looping
  // or counting.
  return got ? *got : json::array();
}

}  // namespace zembu::e2e
