#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>
#include <zembu/command/auth/redirect.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu::command::auth {
namespace {

using utils::error::Error;

Error invalid_request() {
  return Error::oauth2("Invalid redirection request");
}

Error last_os_error() {
  return Error(std::error_code(errno, std::system_category()));
}

/// Closes a descriptor when it goes away.
struct Fd {
  int fd = -1;
  explicit Fd(int fd) : fd(fd) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd >= 0) ::close(fd);
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

/// The most connections taken in one round, so that what is already open is read between them
/// however fast new ones come.
constexpr std::size_t kAcceptsPerRound = 16;
// The connections of the current round and of the one before are never dropped to make room, so
// there must always be others to drop.
static_assert(kMaxConnections > 2 * kAcceptsPerRound);

using Clock = std::chrono::steady_clock;

/// A connection whose request line is not in yet.
struct Connection {
  Fd fd;
  std::string data;  // what it sent so far
  Clock::time_point deadline;
  std::uint64_t round = 0;  // the round of the listener that took it
};

/// Where a connection's request line stands after reading what it has sent.
enum class Line {
  pending,   // not all in yet
  complete,  // `data` holds it, its line end included (none when the stream ended first)
  too_long,  // kMaxRequestLine bytes hold no line end
  gone,      // reading failed, or the stream ended without a byte
};

/// Reads what `connection` has sent, without waiting, up to the first line feed or the end of the
/// stream.
Line read_available(Connection& connection) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(connection.fd.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Line::pending : Line::gone;
    if (n == 0) return connection.data.empty() ? Line::gone : Line::complete;
    std::string& data = connection.data;
    const std::size_t before = data.size();
    data.append(buffer, static_cast<std::size_t>(n));
    const std::size_t end = data.find('\n', before);
    const std::size_t length = end == std::string::npos ? data.size() : end + 1;
    if (length > kMaxRequestLine) return Line::too_long;
    if (end != std::string::npos) {
      data.resize(length);
      return Line::complete;
    }
  }
}

/// Writes all of `bytes` on `connection`.
std::expected<void, Error> write_all(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_os_error());
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

