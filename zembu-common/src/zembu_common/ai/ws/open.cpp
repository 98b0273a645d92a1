/*
 * Turns a client record, path segments and query pairs into a connected WebSocket. The segments
 * are checked first, then the upgrade request is assembled with its headers and token, logged with
 * its URL masked, and handed to WebSocket::connect. Each step returns early on failure, so nothing
 * is logged or sent for a request that could not be built.
 */
#include <fmt/format.h>

#include <zembu_common/ai/api.hpp>
#include <zembu_common/ai/dez_log.hpp>
#include <zembu_common/ai/ws/open.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu_common::ai::ws {

using dez::DezClient;
using dez::logger;
using dez::QueryPair;
using error::Error;
using utils::http_client::Header;
using utils::http_client::Request;

// The host is checked before the token, so a client lacking both gets the URL error. Each call
// makes a new request id and a new handshake key, so a request should not be reused for a second
// connection.
std::expected<Request, Error> build_ws_handshake(const DezClient& client, std::string_view method,
                                                 std::span<const std::string_view> segments,
                                                 std::span<const QueryPair> query,
                                                 std::optional<std::string_view> protocol) {
  const utils::http::Url url = client.api_ws_url.with_segment(segments);
  const auto host = url.host();
  if (!host || host->empty())
    return std::unexpected(Error::WebSocket{failure(Failure::Url, "no host name in the URL")});
  Request request{std::string(method), dez::with_query(url.text(), query), {}, std::nullopt};
  const std::string request_id = api::RequestId::new_v4().text();

  // The port is named only when the URL has one. The spelling of these names is not critical,
  // because handshake_text finds them in any case and writes its own.
  request.headers = {
      {"Host", url.port() ? fmt::format("{}:{}", *host, *url.port()) : std::string(*host)},
      {"Connection", "Upgrade"},
      {"Upgrade", "websocket"},
      {"Sec-WebSocket-Version", "13"},
      {"Sec-Websocket-Key", generate_websocket_key()},
  };
  if (!client.access_token) return std::unexpected(Error::NotAuthenticated{});
  struct Added {
    std::string_view name;
    std::optional<std::string> value;  // nothing: not sent
    bool sensitive = false;
  };
  // The sensitive flag is copied to the header, which marks the bearer token for code that handles
  // the request later.
  const Added added[] = {
      {"Authorization", "Bearer " + client.access_token->expose(), true},
      {"X-Request-Id", request_id},
      {"Sec-WebSocket-Protocol", protocol ? std::optional<std::string>(*protocol) : std::nullopt},
      {"X-Project-Id", client.project_id},
  };
  for (const Added& header : added) {
    // Only an absent value is skipped; an empty protocol is still sent as an empty header.
    if (!header.value) continue;
    // The error carries the header's name and the problem, not the value, which may be the token.
    if (auto problem = utils::http_client::header_problem(header.name, *header.value))
      return std::unexpected(Error::Header{std::string(header.name), std::move(*problem)});
    request.headers.push_back(Header{std::string(header.name), *header.value, header.sensitive});
  }
  return request;
}

std::expected<WebSocket, Error> open_websocket(const DezClient& client,
                                               std::span<const std::string_view> segments,
                                               std::span<const QueryPair> query,
                                               std::optional<std::string_view> protocol) {
  // Only the verdict is used here. build_ws_handshake joins the same segments itself and reports
  // no error for them, so bad ones have to be stopped before it runs.
  if (auto checked = dez::url_with_segments(client.api_ws_url, segments); !checked)
    return std::unexpected(std::move(checked.error()));
  auto request = build_ws_handshake(client, "GET", segments, query, protocol);
  if (!request) return std::unexpected(std::move(request.error()));
  logger.info(fmt::format("WS {} {}", request->method, log::mask_url(request->url)));
  auto socket = WebSocket::connect(*request, *client.http_client);
  if (!socket) return std::unexpected(Error::WebSocket{std::move(socket.error())});
  return std::move(*socket);
}

}  // namespace zembu_common::ai::ws
