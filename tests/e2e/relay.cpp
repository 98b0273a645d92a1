#include "relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <tuple>

#include "other_host.hpp"

namespace zembu::e2e {

namespace {

/// A connection to `port` of 127.0.0.1, or -1.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

/// Sends all of `bytes`; false once the peer is gone.
bool send_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

SilentRelay::SilentRelay(int target_port, std::string marker, Silence silence)
    : target_port_(target_port), marker_(std::move(marker)), silence_(silence) {
  std::tie(fd_, port_) = listen_on_free_port("127.0.0.1");
  thread_ = std::thread([this] { serve(); });
}

SilentRelay::~SilentRelay() {
  stop_ = true;
  thread_.join();
  for (std::thread& thread : passing_) thread.join();
  ::close(fd_);
}

void SilentRelay::serve() {
  while (!stop_) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const bool first = accepted_++ == 0;
    const std::scoped_lock held(lock_);
    passing_.emplace_back([this, client, first] { pass(client, first); });
  }
}

void SilentRelay::pass(int client, bool first) {
  const int server = connect_to(target_port_);
  const std::array<int, 2> fds{client, server};
  std::array<bool, 2> open{true, server >= 0};
  bool silent = false;
  std::string from_server;  // what the server sent the first connection, until the marker
  std::array<char, 16384> buffer{};
  // A silent connection is held open until the relay ends, as a hung server holds it; one passed on
  // ends with either side.
  while (!stop_ && (silent || (open[0] && open[1]))) {
    const bool stalled = silent && silence_ == Silence::stall;
    std::array<pollfd, 2> ends{pollfd{open[0] && !stalled ? fds[0] : -1, POLLIN, 0},
                               pollfd{open[1] ? fds[1] : -1, POLLIN, 0}};
    if (::poll(ends.data(), ends.size(), 50) <= 0) continue;
    for (std::size_t side = 0; side < ends.size(); ++side) {
      if (!(ends[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(fds[side], buffer.data(), buffer.size(), 0);
      if (n <= 0) {
        open[side] = false;
        continue;
      }
      const std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
      if (silent && silence_ == Silence::swallow) {
        if (side == 0) swallowed_from_client_ += bytes.size();
        continue;
      }
      if (!send_whole(fds[1 - side], bytes)) open[1 - side] = false;
      if (first && side == 1 && !silent) {
        from_server += bytes;
        silent = from_server.find(marker_) != std::string::npos;
      }
    }
  }
  if (server >= 0) ::close(server);
  ::close(client);
}

}  // namespace zembu::e2e
