#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <system_error>
#include <utility>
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
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

/// The request line of `connection`, with its line end: read up to the first line feed, or to the
/// end of the stream. Nothing (an invalid request) once kMaxRequestLine bytes hold no line end; an
/// error when reading fails or the line is not in by `deadline`.
std::expected<std::optional<std::string>, Error> read_request_line(
    int connection, std::chrono::steady_clock::time_point deadline) {
  std::string data;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{connection, POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&readable, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(last_os_error());
    if (ready == 0) return std::unexpected(Error(std::make_error_code(std::errc::timed_out)));
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_os_error());
    const std::size_t before = data.size();
    data.append(buffer, static_cast<std::size_t>(n));
    const std::size_t end = data.find('\n', before);
    const std::size_t length = end == std::string::npos ? data.size() : end + 1;
    if (length > kMaxRequestLine) return std::nullopt;
    if (end != std::string::npos || n == 0) {
      data.resize(length);
      return data;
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

/// The query of the request line's target as decoded name-value pairs, a later name replacing an
/// earlier one; nothing when the target is missing or shorter than two characters. A part without
/// "=" makes it nothing too when `strict`, and is passed over otherwise.
std::optional<Pairs> query_pairs(std::string_view line, bool strict) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const std::size_t first_space = line.find(' ');
  if (first_space == std::string_view::npos) return std::nullopt;
  std::string_view target = line.substr(first_space + 1);
  target = target.substr(0, target.find(' '));
  if (target.size() < 2) return std::nullopt;
  const std::string_view query = target.substr(2);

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

/// The value of `name` among `pairs`, when there is one.
std::optional<std::string> value_of(const Pairs& pairs, const std::string& name) {
  const auto found = pairs.find(name);
  if (found == pairs.end()) return std::nullopt;
  return found->second;
}

/// Whether `line` is the redirect of the login whose state is `state`: its query, read as
/// parse_redirect reads it but passing over parts without "=", names that state.
bool is_redirect_for(std::string_view line, std::string_view state) {
  const auto pairs = query_pairs(line, false);
  return pairs && value_of(*pairs, "state") == state;
}

/// What the login's own redirect ends in when it holds no code: the authorization server's refusal
/// when it names one, else an invalid request.
Error failed_redirect(std::string_view line) {
  const auto pairs = query_pairs(line, false);
  const auto error = pairs ? value_of(*pairs, "error") : std::nullopt;
  if (!error || pairs->contains("code")) return invalid_request();
  return Error::oauth2(
      refusal_text(*error, value_of(*pairs, "error_description"), value_of(*pairs, "error_uri")));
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
  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd < 0) return std::unexpected(last_os_error());
  const int on = 1;
  if (::setsockopt(socket.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    return std::unexpected(last_os_error());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd, 8) != 0)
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
  for (;;) {
    for (;;) {
      pollfd waiting{fd_, POLLIN, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(poll.count()));
      if (ready < 0 && errno != EINTR) return std::unexpected(last_os_error());
      if (ready > 0) break;
      if (auto checked = check(); !checked) return std::unexpected(std::move(checked.error()));
    }
    Fd connection(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.fd < 0) return std::unexpected(last_os_error());
    auto line = read_request_line(connection.fd, std::chrono::steady_clock::now() + read_limit);
    // Anything local may connect: one that never sends a request, or leaves without one, must not
    // keep the browser's redirect out.
    if (!line || (*line && (*line)->empty())) continue;
    // Nor may one that asks for anything else (a page's icon, a stray line, a redirect with another
    // state): it is told so and the wait goes on for the redirect of this login.
    if (!*line || !is_redirect_for(**line, state)) {
      (void)write_all(connection.fd, kNotRedirectReply);
      ::shutdown(connection.fd, SHUT_WR);
      drain(connection.fd);
      continue;
    }
    // This login's redirect is the one request served, whatever it holds.
    ::close(std::exchange(fd_, -1));
    std::expected<Redirect, Error> redirect = parse_redirect(**line);
    if (redirect) {
      if (auto written = write_all(connection.fd, kRedirectReply); !written)
        return std::unexpected(std::move(written.error()));
    } else {
      redirect = std::unexpected(failed_redirect(**line));
    }
    ::shutdown(connection.fd, SHUT_WR);
    drain(connection.fd);
    return redirect;
  }
}

}  // namespace zembu::command::auth
