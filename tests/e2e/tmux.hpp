// A program on a real terminal: a private tmux server runs it in a detached session, the test
// types with send-keys and reads the screen with capture-pane. The including target defines
// TMUX_PROGRAM, the path of tmux.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zembu::testing::tmux {

using namespace std::chrono_literals;

/// How long a test waits for what a program shows or writes before it fails: a wait that ends as
/// soon as it is shown, long enough for a loaded machine to start the program and tmux.
inline constexpr auto kPatience = 60s;

/// Runs `argv` (no shell) and returns its standard output, or discards it when `capture` is off (a
/// program that leaves a server behind would hold the pipe open); fails the test unless it exits 0.
inline std::string run(const std::vector<std::string>& argv, bool capture = true) {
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
                 ("zembu-tmux-" + std::to_string(getpid()) + "-" + std::to_string(counter_++)))
                    .string()) {
    // The pane stays once the program has ended, however soon, so its status and terminal can be
    // read: the option is set before the session starts.
    std::vector<std::string> argv{TMUX_PROGRAM,   "-S", socket_,       "-f", "/dev/null",
                                  "start-server", ";",  "set-option",  "-g", "remain-on-exit",
                                  "on",           ";",  "new-session", "-d", "-x",
                                  "80",           "-y", "24"};
    argv.insert(argv.end(), program.begin(), program.end());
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
  /// Everything the pane showed, what scrolled away included.
  std::string history() { return tmux({"capture-pane", "-p", "-S", "-"}); }
  void keys(std::vector<std::string> keys) {
    keys.insert(keys.begin(), "send-keys");
    tmux(keys);
  }
  void type(const std::string& text) { tmux({"send-keys", "-l", text}); }
  std::string pane(const std::string& format) {
    auto value = tmux({"display-message", "-p", format});
    return value.substr(0, value.find('\n'));
  }
  /// Waits until the screen shows `text` (up to kPatience, for a loaded machine); returns the screen.
  std::string wait_for(const std::string& text) {
    std::string shown;
    for (auto end = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < end;) {
      shown = screen();
      if (shown.find(text) != std::string::npos) return shown;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the screen never showed \"" << text << "\":\n" << shown;
    return shown;
  }
  /// Waits until the pane's program has ended, all it wrote on screen; returns everything the pane
  /// showed. What a program must not show is looked for here, not after a pause that a slow machine
  /// may outlast.
  std::string wait_for_end() {
    for (auto end = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < end;) {
      if (pane("#{pane_dead}") == "1") return history();
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the program never ended:\n" << screen();
    return history();
  }

 private:
  static inline int counter_ = 0;
  std::string socket_;
};

}  // namespace zembu::testing::tmux
