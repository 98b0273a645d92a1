// The upgrade request built from the client record, and opening it against the fake platform over
// TLS: what reaches the server, and each answer the client must refuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <zembu_common/ai/ws/open.hpp>
#include <zembu_testing/log_capture.hpp>

#include "rest/rest_fixture.hpp"

namespace zembu_common::ai::ws {
namespace {

using dez::DezClient;
using error::Error;
using testing::RestTest;
using utils::http::Url;
using zembu::testing::ScopedEnv;

DezClient client_on(std::string_view ws_base, std::optional<std::string> token,
                    std::optional<std::string> project) {
  DezClient client = DezClient::make(*Url::parse("https://api.example.test"), *Url::parse(ws_base),
                                     std::nullopt, utils::http::UserAgent("zembu", "1.2.3"),
                                     std::move(project), std::nullopt, std::nullopt);
  if (token) client.access_token = utils::secret::Secret::from(std::move(*token));
  return client;
}

/// "name: value" per header, the key and the request id by their shape.
std::vector<std::string> header_lines(const utils::http_client::Request& request) {
  static const std::regex key("[A-Za-z0-9+/]{22}==");
  static const std::regex id("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::vector<std::string> lines;
  for (const auto& header : request.headers) {
    std::string value = header.value;
    if (header.name == "Sec-Websocket-Key" && std::regex_match(value, key)) value = "<key>";
    if (header.name == "X-Request-Id" && std::regex_match(value, id)) value = "<uuid4>";
    lines.push_back(header.name + ": " + value + (header.sensitive ? " (sensitive)" : ""));
  }
  return lines;
}

TEST(WsHandshakeBuild, HeadersInTheirOrder) {
  const std::vector<std::string> base = {"Host: api.example.test",   "Connection: Upgrade",
                                         "Upgrade: websocket",       "Sec-WebSocket-Version: 13",
                                         "Sec-Websocket-Key: <key>", "Authorization: Bearer tok (sensitive)",
                                         "X-Request-Id: <uuid4>"};
  struct Case {
    std::optional<std::string> project;
    std::optional<std::string_view> protocol;
    std::vector<std::string> more;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}},
      {"p1", std::nullopt, {"X-Project-Id: p1"}},
      {std::nullopt, "", {"Sec-WebSocket-Protocol: "}},
      {"p1", "chat", {"Sec-WebSocket-Protocol: chat", "X-Project-Id: p1"}},
  };
  for (const Case& c : cases) {
    const DezClient client = client_on("wss://api.example.test/ws", "tok", c.project);
    auto request =
        build_ws_handshake(client, "GET", std::vector<std::string_view>{"job", "j1", "log"}, {}, c.protocol);
    ASSERT_TRUE(request) << request.error().text();
    auto expected = base;
    expected.insert(expected.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(header_lines(*request), expected);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->url, "wss://api.example.test/ws/job/j1/log");
    EXPECT_FALSE(request->body);
  }
}

TEST(WsHandshakeBuild, UrlQueryAndHost) {
  struct Case {
    std::string base;
    std::vector<dez::QueryPair> query;
    std::string url, host;
  };
  const Case cases[] = {
      {"wss://h.example/ws",
       {{"a b", "c d"}, {"x", "1"}, {"x", "2"}},
       "wss://h.example/ws/s?a+b=c+d&x=1&x=2",
       "h.example"},
      {"wss://h.example:443/ws", {}, "wss://h.example/ws/s", "h.example"},
      {"ws://h.example:8080", {{"tail", "0"}}, "ws://h.example:8080/s?tail=0", "h.example:8080"},
      {"ws://[::1]:81/?k=v", {{"é", "&="}}, "ws://[::1]:81/s?k=v&%C3%A9=%26%3D", "[::1]:81"},
  };
  for (const Case& c : cases) {
    auto request = build_ws_handshake(client_on(c.base, "tok", std::nullopt), "GET",
                                      std::vector<std::string_view>{"s"}, c.query, {});
    ASSERT_TRUE(request) << request.error().text();
    EXPECT_EQ(request->url, c.url);
    EXPECT_EQ(request->headers[0].value, c.host) << c.base;
  }
}

TEST(WsHandshakeBuild, EveryRequestHasAFreshKeyAndId) {
  const DezClient client = client_on("wss://h.example", "tok", std::nullopt);
  auto first = build_ws_handshake(client, "GET", {}, {}, {});
  auto second = build_ws_handshake(client, "GET", {}, {}, {});
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->headers[4].value, second->headers[4].value);
  EXPECT_NE(first->headers[6].value, second->headers[6].value);
}

TEST(WsHandshakeBuild, RefusesWhatCannotBeSent) {
  auto none = build_ws_handshake(client_on("wss://h.example", std::nullopt, "p"), "GET", {}, {}, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "not authenticated");

  auto broken =
      build_ws_handshake(client_on("wss://h.example", "secret\r\nX-Evil: 1", "p"), "GET", {}, {}, {});
  ASSERT_FALSE(broken);
  EXPECT_EQ(
      broken.error().text(),
      "header \"Authorization\": invalid HTTP header value for \"Authorization\": it holds a line break");
}

