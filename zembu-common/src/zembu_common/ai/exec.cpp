#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <zembu_common/ai/exec.hpp>
#include <zembu_common/ai/ws/open.hpp>

namespace zembu_common::ai::exec {

using dez::DezClient;
using error::Error;
using utils::terminal::TerminalSize;
using ws::ByteWriter;

namespace {

using ws::Message;

constexpr char kStdin = 0;
constexpr char kStdout = 1;
constexpr char kStderr = 2;
constexpr char kResize = 4;

/// The sizes of a channel, waitable with poll() beside the socket and standard input: a thread
/// moves them from the channel into a queue and wakes a pipe.
class SizeFeed {
 public:
  explicit SizeFeed(utils::task::Receiver<TerminalSize> receiver) : shared_(std::make_shared<Shared>()) {
    shared_->receiver = std::move(receiver);
    (void)pipe2(shared_->wake.data(), O_CLOEXEC | O_NONBLOCK);
    thread_ = utils::task::spawn(
        [](std::shared_ptr<Shared> shared) {
          while (auto size = shared->receiver.recv()) shared->push(*size);
          shared->push(std::nullopt);
        },
        shared_);
  }
  SizeFeed(const SizeFeed&) = delete;
  SizeFeed& operator=(const SizeFeed&) = delete;
  /// Ends the channel, so that its senders fail from now on, and waits for the thread.
  ~SizeFeed() {
    shared_->receiver.close();
    thread_.wait();  // a task that threw stops the program rather than the destructor
    for (int fd : shared_->wake)
      if (fd >= 0) ::close(fd);
  }

  int fd() const { return shared_->wake[0]; }
  /// Whether a size, or the end of the channel, waits to be taken.
  bool ready() {
    std::array<char, 64> bytes{};
    while (::read(shared_->wake[0], bytes.data(), bytes.size()) > 0) {
    }
    const std::lock_guard lock(shared_->mutex);
    return !shared_->items.empty();
  }
  /// The next size, or nothing when the channel has ended; only once `ready` said so.
  std::optional<TerminalSize> take() {
    const std::lock_guard lock(shared_->mutex);
    auto item = shared_->items.front();
    shared_->items.pop_front();
    return item;
  }

 private:
  struct Shared {
    utils::task::Receiver<TerminalSize> receiver;
    std::array<int, 2> wake{-1, -1};
    std::mutex mutex;
    std::deque<std::optional<TerminalSize>> items;  // nothing: the channel has ended

    void push(std::optional<TerminalSize> item) {
      {
        const std::lock_guard lock(mutex);
        items.push_back(item);
      }
      const char byte = 1;
      [[maybe_unused]] auto ignored = ::write(wake[1], &byte, 1);
    }
  };
  std::shared_ptr<Shared> shared_;
  utils::task::JoinHandle<void> thread_;
};

/// Whether reading `fd` would not wait: bytes, its end or an error.
bool readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0;
}

/// The terminal-size message: channel 4, then {"Height":rows,"Width":columns}.
Message resize_message(TerminalSize size) {
  return Message::binary(fmt::format("{}{{\"Height\":{},\"Width\":{}}}", kResize, size.rows, size.columns));
}

/// Whether the exchange goes on after one turn, or the error that ends it.
using Turn = std::expected<bool, Error>;

Turn sent(std::expected<void, error::WebSocketError> result) {
  if (!result) return std::unexpected(Error::WebSocket{std::move(result.error())});
  return true;
}

/// One piece of standard input forwarded; its end closes it, a failure ends the exchange.
Turn forward_stdin(ws::WebSocket& socket, int fd, bool& open) {
  std::array<char, kStdinChunk + 1> message{kStdin};
  const ssize_t n = ::read(fd, message.data() + 1, kStdinChunk);
  if (n > 0)
    return sent(socket.send(Message::binary(std::string(message.data(), static_cast<std::size_t>(n) + 1))));
  if (n == 0) {
    open = false;  // the remote command's input stays open: the protocol has no way to end it
    return true;
  }
  return errno == EINTR || errno == EAGAIN;
}

/// One message from the server served: output written, the end of the exchange seen.
Turn serve_incoming(std::expected<ws::Incoming, error::WebSocketError> incoming, const Streams& streams) {
  // A connection lost without the server closing it is no success: the command's fate is unknown.
  if (!incoming) return std::unexpected(Error::WebSocket{std::move(incoming.error())});
  auto* message = std::get_if<Message>(&*incoming);
  if (!message) return false;  // ended
  if (message->kind == Message::Kind::Close) return false;
  if (message->kind != Message::Kind::Binary || message->data.empty()) return true;
  ByteWriter* out = message->data[0] == kStdout   ? &streams.stdout_writer
                    : message->data[0] == kStderr ? &streams.stderr_writer
                                                  : nullptr;
  // Output that cannot be shown must not cut the user off from the command.
  if (out && ws::write_all(*out, std::string_view(message->data).substr(1))) (void)out->flush();
  return true;
}

}  // namespace

