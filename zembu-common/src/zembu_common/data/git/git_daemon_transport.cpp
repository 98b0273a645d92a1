#include <fmt/format.h>
#include <git2/sys/transport.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <expected>
#include <memory>
#include <mutex>
#include <stop_token>
#include <zembu_common/data/git/command_stream.hpp>
#include <zembu_common/data/git/git_daemon_transport.hpp>
#include <zembu_common/data/git/pkt_meter.hpp>
#include <zembu_common/data/git/socket_wait.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/answer_pace.hpp>
#include <zembu_common/utils/task.hpp>
#include <zembu_common/utils/text.hpp>

namespace zembu_common::data::git {

namespace {

constexpr log::Logger logger("zembu_common::data::git");

using Clock = std::chrono::steady_clock;
constexpr std::string_view kPrefix = "git://";

using command_stream::Failed;
template <class T>
using Step = command_stream::Step<T>;

// Whole seconds, the rest cut off: 1500 ms reads "1".
std::string seconds(Clock::duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

/// One connection to a git daemon running one git command on a repository.
class Connection {
 public:
  // The stop token and the rule are those in force on the thread that opens the connection; later
  // reads and writes keep using them.
  explicit Connection(GitDaemonAddress address)
      : address_(std::move(address)),
        server_(git_daemon_server_name(address_)),
        stop_(utils::task::current_stop_token()),
        rule_(utils::answer_pace::rule()) {}
  ~Connection() {
    // The descriptor is still -1 when connecting failed, and then there is nothing to close.
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor: a copy would close the same number twice.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// A connection to the daemon of `url` running `program` on its repository.
  static Step<std::unique_ptr<Connection>> open(git_transport*, std::string_view url,
                                                std::string_view program) {
    auto address = parse_git_daemon_address(url);
    if (!address)
      return std::unexpected(Failed{GIT_ERROR, "the git:// address names no host or no repository"});
    // Held by pointer before it starts, so that a failed start closes the socket through the
    // destructor.
    auto connection = std::make_unique<Connection>(std::move(*address));
    if (auto started = connection->start(program); !started) return std::unexpected(started.error());
    return connection;
  }

  /// Connects and asks the daemon to run `program` on the repository.
  Step<void> start(std::string_view program) {
    program_ = std::string(program);
    auto fd = socket_wait::connect(address_.host, address_.port, stop_, "the git server " + server_);
    if (!fd) return fail(std::move(fd.error()));
    fd_ = *fd;
    // Both meters must be in place before the request is written: `write` ends in
    // `parts_->asked()`, and a wait on a full socket asks `meter_` for its tick.
    parts_.emplace(command_stream::output_parts(server_, program_));
    meter_ = utils::answer_pace::Meter(naming(), command_stream::silence_only(rule_));
    logger.debug(fmt::format("Running {} on the git server {}", program_, server_));
    return write(git_daemon_request(program_, address_));
  }

  /// Up to `size` bytes of the command's output, at least one; none once it has ended.
  Step<std::size_t> read(char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, size, MSG_DONTWAIT);
      if (got > 0) {
        // The bytes pass both meters before libgit2 sees them: first the one that times the
        // server's silence, then the one that bounds the parts of the output. A refusal by either
        // ends the read as a failure, although the bytes are in the buffer.
        if (!meter_.feed(static_cast<std::uint64_t>(got), Clock::now()))
          return fail(*meter_.sentence(naming()));
        if (auto problem = parts_->feed(std::string_view(buffer, static_cast<std::size_t>(got))))
          return fail(std::move(*problem));
        return static_cast<std::size_t>(got);
      }
      // The daemon closed its side; the zero goes up as the end of the output, not as a failure.
      if (got == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        return fail(fmt::format("could not read from the git server {}: {}", server_, std::strerror(errno)));
      if (auto waited = wait(POLLIN); !waited) return std::unexpected(waited.error());
    }
  }

  /// Writes all of `data` to the command's input.
  Step<void> write(std::string_view data) {
    while (!data.empty()) {
      // MSG_NOSIGNAL makes a connection closed by the daemon come back as EPIPE; without it
      // SIGPIPE would by default end the whole process. A short send is normal: the part taken is
      // cut off the front and the loop goes on with the rest.
      const ssize_t put = ::send(fd_, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (put >= 0) {
        sent_at_ = Clock::now();
        data.remove_prefix(static_cast<std::size_t>(put));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        return fail(fmt::format("could not write to the git server {}: {}", server_, std::strerror(errno)));
      if (auto waited = wait(POLLOUT); !waited) return std::unexpected(waited.error());
    }
    // A request has gone: the server begins its answer in its own time, the stall limit's.
    meter_.expect(Clock::now());
    parts_->asked();
    return {};
  }

 private:
  /// Waits until the socket is ready for `events`, at most until the server has been silent for the
  /// rule's stall time (or took no byte for as long, when sending waits).
  Step<void> wait(short events) {
    // Each round polls for one tick at most, then looks at the clocks again. With a stall time of
    // 30 s, a server that stays silent is given up in the first round that starts 30 s or later
    // after the meter's last byte. Waiting to send has a second clock, `sent_at_`, which only
    // bytes the socket took move forward.
    for (;;) {
      const auto now = Clock::now();
      if (!meter_.tick(now)) return fail(*meter_.sentence(naming()));
      if (events == POLLOUT && now - sent_at_ >= rule_.silence)
        return fail(fmt::format("the git server {} took no byte for {} s of what was sent to {}", server_,
                                seconds(rule_.silence), program_));
      auto ready =
          socket_wait::wait_until(fd_, events, now + socket_wait::kTick, stop_, "the git server " + server_);
      if (!ready) return fail(std::move(ready.error()));
      if (*ready) return {};
    }
  }

  /// How the answers awaited are named in the sentence that ends them.
  utils::answer_pace::Naming naming() const {
    return {.answer = fmt::format("the answer of {} on the git server {}", program_, server_),
            .during = fmt::format("while {} on the git server {} answered", program_, server_)};
  }

  // Failures made here share the code GIT_ERROR; the text tells them apart, and the transport
  // hands it to libgit2 as the last error.
  std::unexpected<Failed> fail(std::string text) const {
    return std::unexpected(Failed{GIT_ERROR, std::move(text)});
  }

  GitDaemonAddress address_;
  std::string server_;
  std::string program_;
  std::stop_token stop_;
  utils::answer_pace::Rule rule_;
  int fd_ = -1;
  /// The server's silence, timed from the last byte either way.
  utils::answer_pace::Meter meter_;
  /// When the last byte went out.
  Clock::time_point sent_at_ = Clock::now();
  /// The parts of the git command's output, each read with its bounds.
  std::optional<PktMeter> parts_;
};

}  // namespace

std::optional<GitDaemonAddress> parse_git_daemon_address(std::string_view url) {
  if (utils::text::ascii_lower(url.substr(0, kPrefix.size())) != kPrefix) return std::nullopt;
  const std::string_view rest = url.substr(kPrefix.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash + 1 >= rest.size()) return std::nullopt;
  const std::string_view authority = rest.substr(0, slash);
  GitDaemonAddress address;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    address.host = std::string(authority.substr(1, close - 1));
    address.authority_host = std::string(authority.substr(0, close + 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    if (!after.empty()) port = after.substr(1);
  } else {
    // Without brackets the first colon ends the host, so a bare IPv6 address fails: "::1" leaves
    // an empty host, "fe80::1" a port of ":1".
    const std::size_t colon = authority.find(':');
    address.host = std::string(authority.substr(0, colon));
    address.authority_host = address.host;
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (address.host.empty()) return std::nullopt;
  // An empty port, as in "host:", keeps the default. Otherwise the digits must fill the whole
  // text: "94x" stops early, and a number too big for an int comes back as an error.
  if (!port.empty()) {
    int number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535)
      return std::nullopt;
    address.port = number;
  }
  std::string_view path = rest.substr(slash);
  if (path.size() > 1 && path[1] == '~') path.remove_prefix(1);
  address.path = std::string(path);
  return address;
}

// The four hex digits count themselves too. For git-upload-pack on "/a.git" at host "h" the
// payload is 15 + 1 + 6 + 1 + 6 + 1 = 30 bytes, so the line starts with "0022" (34).
std::string git_daemon_request(std::string_view program, const GitDaemonAddress& address) {
  std::string payload = fmt::format("{} {}", program, address.path);
  payload += '\0';
  payload += "host=" + address.authority_host;
  payload += '\0';
  return fmt::format("{:04x}", payload.size() + 4) + payload;
}

std::string git_daemon_server_name(const GitDaemonAddress& address) {
  return socket_wait::server_name(address.host, address.port);
}

GitResult<void> register_git_daemon_transport() {
  static std::once_flag once;
  static GitResult<void> registered;
  // Concurrent first callers wait here until the registration has ended, so each of them reads the
  // finished result. The scheme is given without "://".
  std::call_once(once, [] {
    if (const int code = git_transport_register(
            "git", &command_stream::Transport<Connection, GIT_ERROR_NET>::make, nullptr);
        code < 0)
      registered = std::unexpected(GitFailure::last(code));
  });
  return registered;
}

}  // namespace zembu_common::data::git