class WsOpenTest : public RestTest {
 protected:
  static std::expected<WebSocket, Error> open(const DezClient& client,
                                              std::optional<std::string_view> protocol,
                                              std::vector<std::string_view> segments = {"job", "j1",
                                                                                        "exec"}) {
    const std::vector<dez::QueryPair> query = {{"command", "ls -la"}};
    return open_websocket(client, segments, query, protocol);
  }
  static void script_ws(const nlohmann::json& answer) {
    ASSERT_TRUE(fake_->script({{"kind", "ws"}, {"match", {{"path", "/job/j1/exec"}}}, {"answer", answer}}));
  }
};

TEST_F(WsOpenTest, OpensOverTlsWithTheRecordsHeaders) {
  script_ws({{"frames", {{{"text", "hello"}}}}});
  const zembu::testing::CapturedLog log({.json = true, .color = false, .max_level = log::Level::Info});
  auto socket = open(client(), "");
  ASSERT_TRUE(socket) << socket.error().text();
  auto hello = socket->read();
  ASSERT_TRUE(hello && *hello);
  EXPECT_EQ((*hello)->data, "hello");

  const auto records = fake_->requests("ws");
  ASSERT_TRUE(records && records->size() == 1);
  const auto& record = (*records)[0];
  EXPECT_EQ(record["tls"], true);
  EXPECT_EQ(record["http_version"], "1.1");
  EXPECT_EQ(record["query_pairs"], nlohmann::json::parse(R"([["command", "ls -la"]])"));
  EXPECT_EQ(record["headers"]["authorization"], "Bearer tok-123");
  EXPECT_EQ(record["headers"]["x-project-id"], "proj-1");
  EXPECT_EQ(record["headers"]["sec-websocket-protocol"], "");
  EXPECT_EQ(record["headers"]["host"], fake_->url(fake_platform::Side::wss).substr(6));
  EXPECT_EQ(record["headers"]["x-request-id"].get<std::string>().size(), 36u);

  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  const auto event = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(event["msg"],
            fmt::format("WS GET {}/job/j1/exec?command=ls+-la", fake_->url(fake_platform::Side::wss)));
  EXPECT_EQ(event["target"], "zembu_common::ai::dez");
}

TEST_F(WsOpenTest, RefusedAnswers) {
  struct Case {
    nlohmann::json answer;
    std::optional<std::string_view> protocol;
    std::string error;
  };
  const Case cases[] = {
      {{{"reject", {{"status", 200}, {"body", "no"}}}}, std::nullopt, "WebSocket error: HTTP error: 200 OK"},
      {{{"reject", {{"status", 404}}}}, std::nullopt, "WebSocket error: HTTP error: 404 Not Found"},
      {{{"subprotocol", nullptr}},
       "",
       "WebSocket error: WebSocket protocol error: SubProtocol error: Server sent no subprotocol"},
      {{{"subprotocol", "other"}},
       "",
       "WebSocket error: WebSocket protocol error: SubProtocol error: Server sent an invalid subprotocol"},
      {{{"subprotocol", "chat"}},
       std::nullopt,
       "WebSocket error: WebSocket protocol error: SubProtocol error: Server sent a subprotocol but none was "
       "requested"},
  };
  for (const Case& c : cases) {
    script_ws(c.answer);
    auto socket = open(client(), c.protocol);
    ASSERT_FALSE(socket) << c.answer.dump();
    EXPECT_EQ(socket.error().text(), c.error);
  }
}

TEST_F(WsOpenTest, NothingIsSentWithoutATokenOrForABadSegment) {
  auto none = open(client(std::nullopt), "");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "not authenticated");
  for (std::string_view id : {"", ".", ".."}) {
    auto bad = open(client(), "", {"job", id, "exec"});
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error().text(), ::testing::StartsWith("Invalid path segment"));
  }
  EXPECT_EQ(fake_->requests("ws")->size(), 0u);
}

TEST_F(WsOpenTest, RefusesAServerSignedByAnUnknownAuthority) {
  const ScopedEnv other_ca("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
  auto socket = open(client(), "");
  ASSERT_FALSE(socket);
  EXPECT_THAT(socket.error().text(), ::testing::StartsWith("WebSocket error: TLS error: "));
  EXPECT_EQ(fake_->requests("ws")->size(), 0u);
}

TEST_F(WsOpenTest, ConnectionThatCannotBeMade) {
  DezClient unreachable = client_on("ws://127.0.0.1:1", "tok", std::nullopt);
  auto socket = open(unreachable, std::nullopt);
  ASSERT_FALSE(socket);
  EXPECT_THAT(socket.error().text(), ::testing::StartsWith("WebSocket error: IO error: "));
}

}  // namespace
}  // namespace zembu_common::ai::ws