std::expected<void, Error> exec(const DezClient& client, std::vector<std::string> command,
                                std::array<std::string_view, 3> segments, Streams streams,
                                utils::task::Receiver<TerminalSize> resize, bool stdin_flag, bool tty_flag) {
  std::vector<dez::QueryPair> query = {{"stdin", stdin_flag ? "true" : "false"},
                                       {"stderr", "true"},
                                       {"stdout", "true"},
                                       {"tty", tty_flag ? "true" : "false"}};
  for (std::string& word : command) query.emplace_back("command", std::move(word));
  auto socket = ws::open_websocket(client, segments, query, std::string_view());
  if (!socket) return std::unexpected(std::move(socket.error()));

  SizeFeed sizes(std::move(resize));
  bool stdin_open = true;
  bool sizes_open = true;
  std::optional<std::expected<ws::Incoming, error::WebSocketError>> incoming;  // read, not yet served
  std::minstd_rand random{std::random_device{}()};
  for (;;) {
    if (!incoming) {
      auto next = socket->try_read();
      if (!next || !std::holds_alternative<ws::NeedMore>(*next)) incoming = std::move(next);
    }
    // The server has to show that it is still there however busy the local side keeps the session;
    // a session cannot be opened again, so a server gone is the end.
    std::chrono::milliseconds patience{0};  // how long nothing may happen; what came is served first
    if (!incoming) {
      auto kept = socket->keep_alive();
      if (!kept) return std::unexpected(Error::WebSocket{std::move(kept.error())});
      patience = *kept;
    }
    // Sources are tried from a random one on, so that a busy one cannot starve the others.
    const std::array<bool, 3> ready = {sizes_open && sizes.ready(), stdin_open && readable(streams.stdin_fd),
                                       incoming.has_value()};
    const std::size_t start = random() % ready.size();
    std::size_t chosen = ready.size();
    for (std::size_t i = 0; i < ready.size() && chosen == ready.size(); ++i)
      if (ready[(start + i) % ready.size()]) chosen = (start + i) % ready.size();

    Turn turn = true;
    switch (chosen) {
      case 0:
        if (auto size = sizes.take())
          turn = sent(socket->send(resize_message(*size)));
        else
          sizes_open = false;
        break;
      case 1:
        turn = forward_stdin(*socket, streams.stdin_fd, stdin_open);
        break;
      case 2:
        turn = serve_incoming(std::move(*incoming), streams);
        incoming.reset();
        break;
      default: {
        // Nothing to do: wait, but no longer than the server may stay quiet.
        std::array<pollfd, 3> wait{pollfd{socket->fd(), POLLIN, 0},
                                   pollfd{stdin_open ? streams.stdin_fd : -1, POLLIN, 0},
                                   pollfd{sizes_open ? sizes.fd() : -1, POLLIN, 0}};
        if (::poll(wait.data(), wait.size(), static_cast<int>(patience.count())) < 0 && errno != EINTR)
          return std::unexpected(Error::IoError{error::OsError{{errno, std::system_category()}}});
      }
    }
    if (!turn) return std::unexpected(std::move(turn.error()));
    if (!*turn) return {};
  }
}

std::expected<void, Error> job_exec(const DezClient& client, std::string_view id,
                                    std::vector<std::string> command, Streams streams, bool stdin_flag,
                                    bool tty_flag, utils::task::Receiver<TerminalSize> resize) {
  return exec(client, std::move(command), {"job", id, "exec"}, streams, std::move(resize), stdin_flag,
              tty_flag);
}

std::expected<std::pair<std::string, std::string>, Error> notebook_exec(const DezClient& client,
                                                                        std::string_view id,
                                                                        std::vector<std::string> command,
                                                                        int stdin_fd, bool stdin_flag,
                                                                        bool tty_flag) {
  ws::BufferWriter out, err;
  // No size is ever sent; the sender lives for the call so the channel stays open like a terminal's.
  auto [sizes, resize] = utils::task::channel<TerminalSize>(1);
  auto done = exec(client, std::move(command), {"notebook", id, "exec"}, Streams{stdin_fd, out, err},
                   std::move(resize), stdin_flag, tty_flag);
  if (!done) return std::unexpected(std::move(done.error()));
  return std::pair{std::move(out).bytes(), std::move(err).bytes()};
}

}  // namespace zembu_common::ai::exec
