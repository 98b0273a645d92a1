/*
 * Builds the client's HTTP upgrade request and judges the server's answer, working on text only. A
 * URL is first split into a place to connect and a request target, the target and headers become
 * the request bytes, and the answer is parsed and compared with that same request. The request
 * must therefore be kept until the answer is checked, since its key and offered subprotocols
 * decide what counts as a match. Problems come back as errors tagged with a failure class.
 */
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>
#include <zembu_common/ai/ws/handshake.hpp>
#include <zembu_common/utils/http.hpp>
#include <zembu_common/utils/text.hpp>

namespace zembu_common::ai::ws {

using error::WebSocketError;

namespace {

using utils::http_client::Header;
using utils::http_client::Request;

// The fixed value the WebSocket protocol has both sides append to the key before hashing; changing
// it makes the accept check fail against conforming servers.
constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// The handshake headers, written first in this order and letter case.
constexpr std::array<std::string_view, 5> kHandshakeHeaders = {"Host", "Connection", "Upgrade",
                                                               "Sec-WebSocket-Version", "Sec-WebSocket-Key"};
constexpr std::string_view kProtocolHeader = "Sec-WebSocket-Protocol";

using utils::text::iequals;
/// `size` bytes at `data` in padded base64.
std::string base64(const unsigned char* data, std::size_t size) {
  return utils::text::base64(std::string_view(reinterpret_cast<const char*>(data), size));
}
using utils::text::ascii_lower;

// Strips spaces and tabs only. The result is a view into the caller's text, so that text must
// outlive it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

/// The value of the first header called `name` (any case).
std::optional<std::string_view> find(const std::vector<Header>& headers, std::string_view name) {
  // With repeated headers the first one wins. The returned view points into `headers`, which must
  // stay alive and unchanged while it is used.
  for (const Header& header : headers)
    if (iequals(header.name, name)) return std::string_view(header.value);
  return std::nullopt;
}

/// The status and headers of a handshake answer.
struct Answer {
  int status = 0;
  std::vector<Header> headers;
};

/// The status line and header lines of `head` (the answer up to its empty line).
std::expected<Answer, WebSocketError> parse_answer(std::string_view head) {
  // Without a line break `end` is npos: the whole input is then the status line and the header
  // loop does not run.
  std::size_t end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, end);
  // "HTTP/1.1 101 Switching Protocols": version, three digits, an optional reason.
  if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12 || status_line[8] != ' ' ||
      !std::all_of(status_line.begin() + 9, status_line.begin() + 12,
                   [](char c) { return c >= '0' && c <= '9'; }) ||
      (status_line.size() > 12 && status_line[12] != ' '))
    return fail(Failure::Http, "the answer to the handshake is not HTTP/1.1");
  // The check above guarantees three digits at positions 9 to 11, so the conversion cannot fail or
  // overflow.
  Answer answer{std::atoi(std::string(status_line.substr(9, 3)).c_str()), {}};
  // `end` is the break before the next line, so each line starts two characters later. The loop
  // stops after the line that has no break behind it.
  while (end != std::string_view::npos) {
    const std::size_t start = end + 2;
    end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end == std::string_view::npos ? head.npos : end - start);
    // A head that ends in line breaks leaves empty pieces at its end; they are skipped rather than
    // reported as malformed.
    if (line.empty()) continue;
    // Splits at the first colon, so a value may contain colons itself. A colon in first place
    // means an empty name and is refused.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
      return fail(Failure::Http, "malformed header line in the answer to the handshake");
    answer.headers.push_back({std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
  }
  return answer;
}

/// The subprotocol names a request offers: its header's comma-separated names, none without it.
std::vector<std::string_view> offered_protocols(const Request& request) {
  // "a, b" gives "a" and "b". A header with an empty value gives one empty name, not an empty
  // list, so the server still has to answer with a subprotocol header. The names are views into
  // the request's headers.
  std::vector<std::string_view> names;
  auto value = find(request.headers, kProtocolHeader);
  if (!value) return names;
  std::string_view rest = *value;
  for (;;) {
    const std::size_t comma = rest.find(',');
    names.push_back(trim(rest.substr(0, comma)));
    if (comma == std::string_view::npos) return names;
    rest.remove_prefix(comma + 1);
  }
}

/// The checks of a parsed answer, in their order.
std::expected<void, WebSocketError> check_parsed(const Answer& answer, const Request& request) {
  // The status comes first, because an ordinary HTTP refusal lacks the upgrade headers and would
  // otherwise be reported as a protocol error. A status without a known phrase is reported as its
  // number alone.
  if (answer.status != 101) {
    const std::string_view reason = utils::http_client::reason_phrase(answer.status);
    return fail(Failure::Http,
                reason.empty() ? std::to_string(answer.status) : fmt::format("{} {}", answer.status, reason));
  }
  auto upgrade = find(answer.headers, "Upgrade");
  if (!upgrade || !iequals(*upgrade, "websocket"))
    return fail(Failure::Protocol, "the answer does not upgrade to \"websocket\"");
  auto connection = find(answer.headers, "Connection");
  if (!connection || !iequals(*connection, "Upgrade"))
    return fail(Failure::Protocol, "the answer's Connection header is not \"Upgrade\"");
  auto accept = find(answer.headers, "Sec-WebSocket-Accept");
  // Recomputes the accept value from the key that was sent and compares it exactly, since case
  // matters in base64. This shows that the answer belongs to this request.
  if (!accept || *accept != accept_key(find(request.headers, "Sec-WebSocket-Key").value_or("")))
    return fail(Failure::Protocol, "the answer's Sec-WebSocket-Accept does not match the key");
  // The choice has to agree with the offer both ways: one of the offered names, spelled exactly
  // alike, or no header at all when nothing was offered. The first test also ensures that `chosen`
  // holds a value when the second reads it.
  const auto offered = offered_protocols(request);
  auto chosen = find(answer.headers, kProtocolHeader);
  if (!offered.empty() && !chosen)
    return fail(Failure::Protocol, "SubProtocol error: Server sent no subprotocol");
  if (!offered.empty() && std::ranges::find(offered, *chosen) == offered.end())
    return fail(Failure::Protocol, "SubProtocol error: Server sent an invalid subprotocol");
  if (offered.empty() && chosen)
    return fail(Failure::Protocol, "SubProtocol error: Server sent a subprotocol but none was requested");
  return {};
}

}  // namespace

