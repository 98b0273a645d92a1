// The registry prompts on a real terminal: the program runs in a detached tmux session against the
// fake platform; the test types the answers and checks what was sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform.hpp"

namespace zembu::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class AccountPromptTest : public PlatformTest {
 protected:
  void TearDown() override {
    if (!socket_.empty()) {
      tmux({"kill-server"});
      std::filesystem::remove(socket_);
    }
    PlatformTest::TearDown();
  }

  Output tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-S", socket_});
    return home_.run(TMUX_PROGRAM, args);
  }

  /// Starts `zembu --token tok args` in an 80x24 pane that stays after the program ends.
  void start(const std::vector<std::string>& args) {
    // A short path: a socket's name is limited to about a hundred bytes.
    socket_ = "/tmp/zembu-account-" + std::to_string(getpid()) + "-" + std::to_string(counter_++);
    std::vector<std::string> command = {"-f", "/dev/null", "new-session", "-d",  "-x",
                                        "80", "-y",        "24",          "env", "-i"};
    for (const auto& [name, value] : home_.env()) command.push_back(name + "=" + value);
    command.insert(command.end(), {ZEMBU_BINARY, "--token", "tok"});
    command.insert(command.end(), args.begin(), args.end());
    command.insert(command.end(), {";", "set-option", "-g", "remain-on-exit", "on"});
    ASSERT_EQ(tmux(command).code, 0);
  }
  std::string screen() const { return tmux({"capture-pane", "-p"}).out; }
  /// Waits (up to a minute, for a loaded machine) until the screen shows `text`.
  void expect_screen(std::string_view text) const {
    for (int i = 0; i < 1200 && screen().find(text) == std::string::npos; ++i)
      std::this_thread::sleep_for(50ms);
    EXPECT_NE(screen().find(text), std::string::npos) << screen();
  }
  void type(const std::string& keys) const { tmux({"send-keys", "-l", keys}); }
  void enter() const { tmux({"send-keys", "Enter"}); }
  /// The gRPC requests the program sent, once it has sent one (or after a minute).
  static json sent() {
    json grpc = requests("grpc");
    for (int i = 0; i < 1200 && grpc.empty(); ++i) {
      std::this_thread::sleep_for(50ms);
      grpc = requests("grpc");
    }
    return grpc;
  }

  static inline int counter_ = 0;
  std::string socket_;
};

// `add` asks for the user and the hidden password, asking again after an empty answer.
TEST_F(AccountPromptTest, AddAsksForUserAndPassword) {
  script_grpc("/ai.v1.RegistryService/RegistryNew",
              {{"id", "r1"}, {"url", "reg.example"}, {"username", "robot"}});
  start({"registry", "add", "reg.example", "-o", "json"});
  expect_screen("User:");
  enter();
  type("robot");
  enter();
  expect_screen("Password:");
  type("hunter2");
  enter();
  const json grpc = sent();
  ASSERT_EQ(grpc.size(), 1u);
  expect_screen(R"("kind":"Private"})");
  EXPECT_EQ(screen().find("hunter2"), std::string::npos) << screen();
  EXPECT_EQ(grpc[0]["request"],
            json({{"registry", {{"password", "hunter2"}, {"url", "reg.example"}, {"username", "robot"}}}}));
}

// `update` asks for both even with --url given; an empty answer keeps the current value: the field
// is not sent at all.
TEST_F(AccountPromptTest, UpdateLeavesAFieldAnsweredEmptyUnchanged) {
  script_grpc("/ai.v1.RegistryService/RegistryUpdate", json::object());
  start({"registry", "update", "r1", "--url", "new.example"});
  expect_screen("User (leave empty to keep the current one):");
  enter();
  expect_screen("Password (leave empty to keep the current one):");
  type("s3cret");
  enter();
  const json grpc = sent();
  ASSERT_EQ(grpc.size(), 1u);
  EXPECT_EQ(grpc[0]["request"],
            json({{"id", "r1"}, {"registry_update", {{"password", "s3cret"}, {"url", "new.example"}}}}));
}

}  // namespace
}  // namespace zembu::e2e
