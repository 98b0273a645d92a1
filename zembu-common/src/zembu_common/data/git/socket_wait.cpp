/*
 * Opens a TCP connection without a blocking call, so that a stop request or the deadline can end
 * it at any stage. connect() fixes one deadline, has resolve() look the name up within it, then
 * tries the addresses in list order, with wait_until() watching each connection that is still in
 * progress. Both waits sleep for at most about one kTick before they look at the stop token and
 * the clock again. Failures come back as sentences built around the caller's name for the server.
 */
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <zembu_common/data/git/socket_wait.hpp>
#include <zembu_common/utils/http_client.hpp>
#include <zembu_common/utils/keepalive.hpp>

namespace zembu_common::data::git::socket_wait {

namespace {

// Whole seconds, the fraction cut off: 1500 ms gives "1".
std::string seconds(Clock::duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

struct FreeAddresses {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using Addresses = std::unique_ptr<addrinfo, FreeAddresses>;

/// The addresses of `host`, looked up without blocking: a lookup still running at the deadline or
/// at a stop is left to end on its own (its request is then never freed).
std::expected<Addresses, Failure> resolve(std::string_view host, int port, Clock::time_point deadline,
                                          const std::stop_token& stop, std::string_view server) {
  // The request points into the strings and hints beside it, so all of them live in one heap block
  // that can outlast this call.
  struct Lookup {
    std::string host;
    std::string port;
    addrinfo hints{};
    gaicb request{};
  };
  auto lookup = std::make_unique<Lookup>();
  lookup->host = std::string(host);
  lookup->port = std::to_string(port);
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_service = lookup->port.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* list[] = {&lookup->request};
  if (const int started = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr); started != 0)
    return std::unexpected(fmt::format("could not look up {}: {}", server, ::gai_strerror(started)));
  for (;;) {
    const int state = ::gai_error(&lookup->request);
    if (state == 0) return Addresses(lookup->request.ar_result);
    if (state != EAI_INPROGRESS)
      return std::unexpected(fmt::format("could not look up {}: {}", server, ::gai_strerror(state)));
    // Read once, so that when the deadline and a stop coincide the failure reported is the
    // deadline's.
    const bool late = Clock::now() >= deadline;
    if (late || stop.stop_requested()) {
      // Only a cancelled request may be freed here; otherwise the resolver could still be writing
      // into the block, so ownership is given up.
      if (::gai_cancel(&lookup->request) != EAI_CANCELED) (void)lookup.release();
      if (late)
        return std::unexpected(fmt::format("the name of {} was not found within {} s", server,
                                           seconds(utils::http_client::Waits{}.connect)));
      return std::unexpected(stopped(server));
    }
    // kTick fits in the nanoseconds field alone (100 ms is 100000000); a tick of a second or more
    // would have to fill the seconds too.
    const timespec tick{0, std::chrono::duration_cast<std::chrono::nanoseconds>(kTick).count()};
    const gaicb* const waiting[] = {&lookup->request};
    ::gai_suspend(waiting, 1, &tick);
  }
}

}  // namespace

Failure stopped(std::string_view server) {
  return fmt::format("the operation with {} was stopped", server);
}

std::expected<bool, Failure> wait_until(int fd, short events, Clock::time_point deadline,
                                        const std::stop_token& stop, std::string_view server) {
  for (;;) {
    if (stop.stop_requested()) return std::unexpected(stopped(server));
    const auto now = Clock::now();
    // Checked before polling: with a deadline already past the answer is false, even if the
    // descriptor is ready.
    if (now >= deadline) return false;
    pollfd entry{fd, events, 0};
    // Rounded up to whole milliseconds: with 0.4 ms left poll waits 1 ms, where 0 would make the
    // loop spin.
    const auto wait = std::min<Clock::duration>(kTick, deadline - now);
    const int ready =
        ::poll(&entry, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    // An error or hang-up also counts as ready, so the caller must find out which it was.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR)
      return std::unexpected(fmt::format("could not wait on {}: {}", server, std::strerror(errno)));
  }
}

std::expected<int, Failure> connect(std::string_view host, int port, const std::stop_token& stop,
                                    std::string_view server) {
  const auto limit = utils::http_client::Waits{}.connect;
  // Shared by the lookup and all the addresses; it does not start afresh for each.
  const auto deadline = Clock::now() + limit;
  auto addresses = resolve(host, port, deadline, stop, server);
  if (!addresses) return std::unexpected(addresses.error());
  std::string last = "no address";
  for (const addrinfo* at = addresses->get(); at != nullptr; at = at->ai_next) {
    const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) {
      last = std::strerror(errno);
      continue;
    }
    (void)utils::keepalive::enable(fd);
    if (::connect(fd, at->ai_addr, at->ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS) {
      last = std::strerror(errno);
      ::close(fd);
      continue;
    }
    auto ready = wait_until(fd, POLLOUT, deadline, stop, server);
    // Closed here for both failures below, the stop and the deadline.
    if (!ready || !*ready) ::close(fd);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready)
      return std::unexpected(fmt::format("could not connect to {} within {} s", server, seconds(limit)));
    // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error == 0) return fd;
    last = std::strerror(error);
    ::close(fd);
  }
  return std::unexpected(fmt::format("could not connect to {}: {}", server, last));
}

// "::1" and 22 give "[::1]:22", which keeps the port apart from the address's own colons.
std::string server_name(std::string_view host, int port) {
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

}  // namespace zembu_common::data::git::socket_wait
