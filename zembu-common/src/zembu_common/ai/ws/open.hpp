// Opening a WebSocket to the platform's regional API: the upgrade request built from the client
// record (base URL, bearer token, project), then the connection through the client's network
// settings. Followed logs and remote exec both open their connection here.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/ai/ws/socket.hpp>
#include <zembu_common/utils/http_client.hpp>

namespace zembu_common::ai::ws {

/// The upgrade request for `method` on the client's WebSocket base URL plus `segments`, with the
/// `query` pairs form-encoded in order: the handshake headers, then the bearer token, a fresh
/// request id, `Sec-WebSocket-Protocol` when `protocol` is given (even empty) and the project id
/// when the client has one. NotAuthenticated without a token; Header for a value HTTP cannot carry.
std::expected<utils::http_client::Request, error::Error> build_ws_handshake(
    const dez::DezClient& client, std::string_view method, std::span<const std::string_view> segments,
    std::span<const dez::QueryPair> query, std::optional<std::string_view> protocol);

/// Builds the GET request, logs "WS GET <url>" and connects; a failure to connect or a refused
/// handshake is Error::WebSocket.
std::expected<WebSocket, error::Error> open_websocket(const dez::DezClient& client,
                                                      std::span<const std::string_view> segments,
                                                      std::span<const dez::QueryPair> query,
                                                      std::optional<std::string_view> protocol);

}  // namespace zembu_common::ai::ws
