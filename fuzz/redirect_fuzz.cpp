// The request line the browser sends back at the end of a browser login, over a real loopback
// connection. A redirect is taken only with both its code and its state named in the query, a line
// longer than the cap is refused, and what the listener takes is what the line alone says. The
// listener waits for the state the line names when it parses (another line is turned away, and the
// wait ends when no other connection comes).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <zembu/command/auth/redirect.hpp>
#include <zembu_common/utils/util.hpp>

#include "check.hpp"

namespace {

namespace auth = zembu::command::auth;
using zembu_common::utils::util::form_urldecode;
using zembu_common::utils::util::form_urlencode;

/// Whether a "&"-separated part of the query of `line` is named `name` once decoded.
bool names(std::string_view line, std::string_view name) {
  const std::size_t space = line.find(' ');
  std::string_view query = line.substr(space + 1);
  query = query.substr(0, query.find(' ')).substr(2);
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    if (form_urldecode(part.substr(0, part.find('='))) == name) return true;
    if (amp == std::string_view::npos) return false;
    query.remove_prefix(amp + 1);
  }
}

/// Sends `bytes` to a fresh listener waiting for the redirect with `state` and returns what it took.
std::expected<auth::Redirect, zembu::utils::error::Error> through_listener(std::string_view bytes,
                                                                           std::string_view state) {
  auto listener = auth::RedirectListener::bind(0);
  ZEMBU_FUZZ_CHECK(listener.has_value());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(listener->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Every input connects anew, so the machine's ephemeral ports may run short for a moment while
  // their closed connections wait out their time: tried again then, on a fresh socket.
  int client = -1;
  for (int tries = 0; tries < 200; ++tries) {
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    const int failed = errno;
    ::close(client);
    client = -1;
    if (failed != EADDRNOTAVAIL && failed != EAGAIN && failed != EINTR) break;
    ::usleep(10000);
  }
  ZEMBU_FUZZ_CHECK(client >= 0);
  ZEMBU_FUZZ_CHECK(::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(bytes.size()));
  ::shutdown(client, SHUT_WR);
  // The listener drops a connection that sends no request line and waits for the next; none comes,
  // so the first check ends the run (our connection, pending before the wait began, is settled in
  // the round that takes it, before any check).
  const auto no_other_connection = [] {
    return std::expected<void, zembu::utils::error::Error>(
        std::unexpected(zembu::utils::error::Error::oauth2("Invalid redirection request")));
  };
  auto taken =
      listener->receive(state, no_other_connection, std::chrono::milliseconds(1), std::chrono::seconds(2));
  // Reset rather than close, so that thousands of runs leave no connections waiting out their end.
  const linger reset{1, 0};
  ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(client);
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string_view line = bytes.substr(0, bytes.find('\n'));

  const auto parsed = auth::parse_redirect(line);
  if (parsed) {
    ZEMBU_FUZZ_CHECK(names(line, "state") && names(line, "code"));
    // The same redirect written plainly reads back the same; without its state it is refused.
    const std::string code = "GET /?code=" + form_urlencode(parsed->code);
    const auto plain = auth::parse_redirect(code + "&state=" + form_urlencode(parsed->state) + " HTTP/1.1");
    ZEMBU_FUZZ_CHECK(plain.has_value() && *plain == *parsed);
    ZEMBU_FUZZ_CHECK(!auth::parse_redirect(code + " HTTP/1.1"));
  }

  const auto taken = through_listener(bytes, parsed ? std::string_view(parsed->state) : "fuzz-state");
  const std::size_t line_length = bytes.find('\n') == std::string_view::npos ? size : line.size() + 1;
  if (line_length > auth::kMaxRequestLine) {
    ZEMBU_FUZZ_CHECK(!taken);
  } else {
    ZEMBU_FUZZ_CHECK(taken.has_value() == parsed.has_value());
    if (taken) ZEMBU_FUZZ_CHECK(*taken == *parsed);
  }
  return 0;
}
