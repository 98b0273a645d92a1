// `zembu job exec -it` on a real terminal: keys typed in a tmux pane reach the remote command, the
// window's size is sent at once and again when it changes, and the program ends with 0 leaving the
// terminal as it found it.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform.hpp"
#include "tmux.hpp"

namespace zembu::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using zembu::testing::tmux::run;
using zembu::testing::tmux::Session;

class JobExecTerminal : public PlatformTest {
 protected:
  /// The pane's program: the program with `args` (after --token tok) in the test's environment,
  /// then its exit status and the terminal's settings (stty lists those that differ from a sane
  /// terminal), then a pause that keeps them on screen.
  std::vector<std::string> program(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {
        "/bin/sh", "-c", R"("$@"; echo "exit=$?"; stty; echo end; sleep 60)", "sh", "/usr/bin/env", "-i"};
    for (const auto& [name, value] : home_.env()) argv.push_back(name + "=" + value);
    argv.insert(argv.end(), {ZEMBU_BINARY, "--token", "tok"});
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
};

TEST_F(JobExecTerminal, RawSessionFollowsTheWindowAndRestoresTheTerminal) {
  script({{"kind", "ws"},
          {"match", {{"path", "/job/j1/exec"}}},
          {"answer",
           {{"frames",
             {{{"expect", 1}, {"channel", 4}},
              {{"channel", 1}, {"data", "ready\r\n"}},
              {{"expect_bytes", 2}, {"channel", 0}},
              {{"channel", 1}, {"data", "typed\r\n"}},
              {{"expect", 2}, {"channel", 4}},
              {{"channel", 1}, {"data", "bye\r\n"}}}},
            {"end", "close"}}}});

  Session s(program({"job", "exec", "-it", "j1", "--", "sh", "-c", "echo"}));
  s.wait_for("ready");
  const std::string tty = s.pane("#{pane_tty}");
  const std::string raw = run({STTY_PROGRAM, "-F", tty});
  EXPECT_NE(raw.find("-echo"), std::string::npos) << "the session turns echo off:\n" << raw;
  EXPECT_NE(raw.find("-icanon"), std::string::npos) << raw;

  // Raw mode: the keys go as typed, without waiting for a line end.
  s.type("hi");
  s.wait_for("typed");
  const auto resized = std::chrono::steady_clock::now();
  s.tmux({"resize-window", "-x", "100", "-y", "30"});
  s.wait_for("bye");
  // Sent at once; the bound leaves room for a loaded machine, a size sent only with the next key or
  // never would miss it.
  EXPECT_LT(std::chrono::steady_clock::now() - resized, 20s) << "the new size is sent at once";

  const std::string after = s.wait_for("end");
  const std::string settings = after.substr(after.find("exit="));
  EXPECT_TRUE(settings.starts_with("exit=0\n")) << after;
  EXPECT_EQ(settings.find("-echo"), std::string::npos) << "echo is back:\n" << after;
  EXPECT_EQ(settings.find("-icanon"), std::string::npos) << after;

  const json seen = requests("ws");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["query_pairs"], json::parse(R"([["stdin","true"],["stderr","true"],["stdout","true"],
      ["tty","true"],["command","sh"],["command","-c"],["command","echo"]])"));
  std::vector<std::string> sizes;
  std::string typed;
  for (const json& frame : seen[0]["received"]) {
    if (frame["type"] != "binary") continue;
    if (frame["channel"] == 4) sizes.push_back(frame["data"]);
    if (frame["channel"] == 0) typed += frame["data"].get<std::string>();
  }
  EXPECT_EQ(sizes, (std::vector<std::string>{R"({"Height":24,"Width":80})", R"({"Height":30,"Width":100})"}));
  EXPECT_EQ(typed, "hi");
}

}  // namespace
}  // namespace zembu::e2e
