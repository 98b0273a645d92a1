#include "endless_host.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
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

bool EndlessHost::send_whole(int connection, std::string_view bytes) const {
  // A framed body goes wrong if a piece is cut short: what one send leaves is sent next.
  while (!bytes.empty()) {
    if (stop_) return false;
    pollfd writable{connection, POLLOUT, 0};
    if (::poll(&writable, 1, 100) <= 0) continue;
    if (writable.revents & (POLLERR | POLLHUP)) return false;
    const ssize_t n = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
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
  const std::string filler(64 * 1024, 'x');
  std::string head =
      "HTTP/1.1 " + std::to_string(status_) + " Whatever\r\nContent-Type: application/json\r\n";
  // What follows the head, sent over and over, each time whole.
  std::string block = filler;
  switch (body_) {
    case Body::two_gib:
      head += "Content-Length: " + std::to_string(kTwoGib) + "\r\n";
      break;
    case Body::endless:
      break;
    case Body::chunked:
      head += "Transfer-Encoding: chunked\r\n";
      block = "10000\r\n" + filler + "\r\n";  // its size in hex
      break;
    case Body::gzip:
      head += "Content-Encoding: gzip\r\n";
      break;
    case Body::endless_line:
      head += "X-Endless: ";
      break;
    case Body::endless_head:
      block.clear();
      while (block.size() < filler.size()) block += "X-More: x\r\n";
      break;
    case Body::trickle:
      head += "Content-Length: " + std::to_string(std::uint64_t{1} << 40) + "\r\n";
      block = "x";
      break;
    case Body::head_trickle:
      head += "X-Slow: ";
      block = "abcd";
      break;
    case Body::interim:
      head.clear();
      block = "HTTP/1.1 100 Continue\r\n\r\n";
      break;
    case Body::silent:
    case Body::silent_body:
      head = body_ == Body::silent ? "" : head + "Content-Length: 100\r\nConnection: close\r\n\r\n";
      if (!send_whole(connection, head)) return;
      // Held open, never another byte, until the client gives up or the host stops.
      while (!stop_) {
        pollfd closed{connection, POLLIN, 0};
        if (::poll(&closed, 1, 100) > 0) return;
      }
      return;
  }
  const bool head_ends = body_ != Body::endless_line && body_ != Body::endless_head &&
                         body_ != Body::head_trickle && body_ != Body::interim;
  if (head_ends) head += "Connection: close\r\n\r\n";
  if (body_ == Body::gzip) {
    // The gzip header, then deflate blocks stored as they are, none of them marked the last.
    head += std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    block = std::string("\x00\xff\xff\x00\x00", 5) + std::string(0xffff, 'x');
  }
  if (!send_whole(connection, head)) return;
  std::uint64_t sent = 0;
  while (!stop_ && (body_ != Body::two_gib || sent < kTwoGib)) {
    const std::size_t size =
        body_ == Body::two_gib
            ? static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), kTwoGib - sent))
            : block.size();
    if (!send_whole(connection, std::string_view(block).substr(0, size))) return;
    sent += size;
    // Far within any stall time, far below any useful rate.
    const bool slow = body_ == Body::trickle || body_ == Body::head_trickle || body_ == Body::interim;
    for (int step = 0; slow && step < 10 && !stop_; ++step)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace zembu::e2e
