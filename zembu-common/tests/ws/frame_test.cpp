// The WebSocket layer against Python's `websockets` server (an independent implementation that also
// refuses unmasked client frames) and against a hand-written server that breaks the rules on purpose
// and decodes what the client sends back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <zembu_common/ai/ws/socket.hpp>
#include <zembu_common/utils/http_client.hpp>
#include <zembu_testing/temp_folder.hpp>

#include "peer.hpp"

namespace zembu_common::ai::ws {
namespace {

using error::WebSocketError;
using testing::WsPeer;
using utils::http_client::Header;
using utils::http_client::HttpClient;
using utils::http_client::Request;
using zembu::testing::ScopedEnv;
using Kind = Message::Kind;

/// A frame as a server writes it: first byte, then the unmasked payload with the shortest length.
std::string server_frame(std::uint8_t first, std::string_view payload) {
  std::string out(1, static_cast<char>(first));
  if (payload.size() < 126) {
    out.push_back(static_cast<char>(payload.size()));
  } else {
    out.push_back(126);
    out.push_back(static_cast<char>(payload.size() >> 8));
    out.push_back(static_cast<char>(payload.size() & 0xFF));
  }
  return out + std::string(payload);
}

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

/// A handshake request for `url` with the headers every handshake carries, plus `extra`.
Request handshake(std::string url, std::vector<Header> extra = {}) {
  Request request{"GET", std::move(url), {}, std::nullopt};
  request.headers = {{"Host", "127.0.0.1"},
                     {"Connection", "Upgrade"},
                     {"Upgrade", "websocket"},
                     {"Sec-WebSocket-Version", "13"},
                     {"Sec-Websocket-Key", generate_websocket_key()}};
  request.headers.insert(request.headers.end(), extra.begin(), extra.end());
  return request;
}

/// Every message until the end of the stream, or the first error as "error: <text>".
std::vector<std::string> drain(WebSocket& socket) {
  std::vector<std::string> seen;
  for (;;) {
    auto message = socket.read();
    if (!message) {
      seen.push_back("error: " + message.error().message);
      return seen;
    }
    if (!*message) return seen;
    static constexpr std::string_view kNames[] = {"text", "binary", "ping", "pong", "close"};
    std::string line = fmt::format("{} {}", kNames[static_cast<int>((*message)->kind)], (*message)->data);
    if ((*message)->close_code) line += fmt::format(" ({})", *(*message)->close_code);
    seen.push_back(line);
  }
}

/// Ends the process: a failed suite set-up would pass for skipped tests.
[[noreturn]] void peer_failed(const std::string& why) {
  std::fprintf(stderr, "The WebSocket peer did not start: %s\n", why.c_str());
  std::exit(1);
}

class FramingTest : public zembu::testing::TempFolderTest {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zembu-ws-peer-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) peer_failed("no scratch folder");
    folder_ = pattern;
    auto started = WsPeer::start(folder_);
    if (!started) peer_failed(started.error());
    peer_.emplace(std::move(started).value());
  }
  static void TearDownTestSuite() {
    peer_.reset();
    std::filesystem::remove_all(folder_);
  }

  /// A connection to `path` of the library server.
  WebSocket connect_library(std::string_view path) {
    auto socket = WebSocket::connect(handshake(peer_->library_url() + std::string(path)), *http_);
    EXPECT_TRUE(socket) << socket.error().message;
    return std::move(*socket);
  }

  /// The record the hand-written server wrote for the connection that used `record`.
  nlohmann::json record(const std::filesystem::path& file) {
    auto text = testing::wait_for_file(file);
    EXPECT_TRUE(text) << "no record at " << file;
    return text ? nlohmann::json::parse(*text) : nlohmann::json();
  }

  ScopedEnv no_proxy_{"no_proxy", "*"};
  std::shared_ptr<HttpClient> http_ = HttpClient::make();
  static std::optional<WsPeer> peer_;
  static std::filesystem::path folder_;
};