/// Reads what the browser has already sent beyond the request line (its headers), so that closing
/// does not reset a connection whose answer it has not read yet.
void drain(int connection) {
  char buffer[4096];
  while (::recv(connection, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

using Pairs = std::map<std::string, std::string>;

/// The request target of a request line: its second field split at spaces (maybe empty); nothing
/// when the line has no space.
std::optional<std::string_view> target_of(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const std::size_t first_space = line.find(' ');
  if (first_space == std::string_view::npos) return std::nullopt;
  const std::string_view target = line.substr(first_space + 1);
  return target.substr(0, target.find(' '));
}

/// `query` as decoded name-value pairs, a later name replacing an earlier one. A part without "="
/// makes it nothing when `strict`, and is passed over otherwise.
std::optional<Pairs> pairs_of(std::string_view query, bool strict) {
  Pairs pairs;
  std::size_t start = 0;
  for (;;) {
    const std::size_t amp = query.find('&', start);
    const std::string_view part =
        query.substr(start, amp == std::string_view::npos ? query.npos : amp - start);
    const std::size_t equals = part.find('=');
    if (equals == std::string_view::npos) {
      if (strict) return std::nullopt;
    } else {
      pairs.insert_or_assign(zembu_common::utils::util::form_urldecode(part.substr(0, equals)),
                             zembu_common::utils::util::form_urldecode(part.substr(equals + 1)));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

/// The query of the request line's target as decoded name-value pairs: the target's first two
/// characters (the root path and its "?") are skipped. Nothing when the target is missing or
/// shorter than two characters, or, when `strict`, a part has no "=".
std::optional<Pairs> query_pairs(std::string_view line, bool strict) {
  const auto target = target_of(line);
  if (!target || target->size() < 2) return std::nullopt;
  return pairs_of(target->substr(2), strict);
}

/// The value of `name` among `pairs`, when there is one.
std::optional<std::string> value_of(const Pairs& pairs, const std::string& name) {
  const auto found = pairs.find(name);
  if (found == pairs.end()) return std::nullopt;
  return found->second;
}

/// Whether `line` is the redirect of the login whose state is `state`: its query, read as
/// parse_redirect reads it or after the target's first "?" (a redirect URL with a path), parts
/// without "=" passed over, names that state. The second reading finds the redirect that comes back
/// to another path than the root whatever the order of its query, so that it ends the login.
bool is_redirect_for(std::string_view line, std::string_view state) {
  const auto has_state = [&](const std::optional<Pairs>& pairs) {
    return pairs && value_of(*pairs, "state") == state;
  };
  if (has_state(query_pairs(line, false))) return true;
  const auto target = target_of(line);
  const std::size_t question = target ? target->find('?') : std::string_view::npos;
  return question != std::string_view::npos && has_state(pairs_of(target->substr(question + 1), false));
}

/// What the login's own redirect ends in when parse_redirect refuses it: the authorization server's
/// refusal when it names one without a code at the root path, else an invalid request (a redirect to
/// another path is one, whatever it holds).
Error failed_redirect(std::string_view line) {
  const auto target = target_of(line);
  if (!target || !target->starts_with("/?")) return invalid_request();
  const auto pairs = query_pairs(line, false);
  const auto error = pairs ? value_of(*pairs, "error") : std::nullopt;
  if (!error || pairs->contains("code")) return invalid_request();
  // The refusal's fields are the authorization server's text, shown as any text of an answer is.
  const auto shown = [&](const std::string& name) -> std::optional<std::string> {
    auto value = value_of(*pairs, name);
    if (value) value = zembu_common::utils::util::shown_body(*value);
    return value;
  };
  return Error::oauth2(refusal_text(*shown("error"), shown("error_description"), shown("error_uri")));
}

}  // namespace

std::string refusal_text(std::string_view error, const std::optional<std::string>& description,
                         const std::optional<std::string>& uri) {
  std::string text(error);
  if (description) text += ": " + *description;
  if (uri) text += " (see " + *uri + ")";
  return text;
}

std::expected<Redirect, Error> parse_redirect(std::string_view line) {
  auto pairs = query_pairs(line, true);
  if (!pairs) return std::unexpected(invalid_request());
  auto code = value_of(*pairs, "code");
  auto state = value_of(*pairs, "state");
  if (!code || !state) return std::unexpected(invalid_request());
  return Redirect{std::move(*code), std::move(*state)};
}

std::expected<RedirectListener, Error> RedirectListener::bind(std::uint16_t port) {
  // Not blocking: a connection that goes before it is taken leaves nothing to accept.
  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.fd < 0) return std::unexpected(last_os_error());
  const int on = 1;
  if (::setsockopt(socket.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    return std::unexpected(last_os_error());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd, SOMAXCONN) != 0)
    return std::unexpected(last_os_error());
  RedirectListener listener(socket.fd);
  socket.fd = -1;
  return listener;
}

RedirectListener::RedirectListener(RedirectListener&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RedirectListener::~RedirectListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint16_t RedirectListener::port() const {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

std::expected<Redirect, Error> RedirectListener::receive(
    std::string_view state, const std::function<std::expected<void, Error>()>& check,
    std::chrono::milliseconds poll, std::chrono::milliseconds read_limit) {
  // Anything local may connect, so every connection is read side by side, each until its own
  // deadline: one that never sends a request, or sends it slowly, keeps no other waiting.
  std::vector<Connection> open;  // oldest first
  std::optional<Connection> redirect;
  // Settles `connection` once its line is in or cannot come: true when it is this login's redirect,
  // kept in `redirect`. What asks for anything else (a page's icon, a stray line, a redirect with
  // another state, a line over the cap) is told so; what sends no line is dropped.
  const auto settle = [&](Connection& connection, Line line) {
    if (line == Line::pending) return false;
    if (line == Line::gone) return true;
    if (line == Line::complete && is_redirect_for(connection.data, state)) {
      redirect.emplace(std::move(connection));
      return true;
    }
    (void)write_all(connection.fd.fd, kNotRedirectReply);
    ::shutdown(connection.fd.fd, SHUT_WR);
    drain(connection.fd.fd);
    return true;
  };

  std::vector<pollfd> waiting;
  auto next_check = Clock::now() + poll;
  for (std::uint64_t round = 1; !redirect; ++round) {
    Clock::time_point wake = next_check;
    waiting.assign(1, pollfd{fd_, POLLIN, 0});
    for (const Connection& connection : open) {
      waiting.push_back(pollfd{connection.fd.fd, POLLIN, 0});
      wake = std::min(wake, connection.deadline);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
    const int ready =
        ::poll(waiting.data(), waiting.size(), static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready < 0 && errno != EINTR) return std::unexpected(last_os_error());
    const auto now = Clock::now();

    // What is open is read before anything new is taken, so that no new connection pushes out one
    // whose line has come in.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < open.size() && !redirect; ++i) {
      Connection& connection = open[i];
      Line line = ready > 0 && waiting[i + 1].revents != 0 ? read_available(connection) : Line::pending;
      if (line == Line::pending && now >= connection.deadline) line = Line::gone;
      if (settle(connection, line)) continue;
      if (kept != i) open[kept] = std::move(connection);
      ++kept;
    }
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(kept), open.end());

    for (std::size_t taken = 0;
         !redirect && ready > 0 && (waiting[0].revents & POLLIN) != 0 && taken < kAcceptsPerRound; ++taken) {
      Fd accepted(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (accepted.fd < 0) {
        if (errno == EINTR) continue;
        // Nothing left to take, or a connection that went before it was taken.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) break;
        return std::unexpected(last_os_error());
      }
      Connection connection{std::move(accepted), {}, now + read_limit, round};
      // The browser sends its request as soon as it connects: most often it is here already. When it
      // is not, its connection was taken in this round and is read in the next one at the latest, so
      // it is never the one dropped for room: the oldest of those taken before goes, each of them
      // still short of its request line (a whole line settles a connection at once).
      if (settle(connection, read_available(connection))) continue;
      if (open.size() >= kMaxConnections)
        open.erase(std::ranges::find_if(open, [&](const Connection& c) { return c.round + 1 < round; }));
      open.push_back(std::move(connection));
    }

    if (!redirect && (ready == 0 || Clock::now() >= next_check)) {
      if (auto checked = check(); !checked) return std::unexpected(std::move(checked.error()));
      next_check = Clock::now() + poll;
    }
  }

  // This login's redirect is the one request served, whatever it holds.
  ::close(std::exchange(fd_, -1));
  open.clear();
  const int connection = redirect->fd.fd;
  const std::string& line = redirect->data;
  std::expected<Redirect, Error> result = parse_redirect(line);
  if (result) {
    // Written whole: the browser's connection waits for it as long as it takes.
    ::fcntl(connection, F_SETFL, ::fcntl(connection, F_GETFL) & ~O_NONBLOCK);
    if (auto written = write_all(connection, kRedirectReply); !written)
      return std::unexpected(std::move(written.error()));
  } else {
    result = std::unexpected(failed_redirect(line));
  }
  ::shutdown(connection, SHUT_WR);
  drain(connection);
  return result;
}

}  // namespace zembu::command::auth
