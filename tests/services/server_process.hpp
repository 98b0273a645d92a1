// A server a test runs as a process of its own (a script of tests/services, a git daemon), started
// before the clock of whatever the test times and waited on until it serves, however long a loaded
// machine takes to start it: a limit a test shortens then begins with the server already serving,
// and no row depends on a process starting within a few seconds.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zembu::testing {

/// A server process, ended (SIGTERM) when this goes.
class ServerProcess {
 public:
  /// How long a server may take to start on a loaded machine: far longer than any does.
  static constexpr std::chrono::seconds kStartLimit{90};

  /// Starts `argv`, a server that writes the port it listens on to `port_file` once it accepts
  /// connections, and waits for that; throws when it ends first or never gets there.
  static ServerProcess with_port_file(std::vector<std::string> argv, const std::filesystem::path& port_file) {
    ServerProcess server(std::move(argv));
    server.await([&] { return std::filesystem::exists(port_file); },
                 "write its port to " + port_file.string());
    std::ifstream in(port_file);
    in >> server.port_;
    if (server.port_ <= 0) throw std::runtime_error(port_file.string() + " holds no port");
    return server;
  }

  /// Starts `argv`, a server that listens on `port`, and waits until it accepts a connection there.
  static ServerProcess listening_on(std::vector<std::string> argv, int port) {
    ServerProcess server(std::move(argv));
    server.port_ = port;
    server.await([&] { return server.connect() >= 0 ? (::close(server.fd_), true) : false; },
                 "listen on port " + std::to_string(port));
    return server;
  }

  ServerProcess(ServerProcess&& other) noexcept
      : argv0_(std::move(other.argv0_)), pid_(std::exchange(other.pid_, 0)), port_(other.port_) {}
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ServerProcess& operator=(ServerProcess&&) = delete;
  ~ServerProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

  int port() const { return port_; }

  /// The server's process id, which the caller now ends.
  pid_t release() { return std::exchange(pid_, 0); }

  /// Waits until a connection to the server receives its first byte (an SSH server's banner), and
  /// closes it: the server is then past its start, and answers the next connection at once.
  void await_first_byte() {
    await(
        [&] {
          if (connect() < 0) return false;
          pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
          char byte = 0;
          const bool got = ::poll(&ready, 1, 1000) == 1 && ::recv(fd_, &byte, 1, 0) == 1;
          ::close(fd_);
          return got;
        },
        "send its first byte on port " + std::to_string(port_));
  }

 private:
  explicit ServerProcess(std::vector<std::string> argv) : argv0_(argv.at(0)) {
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0)
      throw std::runtime_error("could not start " + argv0_);
  }

  /// Waits until `ready` holds, checking that the server still runs; throws, saying that it did not
  /// `what`, when it ends first or kStartLimit passes.
  template <class Ready>
  void await(Ready ready, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    for (;;) {
      if (ready()) return;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        throw std::runtime_error(argv0_ + " ended (status " + std::to_string(status) + ") before it could " +
                                 what);
      }
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error(argv0_ + " did not " + what + " within " +
                                 std::to_string(kStartLimit.count()) + " s");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  /// A connection to the server's port (fd_), or -1.
  int connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd_;
    if (fd_ >= 0) ::close(fd_);
    return fd_ = -1;
  }

  std::string argv0_;
  pid_t pid_ = 0;
  int port_ = 0;
  int fd_ = -1;
};

}  // namespace zembu::testing
