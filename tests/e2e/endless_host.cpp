#include "endless_host.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "other_host.hpp"

namespace zembu::e2e {

EndlessHost::EndlessHost(int status, Body body) : status_(status), body_(body) {
  std::tie(fd_, port_) = listen_on_free_port("127.0.0.1");
  thread_ = std::thread([this] { serve(); });
}

EndlessHost::~EndlessHost() {
  stop_ = true;
  thread_.join();
  for (std::thread& answering : answering_) answering.join();
  ::close(fd_);
}

std::string EndlessHost::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void EndlessHost::serve() {
  while (!stop_) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Each on its own: a client may hold one answer while it asks for another.
    answering_.emplace_back([this, connection] {
      answer(connection);
      ::close(connection);
    });
  }
}

void EndlessHost::answer(int connection) const {
  // The request's head is all it needs; its body, if any, is left unread.
  std::string request;
  while (request.find("\r\n\r\n") == std::string::npos && !stop_) {
    pollfd readable{connection, POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  constexpr std::uint64_t kTwoGib = std::uint64_t{2} << 30;
  const std::string head =
      "HTTP/1.1 " + std::to_string(status_) + " Whatever\r\nContent-Type: application/json\r\n" +
      (body_ == Body::two_gib ? "Content-Length: " + std::to_string(kTwoGib) + "\r\n" : "") +
      "Connection: close\r\n\r\n";
  if (::send(connection, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) return;
  const std::string block(64 * 1024, 'x');
  std::uint64_t sent = 0;
  while (!stop_ && (body_ == Body::endless || sent < kTwoGib)) {
    pollfd writable{connection, POLLOUT, 0};
    if (::poll(&writable, 1, 100) <= 0) continue;
    if (writable.revents & (POLLERR | POLLHUP)) return;
    const std::size_t size =
        body_ == Body::endless
            ? block.size()
            : static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), kTwoGib - sent));
    const ssize_t n = ::send(connection, block.data(), size, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::uint64_t>(n);
  }
}

}  // namespace zembu::e2e
