// A loopback listener that never answers, for tests of requests that must fail on the client's side.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zembu_common::testing {

/// A TCP socket on 127.0.0.1 that listens (the kernel completes connections) but never speaks.
class SilentListener {
 public:
  SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  /// A port where nothing listens: this listener's, once it is closed.
  static int closed_port() { return SilentListener().port(); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

}  // namespace zembu_common::testing
