// A client WebSocket over libcurl's connection, so that certificate authorities, proxies and TLS
// are those of every REST call: curl connects (and tunnels through a proxy), then the opening
// handshake and the frames go over that connection as plain bytes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <zembu_common/ai/ws/handshake.hpp>
#include <zembu_common/ai/ws/session.hpp>
#include <zembu_common/utils/http_client.hpp>

namespace zembu_common::ai::ws {

/// How an open connection proves that its server is still there. A session may rightly be quiet
/// for hours (a log with nothing to say), so silence alone ends nothing: after `idle` without a
/// byte from the server a ping goes out, and only when nothing at all comes within `answer` of it
/// is the connection taken for broken (a server that hangs, a NAT or load balancer that forgot the
/// connection without a reset). Sending is bounded alike: a socket that takes no byte for both
/// times together is broken too.
struct Liveness {
  std::chrono::milliseconds idle{std::chrono::seconds(30)};
  std::chrono::milliseconds answer{std::chrono::seconds(30)};

  /// The times connections are held to now: both shortened to ZEMBU_WS_PING_MS (milliseconds) when
  /// that is set, so that tests reach them in moments; they are never made longer.
  static Liveness configured();
};

class WebSocket {
 public:
  /// Connects to the ws:// or wss:// URL of `request`, writes its handshake (method GET; Host,
  /// Connection, Upgrade, Sec-WebSocket-Version and Sec-WebSocket-Key first, the other headers
  /// after them) and checks the answer: status 101, the upgrade headers, the accept value and the
  /// subprotocol. The network settings come from `http`.
  static std::expected<WebSocket, error::WebSocketError> connect(const utils::http_client::Request& request,
                                                                 const utils::http_client::HttpClient& http);

  WebSocket(WebSocket&& other) noexcept;
  WebSocket& operator=(WebSocket&& other) noexcept;
  /// Drops the connection as it stands, without a close frame of its own.
  ~WebSocket();

  /// The next message, waiting for it; nothing once the connection has ended after the closing
  /// handshake. A server that leaves a ping unanswered is an error (see Liveness). After an error
  /// every later read gives nothing.
  std::expected<std::optional<Message>, error::WebSocketError> read();
  /// The next message if its bytes have arrived, without waiting for more.
  std::expected<Incoming, error::WebSocketError> try_read();
  /// Sends `message` as one frame and waits until it is written.
  std::expected<void, error::WebSocketError> send(const Message& message);
  /// The socket, for poll(); a readable socket may still hold no whole message.
  int fd() const;

  /// Holds the server to the liveness rule, for a caller that waits on the socket itself: sends the
  /// ping once the server has been quiet for the idle time, and fails, naming the server and its
  /// silence, once nothing came within the answer bound after it. Otherwise the longest the caller
  /// may wait on the socket before asking again.
  std::expected<std::chrono::milliseconds, error::WebSocketError> keep_alive();

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection;
  WebSocket(std::unique_ptr<Connection> connection, std::string_view early_bytes);
  /// Writes what the session has queued; marks the connection broken on failure.
  std::expected<void, error::WebSocketError> flush();

  std::unique_ptr<Connection> connection_;
  Session session_;
  bool broken_ = false;
  Clock::time_point last_heard_;             // when the server last sent a byte
  std::optional<Clock::time_point> pinged_;  // when the unanswered ping went out
};

}  // namespace zembu_common::ai::ws
