// The opening handshake of a client WebSocket as bytes: the request the client writes and the checks
// its answer has to pass before frames may follow.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <zembu_common/ai/ws/session.hpp>
#include <zembu_common/utils/http_client.hpp>

namespace zembu_common::ai::ws {

/// A fresh handshake key: 16 random bytes from the cryptographic generator, in padded base64.
std::string generate_websocket_key();
/// The `Sec-WebSocket-Accept` value a server derives from `key`.
std::string accept_key(std::string_view key);

/// Where to connect and what to ask for: the http(s) URL curl connects to, the request target, and
/// the server as a failure names it ("host:port").
struct Target {
  std::string connect_url;
  std::string request_target;
  std::string server;
};

/// The target of a ws:// or wss:// URL; other schemes and URLs without a host are refused.
std::expected<Target, error::WebSocketError> target_of(std::string_view uri);

/// The request's bytes: request line (GET only), the handshake headers Host, Connection, Upgrade,
/// Sec-WebSocket-Version and Sec-WebSocket-Key in this order and letter case, the other headers in
/// lower case (Sec-WebSocket-Protocol as it is spelled), the empty line.
std::expected<std::string, error::WebSocketError> handshake_text(const utils::http_client::Request& request,
                                                                 std::string_view target);

/// Accepts the answer `head` (status line and headers, each ending in CR LF) when it upgrades the
/// connection as `request` asked: status 101, the upgrade headers, the accept value, the subprotocol.
std::expected<void, error::WebSocketError> check_answer(std::string_view head,
                                                        const utils::http_client::Request& request);

}  // namespace zembu_common::ai::ws