std::optional<WsPeer> FramingTest::peer_;
std::filesystem::path FramingTest::folder_;

TEST_F(FramingTest, EchoesMessagesOfEveryLengthForm) {
  // 7-bit lengths up to 125, 16-bit up to 65535, 64-bit beyond, both ways.
  WebSocket socket = connect_library("/echo");
  for (std::size_t size : {0, 1, 125, 126, 65535, 65536, 300000}) {
    std::string payload(size, '\0');
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>('a' + i % 26);
    for (Message sent : {Message::text(payload), Message::binary(payload + "\xff")}) {
      ASSERT_TRUE(socket.send(sent)) << size;
      auto echoed = socket.read();
      ASSERT_TRUE(echoed) << echoed.error().message;
      ASSERT_TRUE(*echoed);
      EXPECT_EQ(**echoed, sent) << "size " << size;
    }
  }
}

TEST_F(FramingTest, JoinsFragmentedMessages) {
  WebSocket socket = connect_library("/fragments");
  EXPECT_EQ(drain(socket), (std::vector<std::string>{"text héllo wörld", std::string("binary \0\1\2", 10),
                                                     "close  (1000)"}));
}

TEST_F(FramingTest, AnswersPingsAndReportsPongs) {
  WebSocket pinged = connect_library("/ping");
  // The server only says "pong seen" once our automatic pong reached it.
  EXPECT_EQ(drain(pinged),
            (std::vector<std::string>{"ping are you there?", "text pong seen", "close  (1000)"}));

  WebSocket pinging = connect_library("/echo");
  ASSERT_TRUE(pinging.send(Message::ping("hello?")));
  auto pong = pinging.read();
  ASSERT_TRUE(pong && *pong);
  EXPECT_EQ(**pong, (Message{Kind::Pong, "hello?", {}}));
}

TEST_F(FramingTest, ClosingHandshakeEitherWay) {
  WebSocket closed_by_server = connect_library("/close");
  EXPECT_EQ(drain(closed_by_server), (std::vector<std::string>{"close done here (4001)"}));

  WebSocket closing = connect_library("/echo");
  ASSERT_TRUE(closing.send(Message::close(1000, "bye")));
  EXPECT_EQ(drain(closing), (std::vector<std::string>{"close bye (1000)"}));
  EXPECT_FALSE(closing.send(Message::text("too late")));
}

TEST_F(FramingTest, MasksEveryClientFrameWithAFreshKey) {
  const auto file = root_ / "masking.json";
  {
    auto socket =
        WebSocket::connect(handshake(fmt::format("{}/?record={}", peer_->raw_url(), file.string())), *http_);
    ASSERT_TRUE(socket) << socket.error().message;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(socket->send(Message::binary("same bytes")));
  }
  const auto frames = record(file)["frames"];
  ASSERT_EQ(frames.size(), 3u);
  std::set<std::string> masks;
  for (const auto& frame : frames) {
    EXPECT_TRUE(frame["masked"]);
    EXPECT_TRUE(frame["fin"]);
    EXPECT_EQ(frame["opcode"], 2);
    EXPECT_EQ(frame["payload"], hex("same bytes"));
    masks.insert(frame["mask"].get<std::string>());
  }
  EXPECT_EQ(masks.size(), 3u) << "a mask key was used twice";
}

