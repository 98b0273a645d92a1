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

/// A failure of this transport: libgit2's code for it and its text.
struct Failed {
  int code = GIT_ERROR;
  std::string text;
};
template <class T>
using Step = std::expected<T, Failed>;

std::string seconds(Clock::duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

/// One connection to a git daemon running one git command on a repository.
class Connection {
 public:
  explicit Connection(GitDaemonAddress address)
      : address_(std::move(address)),
        server_(git_daemon_server_name(address_)),
        stop_(utils::task::current_stop_token()),
        rule_(utils::answer_pace::rule()) {}
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Connects and asks the daemon to run `program` on the repository.
  Step<void> open(std::string_view program) {
    program_ = std::string(program);
    auto fd = socket_wait::connect(address_.host, address_.port, stop_, "the git server " + server_);
    if (!fd) return fail(std::move(fd.error()));
    fd_ = *fd;
    parts_.emplace(
        server_,
        program_ == "git-upload-pack" ? PktMeter::Service::upload_pack : PktMeter::Service::receive_pack,
        GitPart::advertisement);
    // Only silence is judged here, timed from the last byte either way: the parts of the answer
    // have their bounds and floors in the pkt-line meter.
    utils::answer_pace::Rule silence_only = rule_;
    silence_only.per_second = 0;
    meter_ = utils::answer_pace::Meter(naming(), silence_only);
    logger.debug(fmt::format("Running {} on the git server {}", program_, server_));
    return write(git_daemon_request(program_, address_));
  }

  /// Up to `size` bytes of the command's output, at least one; none once it has ended.
  Step<std::size_t> read(char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, size, MSG_DONTWAIT);
      if (got > 0) {
        if (!meter_.feed(static_cast<std::uint64_t>(got), Clock::now()))
          return fail(*meter_.sentence(naming()));
        if (auto problem = parts_->feed(std::string_view(buffer, static_cast<std::size_t>(got))))
          return fail(std::move(*problem));
        return static_cast<std::size_t>(got);
      }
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

// --- libgit2's side: a smart subtransport whose one stream is a connection

struct Subtransport;

struct Stream {
  git_smart_subtransport_stream parent;
  Subtransport* owner;
  Connection* connection;
};

struct Subtransport {
  git_smart_subtransport parent;
  Stream* current;
};

/// Hands `failed` to libgit2 as its last error: the code to return.
int report(const Failed& failed) {
  git_error_set_str(GIT_ERROR_NET, failed.text.c_str());
  return failed.code;
}

int stream_read(git_smart_subtransport_stream* base, char* buffer, size_t size, size_t* bytes_read) {
  auto* stream = reinterpret_cast<Stream*>(base);
  *bytes_read = 0;
  auto got = stream->connection->read(buffer, size);
  if (!got) return report(got.error());
  *bytes_read = *got;
  return 0;
}

int stream_write(git_smart_subtransport_stream* base, const char* buffer, size_t length) {
  auto* stream = reinterpret_cast<Stream*>(base);
  if (auto put = stream->connection->write(std::string_view(buffer, length)); !put)
    return report(put.error());
  return 0;
}

void stream_free(git_smart_subtransport_stream* base) {
  auto* stream = reinterpret_cast<Stream*>(base);
  if (stream->owner->current == stream) stream->owner->current = nullptr;
  delete stream->connection;
  delete stream;
}

int subtransport_action(git_smart_subtransport_stream** out, git_smart_subtransport* base, const char* url,
                        git_smart_service_t action) {
  auto* self = reinterpret_cast<Subtransport*>(base);
  *out = nullptr;
  const bool upload = action == GIT_SERVICE_UPLOADPACK_LS || action == GIT_SERVICE_UPLOADPACK;
  if (action == GIT_SERVICE_UPLOADPACK || action == GIT_SERVICE_RECEIVEPACK) {
    // The command started for the listing goes on with the transfer.
    if (self->current == nullptr) {
      git_error_set_str(GIT_ERROR_NET, "the git connection was not opened before the transfer");
      return GIT_ERROR;
    }
    *out = &self->current->parent;
    return 0;
  }
  auto address = parse_git_daemon_address(url ? url : "");
  if (!address) {
    git_error_set_str(GIT_ERROR_NET, "the git:// address names no host or no repository");
    return GIT_ERROR;
  }
  if (self->current != nullptr) stream_free(&self->current->parent);
  auto connection = std::make_unique<Connection>(std::move(*address));
  if (auto opened = connection->open(upload ? "git-upload-pack" : "git-receive-pack"); !opened)
    return report(opened.error());
  auto* stream = new Stream{{}, self, connection.release()};
  stream->parent.subtransport = base;
  stream->parent.read = &stream_read;
  stream->parent.write = &stream_write;
  stream->parent.free = &stream_free;
  self->current = stream;
  *out = &stream->parent;
  return 0;
}

int subtransport_close(git_smart_subtransport* base) {
  auto* self = reinterpret_cast<Subtransport*>(base);
  if (self->current != nullptr) stream_free(&self->current->parent);
  return 0;
}

void subtransport_free(git_smart_subtransport* base) {
  subtransport_close(base);
  delete reinterpret_cast<Subtransport*>(base);
}

int make_subtransport(git_smart_subtransport** out, git_transport*, void*) {
  auto* made = new Subtransport{{}, nullptr};
  made->parent.action = &subtransport_action;
  made->parent.close = &subtransport_close;
  made->parent.free = &subtransport_free;
  *out = &made->parent;
  return 0;
}

git_smart_subtransport_definition kDefinition = {&make_subtransport, 0, nullptr};

int make_transport(git_transport** out, git_remote* owner, void*) {
  return git_transport_smart(out, owner, &kDefinition);
}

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
    const std::size_t colon = authority.find(':');
    address.host = std::string(authority.substr(0, colon));
    address.authority_host = address.host;
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (address.host.empty()) return std::nullopt;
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

std::string git_daemon_request(std::string_view program, const GitDaemonAddress& address) {
  std::string payload = fmt::format("{} {}", program, address.path);
  payload += '\0';
  payload += "host=" + address.authority_host;
  payload += '\0';
  return fmt::format("{:04x}", payload.size() + 4) + payload;
}

std::string git_daemon_server_name(const GitDaemonAddress& address) {
  if (address.host.find(':') != std::string::npos) return fmt::format("[{}]:{}", address.host, address.port);
  return fmt::format("{}:{}", address.host, address.port);
}

GitResult<void> register_git_daemon_transport() {
  static std::once_flag once;
  static GitResult<void> registered;
  std::call_once(once, [] {
    if (const int code = git_transport_register("git", &make_transport, nullptr); code < 0)
      registered = std::unexpected(GitFailure::last(code));
  });
  return registered;
}

}  // namespace zembu_common::data::git