std::string generate_websocket_key() {
  // 16 bytes become 24 base64 characters, including the padding.
  std::array<unsigned char, 16> bytes{};
  // A generator that cannot give bytes leaves the process with no safe key at all.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) std::abort();
  return base64(bytes.data(), bytes.size());
}

std::string accept_key(std::string_view key) {
  // The key is hashed as its base64 text, not as the 16 bytes behind it. SHA-1 gives 20 bytes, so
  // the result has 28 characters; `size` keeps the unused rest of the larger buffer out of it.
  const std::string input = std::string(key) + std::string(kAcceptGuid);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha1(), nullptr);
  return base64(digest.data(), size);
}

/// The target of a ws:// or wss:// URL; other schemes and URLs without a host are refused.
std::expected<Target, WebSocketError> target_of(std::string_view uri) {
  auto url = utils::http::Url::parse(uri);
  if (!url) return fail(Failure::Url, url.error().text());
  // curl is given http or https, so wss becomes https with default port 443 and ws becomes http
  // with 80. The connect URL has just "/" as its path; the real path and query travel in
  // request_target, as in "/a?b=1", and an empty path becomes "/".
  const bool tls = url->scheme() == "wss";
  if (!tls && url->scheme() != "ws") return fail(Failure::Url, "URL scheme not supported");
  const auto host = url->host();
  if (!host || host->empty()) return fail(Failure::Url, "no host name in the URL");
  const std::uint16_t port = url->port().value_or(tls ? 443 : 80);
  std::string request_target(url->path().empty() ? "/" : url->path());
  if (auto query = url->query()) request_target += fmt::format("?{}", *query);
  return Target{fmt::format("{}://{}:{}/", tls ? "https" : "http", *host, port), std::move(request_target),
                fmt::format("{}:{}", *host, port)};
}

/// The request's bytes: request line, the handshake headers, the others, the empty line.
std::expected<std::string, WebSocketError> handshake_text(const Request& request, std::string_view target) {
  if (request.method != "GET") return fail(Failure::Protocol, "the handshake must use the GET method");
  // Every header is checked before any text is built, so a bad value ends in an error and not in a
  // partial request.
  for (const Header& header : request.headers)
    if (auto problem = utils::http_client::header_problem(header.name, header.value))
      return fail(Failure::Http, fmt::format("header {}: {}", header.name, *problem));
  std::string text = fmt::format("GET {} HTTP/1.1\r\n", target);
  // Names are looked up in any case but written as spelled in the list, so the caller's own
  // spelling does not reach the wire. A missing one is an error, not filled in.
  for (std::string_view name : kHandshakeHeaders) {
    auto value = find(request.headers, name);
    if (!value) return fail(Failure::Protocol, fmt::format("the handshake request has no {} header", name));
    text += fmt::format("{}: {}\r\n", name, *value);
  }
  for (const Header& header : request.headers) {
    // These were written by the loop above; skipping them here also drops any repeats of them.
    if (std::ranges::any_of(kHandshakeHeaders,
                            [&](std::string_view name) { return iequals(name, header.name); }))
      continue;
    const std::string name =
        iequals(header.name, kProtocolHeader) ? std::string(kProtocolHeader) : ascii_lower(header.name);
    text += fmt::format("{}: {}\r\n", name, header.value);
  }
  return text + "\r\n";
}

// `head` must be the complete answer up to its empty line. A parse failure is returned as it is,
// before anything is compared with the request.
std::expected<void, WebSocketError> check_answer(std::string_view head, const Request& request) {
  auto answer = parse_answer(head);
  if (!answer) return std::unexpected(answer.error());
  return check_parsed(*answer, request);
}

}  // namespace zembu_common::ai::ws