TEST_F(FramingTest, AnswersAndRefusesWhatTheServerSends) {
  struct Case {
    const char* what;
    std::string server_bytes;
    std::vector<std::string> read;           // what the client's reads give, in order
    std::vector<std::string> client_frames;  // "<opcode> <payload hex>" of each frame the client sent
  };
  const std::string bad_utf8 = "\xc3\x28";
  const Case cases[] = {
      {"ping",
       server_frame(0x89, "hi") + server_frame(0x88, "\x03\xe8"),
       {"ping hi", "close  (1000)"},
       {"a 6869", "8 03e8"}},
      {"close with a code",
       server_frame(0x88,
                    "\x0f\xa1"
                    "bye"),
       {"close bye (4001)"},
       {"8 0fa1"}},
      {"close without a code", server_frame(0x88, ""), {"close "}, {"8 "}},
      {"reserved bit",
       server_frame(0xC1, "x"),
       {"error: WebSocket protocol error: reserved bits are set but no extension was agreed"},
       {"8 03ea"}},
      {"unknown opcode",
       server_frame(0x83, "x"),
       {"error: WebSocket protocol error: unknown opcode 3"},
       {"8 03ea"}},
      {"masked server frame",
       std::string("\x81\x81\x00\x00\x00\x00x", 7),
       {"error: WebSocket protocol error: the server sent a masked frame"},
       {"8 03ea"}},
      {"long ping",
       server_frame(0x89, std::string(126, 'p')),
       {"error: WebSocket protocol error: control frame longer than 125 bytes"},
       {"8 03ea"}},
      {"fragmented ping",
       server_frame(0x09, "p"),
       {"error: WebSocket protocol error: fragmented control frame"},
       {"8 03ea"}},
      {"stray continuation",
       server_frame(0x80, "x"),
       {"error: WebSocket protocol error: continuation frame outside a message"},
       {"8 03ea"}},
      {"message inside a message",
       server_frame(0x01, "a") + server_frame(0x81, "b"),
       {"error: WebSocket protocol error: a new message began before the fragmented one ended"},
       {"8 03ea"}},
      {"text that is not UTF-8",
       server_frame(0x81, bad_utf8),
       {"error: WebSocket protocol error: text message is not UTF-8"},
       {"8 03ef"}},
      {"close with a reserved code",
       server_frame(0x88, "\x03\xed"),
       {"error: WebSocket protocol error: invalid close code 1005"},
       {"8 03ea"}},
      {"close with one byte",
       server_frame(0x88, "\x03"),
       {"error: WebSocket protocol error: close frame with a one-byte payload"},
       {"8 03ea"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = root_ / fmt::format("refusal-{}.json", n++);
    {
      auto socket = WebSocket::connect(handshake(fmt::format("{}/?send={}&record={}", peer_->raw_url(),
                                                             hex(c.server_bytes), file.string())),
                                       *http_);
      ASSERT_TRUE(socket) << socket.error().message;
      std::vector<std::string> read = drain(*socket);
      EXPECT_EQ(read, c.read);
    }
    std::vector<std::string> sent;
    const auto client = record(file);
    for (const auto& frame : client["frames"])
      sent.push_back(fmt::format("{:x} {}", frame["opcode"].get<int>(), frame["payload"].get<std::string>()));
    EXPECT_EQ(sent, c.client_frames);
  }
}

TEST_F(FramingTest, ServerThatVanishesIsAnError) {
  auto socket = WebSocket::connect(
      handshake(fmt::format("{}/?send={}", peer_->raw_url(), hex(server_frame(0x82, "x")))), *http_);
  ASSERT_TRUE(socket) << socket.error().message;
  EXPECT_EQ(
      drain(*socket),
      (std::vector<std::string>{
          "binary x", "error: WebSocket protocol error: the connection ended without a closing handshake"}));
  auto after = socket->read();
  EXPECT_TRUE(after && !*after) << "reads after an error give the end";
}

TEST_F(FramingTest, RefusedHandshakes) {
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {peer_->raw_url() + "/?answer=status-200", "HTTP error: 200 OK"},
      {peer_->raw_url() + "/?answer=wrong-accept",
       "WebSocket protocol error: the answer's Sec-WebSocket-Accept does not match the key"},
      {peer_->raw_url() + "/?answer=no-upgrade",
       "WebSocket protocol error: the answer does not upgrade to \"websocket\""},
      {peer_->raw_url() + "/?answer=connection-keep-alive",
       "WebSocket protocol error: the answer's Connection header is not \"Upgrade\""},
      {"http://127.0.0.1:1/", "URL error: URL scheme not supported"},
  };
  for (const Case& c : cases) {
    auto socket = WebSocket::connect(handshake(c.url), *http_);
    ASSERT_FALSE(socket) << c.url;
    EXPECT_EQ(socket.error().message, c.error);
  }
  auto refused = WebSocket::connect(handshake("ws://127.0.0.1:1/"), *http_);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("IO error: ")) << refused.error().message;
}

