// The Python WebSocket servers of ws_peer.py (beside this file) as a child of the test process:
// started once per suite, stopped when its standard input closes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace zembu_common::testing {

/// The whole content of `path`, or nothing when it does not exist (yet) or cannot be read.
inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

/// `path`'s content once it appears, waiting up to `limit`.
inline std::optional<std::string> wait_for_file(const std::filesystem::path& path,
                                                std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto text = read_file(path)) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

class WsPeer {
 public:
  /// Starts ws_peer.py and waits for its port file.
  static std::expected<WsPeer, std::string> start(const std::filesystem::path& folder) {
    const std::filesystem::path script = std::filesystem::path(ZEMBU_COMMON_TESTS_DIR) / "ws" / "ws_peer.py";
    const std::string port_file = (folder / "peer-ports.json").string();
    std::array<int, 2> fds{};
    if (pipe2(fds.data(), O_CLOEXEC) != 0) return std::unexpected("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    std::array<std::string, 4> args{"/usr/bin/python3", script.string(), "--port-file", port_file};
    std::array<char*, 5> argv{args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (spawned != 0) {
      ::close(fds[1]);
      return std::unexpected("cannot run /usr/bin/python3");
    }
    WsPeer peer(pid, fds[1]);
    auto text = wait_for_file(port_file);
    if (!text) return std::unexpected("ws_peer.py did not write its port file");
    const auto ports = nlohmann::json::parse(*text);
    peer.library_port_ = ports.at("library").get<int>();
    peer.raw_port_ = ports.at("raw").get<int>();
    return peer;
  }

  WsPeer(WsPeer&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        stdin_(std::exchange(other.stdin_, -1)),
        library_port_(other.library_port_),
        raw_port_(other.raw_port_) {}
  WsPeer& operator=(WsPeer&&) = delete;
  ~WsPeer() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      for (int i = 0; i < 250 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
  }

  /// "ws://127.0.0.1:<port>" of the `websockets` server.
  std::string library_url() const { return "ws://127.0.0.1:" + std::to_string(library_port_); }
  /// "ws://127.0.0.1:<port>" of the hand-written server.
  std::string raw_url() const { return "ws://127.0.0.1:" + std::to_string(raw_port_); }

 private:
  WsPeer(pid_t pid, int stdin_fd) : pid_(pid), stdin_(stdin_fd) {}

  pid_t pid_ = -1;
  int stdin_ = -1;
  int library_port_ = 0;
  int raw_port_ = 0;
};

}  // namespace zembu_common::testing
