/*
 * Binds a loopback socket to a port the kernel picks and runs one thread that accepts connections
 * in turn, reads a request from each and sends back the fixed body. The constructor opens the
 * socket before it starts the thread; the destructor raises the stop flag and joins the thread
 * before closing the socket, so the thread never polls a closed descriptor. The received text is
 * shared between that thread and the test, and a lock guards it.
 */
#include "other_host.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

namespace zembu::e2e {

std::pair<int, int> listen_on_free_port(const char* at) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the kernel choose; getsockname then reads the chosen port back into the same
  // struct.
  address.sin_port = 0;
  ::inet_pton(AF_INET, at, &address.sin_addr);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 8) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error(std::string("cannot listen on ") + at);
  }
  return {fd, ntohs(address.sin_port)};
}

OtherHost::OtherHost(std::string body, std::string content_type)
    : body_(std::move(body)), content_type_(std::move(content_type)) {
  std::tie(fd_, port_) = listen_on_free_port("127.0.0.2");
  thread_ = std::thread([this] { serve(); });
}

OtherHost::~OtherHost() {
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

std::string OtherHost::url(std::string_view path) const {
  return "http://127.0.0.2:" + std::to_string(port_) + std::string(path);
}

std::string OtherHost::received() const {
  std::scoped_lock held(lock_);
  return received_;
}

void OtherHost::serve() {
  while (!stop_) {
    pollfd waiting{fd_, POLLIN, 0};
    // The 50 ms limit bounds how long the destructor waits for an idle thread to notice the stop
    // flag.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    ::close(connection);
  }
}

void OtherHost::answer(int connection) {
  // The head, then as much body as it announces; whatever comes within ten seconds (a whole request
  // ends the wait at once).
  std::string request;
  // Larger than any request, so reading goes on until the head ends and gives the real size.
  std::size_t wanted = std::string::npos;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (request.size() < wanted && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{connection, POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
    if (const std::size_t end = request.find("\r\n\r\n"); end != std::string::npos) {
      std::size_t length = 0;
      for (std::string_view name : {"content-length:", "Content-Length:"})
        if (const std::size_t at = request.find(name); at != std::string::npos && at < end)
          length = std::stoul(request.substr(at + name.size()));
      // With the blank line at offset 100 and a Content-Length of 20, the request is whole at 124
      // bytes.
      wanted = end + 4 + length;
    }
  }
  {
    std::scoped_lock held(lock_);
    received_ += request;
  }
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: " + content_type_ +
                            "\r\nContent-Length: " + std::to_string(body_.size()) +
                            "\r\nConnection: close\r\n\r\n" + body_;
  ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
}

}  // namespace zembu::e2e