TEST_F(FramingTest, WritesTheHandshakeHeadersFirstInTheirOwnCase) {
  const auto file = root_ / "head.json";
  {
    auto socket =
        WebSocket::connect(handshake(fmt::format("{}/a%20b?record={}&x=1", peer_->raw_url(), file.string()),
                                     {{"Authorization", "Bearer t", true},
                                      {"sec-websocket-protocol", "", false},
                                      {"X-Project-Id", "p", false}}),
                           *http_);
    ASSERT_FALSE(socket);  // the hand-written server offers no subprotocol back
    EXPECT_EQ(socket.error().message,
              "WebSocket protocol error: SubProtocol error: Server sent no subprotocol");
  }
  const std::string head = record(file)["head"];
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = head.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(head.substr(at, end - at));
  ASSERT_EQ(lines.size(), 10u) << head;
  EXPECT_EQ(lines[0], fmt::format("GET /a%20b?record={}&x=1 HTTP/1.1", file.string()));
  EXPECT_EQ(lines[1], "Host: 127.0.0.1");
  EXPECT_EQ(lines[2], "Connection: Upgrade");
  EXPECT_EQ(lines[3], "Upgrade: websocket");
  EXPECT_EQ(lines[4], "Sec-WebSocket-Version: 13");
  EXPECT_TRUE(lines[5].starts_with("Sec-WebSocket-Key: ")) << lines[5];
  EXPECT_EQ(lines[6], "authorization: Bearer t");
  EXPECT_EQ(lines[7], "Sec-WebSocket-Protocol: ");
  EXPECT_EQ(lines[8], "x-project-id: p");
  EXPECT_EQ(lines[9], "");
}

TEST(HandshakeKeyTest, KeysAreFreshAndAcceptValuesFollowTheKey) {
  const std::string key = generate_websocket_key();
  EXPECT_EQ(key.size(), 24u);
  EXPECT_TRUE(key.ends_with("=="));
  EXPECT_NE(key, generate_websocket_key());
  // The example of the protocol's definition.
  EXPECT_EQ(accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(SessionTest, BytesArrivingOneByOneGiveTheSameMessages) {
  // A fragmented text whose two-byte character is split between fragments, with a ping between the
  // fragments, then a 16-bit length frame.
  const std::string wire = server_frame(0x01, "h\xc3") + server_frame(0x89, "p") +
                           server_frame(0x80, "\xa9llo") + server_frame(0x82, std::string(300, 'b'));
  Session session;
  std::vector<Message> messages;
  for (char byte : wire) {
    session.receive(std::string_view(&byte, 1));
    for (;;) {
      auto next = session.next();
      ASSERT_TRUE(next) << next.error().message;
      if (!std::holds_alternative<Message>(*next)) break;
      messages.push_back(std::get<Message>(*next));
    }
  }
  EXPECT_EQ(messages, (std::vector<Message>{Message::ping("p"), Message::text("h\xc3\xa9llo"),
                                            Message::binary(std::string(300, 'b'))}));
  // The pong went out masked: header 0x8A, mask bit and length 1, a key, one byte.
  ASSERT_EQ(session.outgoing().size(), 7u);
  EXPECT_EQ(session.outgoing().substr(0, 2), "\x8a\x81");
}

}  // namespace
}  // namespace zembu_common::ai::ws
