#include <curl/curl.h>
#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <span>
#include <zembu_common/ai/ws/socket.hpp>
#include <zembu_common/utils/answer_pace.hpp>
#include <zembu_common/utils/libcurl.hpp>

namespace zembu_common::ai::ws {

using error::WebSocketError;

namespace {

using utils::http_client::HttpClient;
using utils::http_client::Request;

// A handshake answer longer than this is no WebSocket server's.
constexpr std::size_t kMaxAnswerHead = 64 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

/// Whether curl's `code` tells of a TLS failure rather than one of the connection.
bool tls_failure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

/// `limit` as a failure says it: "60 s", "1.5 s".
std::string seconds(std::chrono::milliseconds limit) {
  return fmt::format("{:g} s", static_cast<double>(limit.count()) / 1000);
}

}  // namespace

Liveness Liveness::configured() {
  Liveness liveness;
  const char* text = std::getenv("ZEMBU_WS_PING_MS");
  if (!text || !*text) return liveness;
  const std::string_view given(text);
  std::uint64_t milliseconds = 0;
  const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), milliseconds);
  if (error != std::errc() || end != given.data() + given.size() || milliseconds == 0) return liveness;
  for (auto* limit : {&liveness.idle, &liveness.answer})
    *limit = std::chrono::milliseconds(std::min<std::uint64_t>(milliseconds, limit->count()));
  return liveness;
}

struct WebSocket::Connection {
  CURL* easy = nullptr;
  curl_socket_t fd = CURL_SOCKET_BAD;
  std::string server;  // "host:port", as failures name it
  Liveness liveness = Liveness::configured();
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  std::array<char, kReadChunk> read_buffer{};

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (easy) curl_easy_cleanup(easy);
  }

  /// curl's words for `code`, with the detail it left in the error buffer.
  std::string describe(CURLcode code) const {
    const std::string_view detail(error_buffer.data());
    return detail.empty() ? curl_easy_strerror(code) : std::string(detail);
  }

  /// Bytes that arrived, without waiting: nothing when none are there, 0 once the server closed.
  std::expected<std::optional<std::size_t>, WebSocketError> receive(std::span<char> buffer) {
    std::size_t size = 0;
    error_buffer[0] = '\0';
    const CURLcode code = curl_easy_recv(easy, buffer.data(), buffer.size(), &size);
    if (code == CURLE_AGAIN) return std::nullopt;
    if (code != CURLE_OK) return fail(Failure::Io, describe(code));
    return size;
  }

  /// Waits until the socket is ready for `events`, at most `limit`: false when it is not by then.
  std::expected<bool, WebSocketError> wait_at_most(short events, std::chrono::milliseconds limit) const {
    pollfd entry{fd, events, 0};
    int ready;
    while ((ready = ::poll(&entry, 1, static_cast<int>(limit.count()))) < 0)
      if (errno != EINTR) return fail(Failure::Io, std::strerror(errno));
    return ready > 0;
  }

  /// Writes all of `bytes`, waiting while the socket is full; a socket that takes no byte for the
  /// liveness times together belongs to a server that is no longer reading.
  std::expected<void, WebSocketError> send_all(std::string_view bytes) {
    const auto limit = liveness.idle + liveness.answer;
    while (!bytes.empty()) {
      std::size_t sent = 0;
      error_buffer[0] = '\0';
      const CURLcode code = curl_easy_send(easy, bytes.data(), bytes.size(), &sent);
      if (code == CURLE_AGAIN) {
        auto ready = wait_at_most(POLLOUT, limit);
        if (!ready) return std::unexpected(ready.error());
        if (!*ready)
          return fail(Failure::Io, fmt::format("the server {} took no byte for {}", server, seconds(limit)));
        continue;
      }
      if (code != CURLE_OK) return fail(Failure::Io, describe(code));
      bytes.remove_prefix(sent);
    }
    return {};
  }
};

