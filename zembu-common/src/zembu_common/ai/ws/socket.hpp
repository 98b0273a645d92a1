// A client WebSocket over libcurl's connection, so that certificate authorities, proxies and TLS
// are those of every REST call: curl connects (and tunnels through a proxy), then the opening
// handshake and the frames go over that connection as plain bytes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <zembu_common/ai/ws/handshake.hpp>
#include <zembu_common/ai/ws/session.hpp>
#include <zembu_common/utils/http_client.hpp>

namespace zembu_common::ai::ws {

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
  /// handshake. After an error every later read gives nothing.
  std::expected<std::optional<Message>, error::WebSocketError> read();
  /// The next message if its bytes have arrived, without waiting for more.
  std::expected<Incoming, error::WebSocketError> try_read();
  /// Sends `message` as one frame and waits until it is written.
  std::expected<void, error::WebSocketError> send(const Message& message);
  /// The socket, for poll(); a readable socket may still hold no whole message.
  int fd() const;

 private:
  struct Connection;
  WebSocket(std::unique_ptr<Connection> connection, std::string_view early_bytes);
  /// Writes what the session has queued; marks the connection broken on failure.
  std::expected<void, error::WebSocketError> flush();

  std::unique_ptr<Connection> connection_;
  Session session_;
  bool broken_ = false;
};

}  // namespace zembu_common::ai::ws
