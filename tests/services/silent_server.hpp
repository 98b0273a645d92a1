// A TCP server on 127.0.0.1 that takes every connection and never answers: the SSH server whose
// banner never comes, to the tests of how long a client waits on it.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

namespace zembu::testing {

/// A TCP server on 127.0.0.1 that takes every connection and never sends a byte; the connections
/// stay open until it goes.
class SilentServer {
 public:
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        if (const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0) {
          held_.push_back(fd);
          ++accepted_;
        }
      }
    });
  }
  ~SilentServer() {
    thread_.request_stop();
    thread_.join();
    for (const int fd : held_) ::close(fd);
    ::close(listener_);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> held_;
  std::atomic<int> accepted_{0};
  std::jthread thread_;
};

}  // namespace zembu::testing