std::expected<WebSocket, WebSocketError> WebSocket::connect(const Request& request, const HttpClient& http) {
  auto target = target_of(request.url);
  if (!target) return std::unexpected(target.error());
  auto text = handshake_text(request, target->request_target);
  if (!text) return std::unexpected(text.error());

  auto connection = std::make_unique<Connection>();
  connection->easy = HttpClient::new_handle();
  if (!connection->easy) return fail(Failure::Io, utils::libcurl::cannot_create("a connection handle"));
  CURL* easy = connection->easy;
  if (auto set = http.configure(easy, target->connect_url); !set) return fail(Failure::Tls, set.error());
  curl_easy_setopt(easy, CURLOPT_URL, target->connect_url.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Through a proxy the upgrade has to reach the server itself, so the proxy only tunnels.
  curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // The connection is made in the time any other gets (libcurl would wait five minutes): the name's
  // lookup, a proxy's tunnel and the TLS handshake included.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT,
                   static_cast<long>(utils::http_client::Waits{}.connect.count()));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, connection->error_buffer.data());
  if (const CURLcode code = curl_easy_perform(easy); code != CURLE_OK)
    return fail(tls_failure(code) ? Failure::Tls : Failure::Io, connection->describe(code));
  // Connected: the name lookups and TLS sessions that the client shares are of no more use, and the
  // socket may outlive the client, whose share (and its locks) would be gone when the handle is
  // cleaned up.
  curl_easy_setopt(easy, CURLOPT_SHARE, nullptr);
  curl_socket_t fd = CURL_SOCKET_BAD;
  curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &fd);
  if (fd == CURL_SOCKET_BAD) return fail(Failure::Io, "the connection has no socket");
  connection->fd = fd;
  connection->server = target->server;

  if (auto sent = connection->send_all(*text); !sent) return std::unexpected(sent.error());
  std::string received;
  std::size_t head_end;
  // The answer's head is waited on as every answer is (answer_pace): a stall time without a byte
  // ends it, and once the floor's grace has passed it must have come at the floor's rate.
  namespace pace = utils::answer_pace;
  pace::Meter meter({.answer = "the answer to the handshake", .during = "during the handshake"}, pace::rule(),
                    kMaxAnswerHead);
  meter.expect();
  while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
    if (meter.ending() != pace::Ending::none || !meter.tick())
      return fail(meter.ending() == pace::Ending::silence ? Failure::Io : Failure::Http, *meter.sentence());
    auto got = connection->receive(connection->read_buffer);
    if (!got) return std::unexpected(got.error());
    if (!*got) {
      // Woken at least once a second, to judge the answer's pace again.
      if (auto ready = connection->wait_at_most(POLLIN, std::chrono::seconds(1)); !ready)
        return std::unexpected(ready.error());
      continue;
    }
    if (**got == 0) return fail(Failure::Io, "the server closed the connection during the handshake");
    received.append(connection->read_buffer.data(), **got);
    meter.feed(std::string_view(connection->read_buffer.data(), **got));
  }
  auto checked = check_answer(std::string_view(received).substr(0, head_end + 2), request);
  if (!checked) return std::unexpected(checked.error());
  // Frames the server sent right behind its answer belong to the session.
  return WebSocket(std::move(connection), std::string_view(received).substr(head_end + 4));
}

WebSocket::WebSocket(std::unique_ptr<Connection> connection, std::string_view early_bytes)
    : connection_(std::move(connection)), last_heard_(Clock::now()) {
  session_.receive(early_bytes);
}

WebSocket::WebSocket(WebSocket&& other) noexcept = default;
WebSocket& WebSocket::operator=(WebSocket&& other) noexcept = default;
WebSocket::~WebSocket() = default;

int WebSocket::fd() const {
  return connection_ ? static_cast<int>(connection_->fd) : -1;
}

std::expected<void, WebSocketError> WebSocket::flush() {
  std::string& pending = session_.outgoing();
  if (pending.empty()) return {};
  auto sent = connection_->send_all(pending);
  pending.clear();
  if (!sent) broken_ = true;
  return sent;
}

std::expected<Incoming, WebSocketError> WebSocket::try_read() {
  auto& buffer = connection_->read_buffer;
  for (;;) {
    if (broken_) return Ended{};
    auto incoming = session_.next();
    // Answers to pings and closes, and the close refusing a protocol violation, go out at once; a
    // failure to write them only matters when the session has no error of its own to report.
    auto flushed = flush();
    if (!incoming) {
      broken_ = true;
      return std::unexpected(incoming.error());
    }
    if (!flushed) return std::unexpected(flushed.error());
    if (!std::holds_alternative<NeedMore>(*incoming)) return incoming;

    auto got = connection_->receive(buffer);
    if (!got) {
      broken_ = true;
      return std::unexpected(got.error());
    }
    if (!*got) return NeedMore{};
    // Any byte shows the server is there, whether or not it answers the ping.
    last_heard_ = Clock::now();
    pinged_.reset();
    if (**got == 0)
      session_.receive_end();
    else
      session_.receive(std::string_view(buffer.data(), **got));
  }
}

std::expected<std::optional<Message>, WebSocketError> WebSocket::read() {
  for (;;) {
    auto incoming = try_read();
    if (!incoming) return std::unexpected(incoming.error());
    if (auto* message = std::get_if<Message>(&*incoming)) return std::move(*message);
    if (std::holds_alternative<Ended>(*incoming)) return std::nullopt;
    auto patience = keep_alive();
    if (!patience) return std::unexpected(patience.error());
    if (auto ready = connection_->wait_at_most(POLLIN, *patience); !ready) {
      broken_ = true;
      return std::unexpected(ready.error());
    }
  }
}

std::expected<std::chrono::milliseconds, WebSocketError> WebSocket::keep_alive() {
  const Liveness& liveness = connection_->liveness;
  const auto now = Clock::now();
  if (!pinged_ && now - last_heard_ >= liveness.idle) {
    // A session already closing sends no ping, but its server is given the same time to answer.
    if (!broken_ && session_.open()) {
      if (auto sent = send(Message::ping({})); !sent) return std::unexpected(sent.error());
    }
    pinged_ = now;
  }
  const auto until = pinged_ ? *pinged_ + liveness.answer : last_heard_ + liveness.idle;
  if (now >= until) {
    const bool closing = !session_.open();
    broken_ = true;
    return fail(Failure::Io, fmt::format("the server {} sent nothing for {}, {}", connection_->server,
                                         seconds(liveness.idle + liveness.answer),
                                         closing ? "not even the end of the closing handshake"
                                                 : "not even an answer to a ping"));
  }
  return std::chrono::ceil<std::chrono::milliseconds>(until - now);
}

std::expected<void, WebSocketError> WebSocket::send(const Message& message) {
  if (broken_) return fail(Failure::Io, "the connection is closed");
  if (auto queued = session_.send(message); !queued) return queued;
  return flush();
}

}  // namespace zembu_common::ai::ws
