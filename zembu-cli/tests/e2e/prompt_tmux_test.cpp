// The prompts on a real terminal: the driver runs in a detached tmux session, the test types with
// send-keys and reads the screen with capture-pane.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

/// Runs `argv` (no shell) and returns its standard output, or discards it when `capture` is off (a
/// program that leaves a server behind would hold the pipe open); fails the test unless it exits 0.
std::string run(const std::vector<std::string>& argv, bool capture = true) {
  int out[2];
  if (pipe(out) != 0) ADD_FAILURE() << "pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture)
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  EXPECT_TRUE(spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0] << " " << argv[1];
  return text;
}

/// A private tmux server, its socket in the temporary folder, running one program in an 80x24 pane
/// that stays on screen after the program ends.
class Session {
 public:
  explicit Session(std::vector<std::string> program)
      : socket_((std::filesystem::temp_directory_path() /
                 ("zembu-prompt-" + std::to_string(getpid()) + "-" + std::to_string(counter_++)))
                    .string()) {
    std::vector<std::string> argv{TMUX_PROGRAM, "-S", socket_, "-f", "/dev/null", "new-session",
                                  "-d",         "-x", "80",    "-y", "24"};
    argv.insert(argv.end(), program.begin(), program.end());
    argv.insert(argv.end(), {";", "set-option", "-g", "remain-on-exit", "on"});
    run(argv, false);
  }
  ~Session() {
    run({TMUX_PROGRAM, "-S", socket_, "kill-server"}, false);
    std::filesystem::remove(socket_);
  }

  std::string tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {TMUX_PROGRAM, "-S", socket_});
    return run(args);
  }
  std::string screen() { return tmux({"capture-pane", "-p"}); }
  void keys(std::vector<std::string> keys) {
    keys.insert(keys.begin(), "send-keys");
    tmux(keys);
  }
  void type(const std::string& text) { tmux({"send-keys", "-l", text}); }
  std::string pane(const std::string& format) {
    auto value = tmux({"display-message", "-p", format});
    return value.substr(0, value.find('\n'));
  }
  /// Waits until the screen shows `text`; returns the screen.
  std::string wait_for(const std::string& text) {
    std::string shown;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      shown = screen();
      if (shown.find(text) != std::string::npos) return shown;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the screen never showed \"" << text << "\":\n" << shown;
    return shown;
  }

 private:
  static inline int counter_ = 0;
  std::string socket_;
};

class Prompts : public ::testing::Test {
 protected:
  void SetUp() override {
    results_ = std::filesystem::temp_directory_path() /
               ("zembu-prompts-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove(results_);
  }
  void TearDown() override { std::filesystem::remove(results_); }

  std::vector<std::string> driver(std::vector<std::string> prompts) {
    prompts.insert(prompts.begin(), {PROMPT_DRIVER, results_.string()});
    return prompts;
  }
  /// The driver's result lines up to the first that begins with `last`, once it is written.
  std::vector<std::string> results(const std::string& last = "done") {
    std::vector<std::string> lines;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      std::ifstream in(results_);
      lines.clear();
      for (std::string line; std::getline(in, line);) {
        if (line.starts_with(last)) {
          if (last == "done") return lines;
          lines.push_back(line);
          return lines;
        }
        lines.push_back(line);
      }
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the driver never wrote \"" << last << "\"";
    return lines;
  }

  std::filesystem::path results_;
};

TEST_F(Prompts, AnswersReachTheProgramAndTheTerminalIsRestored) {
  Session s(driver({"select", "input", "password", "confirm"}));

  // The menu: escape and q do not leave it; arrows move and wrap; Enter picks.
  auto menu = s.wait_for("Choose:");
  EXPECT_NE(menu.find("> first\n  second\n  third"), std::string::npos) << menu;
  s.keys({"q", "Escape", "Up", "Down", "Down"});
  menu = s.wait_for("> second");
  EXPECT_NE(menu.find("  first\n> second\n  third"), std::string::npos) << menu;
  s.keys({"Up", "Up"});
  s.wait_for("> third");
  s.keys({"Down", "Down", "Enter"});

  // The line: an empty line is not taken; backspace edits.
  auto screen = s.wait_for("Name:");
  EXPECT_NE(screen.find("Choose: second"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("> "), std::string::npos) << "the menu is cleared once answered:\n" << screen;
  s.keys({"Enter"});
  s.type("anx");
  s.keys({"BSpace"});
  s.type("a ñ");
  s.wait_for("Name: ana ñ");
  s.keys({"Enter"});

  // The secret never shows.
  s.wait_for("Password:");
  s.keys({"Enter"});
  s.type("s3cret-pw");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(s.screen().find("s3cret"), std::string::npos);
  s.keys({"Enter"});

  // The confirmation takes only y or n.
  s.wait_for("Delete? [y/n]");
  s.keys({"q", "Escape", "Enter", "x"});
  s.keys({"n"});
  screen = s.wait_for("Delete? [y/n] no");

  EXPECT_EQ(results(),
            (std::vector<std::string>{"select: 1 tty=ok", "input: ana ñ tty=ok", "password: s3cret-pw tty=ok",
                                      "confirm: Operation cancelled by user tty=ok"}));
  EXPECT_EQ(s.screen().find("s3cret"), std::string::npos);
}

TEST_F(Prompts, ConfirmationYesAndControlCharactersInLabels) {
  Session s(driver({"select", "confirm"}));
  auto menu = s.wait_for("Choose:");
  // The label's own escape sequence is not passed to the terminal.
  EXPECT_NE(menu.find("  second\n"), std::string::npos) << menu;
  s.keys({"Enter"});
  s.wait_for("Delete? [y/n]");
  s.keys({"Y"});
  EXPECT_EQ(results(), (std::vector<std::string>{"select: 0 tty=ok", "confirm: yes tty=ok"}));
}

TEST_F(Prompts, InterruptEndsAPromptWithAnError) {
  Session s(driver({"password", "input", "confirm"}));
  s.wait_for("Password:");
  s.type("half");
  s.keys({"C-c"});
  s.wait_for("Name:");
  s.keys({"C-d"});
  s.wait_for("Delete? [y/n]");
  s.keys({"C-c"});
  EXPECT_EQ(results(), (std::vector<std::string>{
                           "password: Invalid user input tty=ok", "input: Invalid user input tty=ok",
                           "confirm: Dialogue error: IO error: read interrupted tty=ok"}));
}

TEST_F(Prompts, ATerminatingSignalRestoresTheTerminal) {
  Session s(driver({"killed:password"}));
  s.wait_for("Password:");
  const std::string tty = s.pane("#{pane_tty}");
  auto mode = run({STTY_PROGRAM, "-F", tty});
  EXPECT_NE(mode.find("-echo"), std::string::npos) << "the prompt turns echo off:\n" << mode;
  auto pid = results("pid ");
  ASSERT_FALSE(pid.empty());
  kill(std::stoi(pid.back().substr(4)), SIGTERM);
  EXPECT_EQ(results(), (std::vector<std::string>{pid.back(), "killed:password: killed by signal 15 tty=ok"}));
}

}  // namespace
