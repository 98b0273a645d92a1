// The local end of the browser login: a listener on 127.0.0.1 that waits for the request the browser
// makes when the authorization server sends it back, reads the code and the state from its request
// line, and answers with a short page. Any local process may connect to it: what is not the redirect
// of this login is told so and does not end the wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <zembu/utils/error.hpp>

namespace zembu::command::auth {

/// What the authorization server sent back through the browser.
struct Redirect {
  std::string code;
  std::string state;
  bool operator==(const Redirect&) const = default;
};

/// The longest request line taken from the browser, its line end included.
inline constexpr std::size_t kMaxRequestLine = 16 * 1024;

/// The most connections read side by side. When one more comes, the oldest still short of its
/// request line is dropped, never one taken in the listener's current round or the one before:
/// what holds connections open, silent or sending a line a piece at a time, cannot keep a new one
/// out, and the browser, which sends its request as soon as it connects, is read before it could
/// be pushed out.
inline constexpr std::size_t kMaxConnections = 64;

/// The whole answer the browser gets, line feeds only, no header.
inline constexpr std::string_view kRedirectReply =
    "HTTP/1.1 200 OK\n\nYou can now close this page and go back to your terminal.\n";

/// The answer to a request that is not the redirect of this login; the listener goes on waiting.
inline constexpr std::string_view kNotRedirectReply =
    "HTTP/1.1 400 Bad Request\n\nThis is not the address a login comes back to.\n";

/// An OAuth2 endpoint's refusal as the user reads it: its error code, then ": " and the
/// description, then " (see " the link ")", each when given.
std::string refusal_text(std::string_view error, const std::optional<std::string>& description,
                         const std::optional<std::string>& uri);

/// The code and state of a redirect's request line ("GET /?code=c&state=s HTTP/1.1", line end
/// optional). The request target is the line's second field split at spaces; its first two
/// characters (the root path's "/" and the "?") are skipped, the rest is the query. Each part of the
/// query between "&" is split at its first "=" and both sides are form-decoded (a later name
/// replaces an earlier one). "Invalid redirection request" (OAuth2) when the target is missing or
/// shorter than two characters, a part has no "=" (a query ending in "&" included), or the code or
/// the state is missing.
std::expected<Redirect, utils::error::Error> parse_redirect(std::string_view line);

class RedirectListener {
 public:
  /// Listens on 127.0.0.1:`port` (0: any free port), the address reusable at once; Io when it cannot.
  static std::expected<RedirectListener, utils::error::Error> bind(std::uint16_t port);
  RedirectListener(RedirectListener&& other) noexcept;
  RedirectListener& operator=(RedirectListener&&) = delete;
  ~RedirectListener();

  /// The port it listens on.
  std::uint16_t port() const;

  /// Waits for the redirect of the login whose state is `state`: the first request line whose query
  /// names that state (parts without "=" passed over; the query read from the target's third
  /// character, or after its first "?"). Connections are read side by side, up to kMaxConnections
  /// at once, each for `read_limit` from when it was taken. Every other connection is answered
  /// kNotRedirectReply and closed, and the wait goes on: one whose line is longer than kMaxRequestLine, names
  /// no state or another state, or cannot be read at all. One that sends no line within `read_limit`, fails,
  /// or closes without a byte is dropped. The redirect is the one request served, the other connections
  /// closed: parse_redirect reads it and kRedirectReply answers it; one that parse_redirect refuses ends in
  /// the authorization server's refusal (OAuth2, refusal_text) when it names an `error` without a
  /// code at the root path, else in "Invalid redirection request", and nothing is written back.
  /// There is no time limit on the whole: `check` is asked every `poll`, whatever is connected, and
  /// an error it returns ends the wait. Io when accepting or answering the redirect fails.
  std::expected<Redirect, utils::error::Error> receive(
      std::string_view state, const std::function<std::expected<void, utils::error::Error>()>& check,
      std::chrono::milliseconds poll = std::chrono::milliseconds(100),
      std::chrono::milliseconds read_limit = std::chrono::seconds(10));

 private:
  explicit RedirectListener(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace zembu::command::auth
