/*
 * Sends REST requests, for the most part to a scripted fake platform, and compares what the
 * platform recorded, the answer or error handed back, and the JSON lines logged on the way. A test
 * scripts the answer, builds a request and sends it. Sending uses the request up, and reading the
 * body uses the answer up, so ids are copied out first. A log capture, where a test has one, is
 * opened before the send and read after it. Secrets must reach the platform as they are, yet
 * appear masked in the log and in error texts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>
#include <zembu_common/ai/api.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_grpc/codec_impl.hpp>
#include <zembu_testing/log_capture.hpp>

#include "rest_fixture.hpp"

namespace zembu_common::testing {

using zembu::testing::CapturedLog;
namespace {

using ai::error::Error;
using fake_platform::Side;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = nlohmann::ordered_json;

/// A record the platform answers with.
struct Created {
  std::string id;
  static constexpr std::string_view type_name = "Created";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  // Ties the member to the key "id", so that parse<Created>() reads {"id": "j1"} as id == "j1".
  static constexpr auto fields() { return zembu_grpc::field_list(zembu_grpc::field<&Created::id>(0, "id")); }
};

// Json::parse throws on a line that is not JSON, so a capture passed here must be opened with
// .json = true. The ordered Json type keeps the keys as they were written, which fields_of needs
// for counting.
std::vector<Json> parsed(const CapturedLog& log) {
  std::vector<Json> lines;
  for (const auto& line : log.lines()) lines.push_back(Json::parse(line));
  return lines;
}

/// The line's fields after the fixed ones (message, place, target, level, time), as name=value.
std::vector<std::string> fields_of(const Json& line) {
  std::vector<std::string> fields;
  int index = 0;
  for (const auto& item : line.items()) {
    // Goes by position, not by key: items 0 to 5 are dropped and item 6 is the first one kept.
    // get<std::string>() throws on any other kind of value, so later fields must be logged as
    // strings, as in status_int=201.
    if (index++ >= 6) fields.push_back(item.key() + "=" + item.value().get<std::string>());
  }
  return fields;
}

class SendTest : public RestTest {
 protected:
  /// Sends a GET of `path` on the https side and returns the outcome.
  static std::expected<ai::api::ResponseWrapper, Error> get(const std::string& path,
                                                            std::span<const std::uint16_t> accepted = {}) {
    // Kept in a local because send() below works on its http_client.
    const auto c = client();
    auto built = c.build_request_with_full_url("GET", fake_->url(Side::https) + path, {}, true);
    // ASSERT_TRUE cannot stand here: it expands to a plain return, which a function with a result
    // does not allow.
    EXPECT_TRUE(built);
    return std::move(*built).send(*c.http_client, accepted);
  }
};

TEST_F(SendTest, SendsTheBuiltRequestAndLogsItWithSecretsMasked) {
  const CapturedLog log({.json = true, .color = false, .max_level = log::Level::Info});
  script_rest({{"method", "POST"}, {"path", "/jobs"}}, {{"status", 201}, {"json", {{"id", "j1"}}}});
  const auto c = client("tok-123", "proj-1");
  const std::string_view segments[] = {"jobs"};
  auto built = c.build_request("POST", segments, {},
                               R"({"name":"j","password":"hunter2","spec":[{"apiKey":"k","size":2}]})");
  ASSERT_TRUE(built);
  // Copied before the send consumes the request. The same id must then turn up in the answer, in
  // the header the platform received and in both log lines.
  const std::string id = built->request_id.text();
  // No accepted statuses are listed, so 201 counts as a success by itself.
  auto answer = std::move(*built).send(*c.http_client, {});
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->response.status, 201);
  EXPECT_EQ(answer->request_id.text(), id);
  // Moves the answer away, so its status and id are checked above.
  EXPECT_EQ(std::move(*answer).parse<Created>()->id, "j1");

  // What the platform received.
  const auto records = rest_records();
  ASSERT_EQ(records.size(), 1u);
  const auto& headers = records[0]["headers"];
  EXPECT_EQ(headers["x-request-id"], id);
  EXPECT_EQ(headers["user-agent"], "zembu/1.2.3 (linux)");
  EXPECT_EQ(headers["authorization"], "Bearer tok-123");
  EXPECT_EQ(headers["x-project-id"], "proj-1");
  EXPECT_EQ(headers["content-type"], "application/json");
  EXPECT_EQ(records[0]["json"]["password"], "hunter2");

  // What the log shows of it.
  const std::string url = fake_->url(Side::https) + "/jobs";
  const auto lines = parsed(log);
  // One line for the request and one for the answer. Reading the body in parse() adds none at
  // Info.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["msg"], "SEND POST " + url + " X-Request-Id=" + id);
  EXPECT_EQ(lines[0]["target"], "zembu_common::ai::api");
  EXPECT_EQ(lines[0]["level"], "info");
  // The comparison fixes the order of the fields as well as their text. Masking reaches into
  // nested values: apiKey inside the spec array is hidden while its neighbour size stays 2. The
  // authorization header is replaced whole, "Bearer" included.
  EXPECT_EQ(fields_of(lines[0]),
            (std::vector<std::string>{
                "http=request",
                "headers={ x-request-id: " + id +
                    ", user-agent: zembu/1.2.3 (linux), authorization: ******, x-project-id: proj-1, "
                    "content-type: application/json }",
                R"(body={"name":"j","password":"******","spec":[{"apiKey":"******","size":2}]})",
                "request_id=" + id, "method=POST", "url=" + url}));
  EXPECT_EQ(lines[1]["msg"], "[201 Created] POST " + url + " X-Request-Id=" + id);
  const auto answer_fields = fields_of(lines[1]);
  // The count is fixed, but just the first three fields are compared, the headers by parts, so
  // further headers in the answer do no harm.
  ASSERT_EQ(answer_fields.size(), 6u);
  EXPECT_EQ(answer_fields[0], "http=response");
  EXPECT_EQ(answer_fields[1], "status_int=201");
  EXPECT_THAT(answer_fields[2], StartsWith("headers={ "));
  EXPECT_THAT(answer_fields[2], HasSubstr("content-type: application/json"));
}

TEST_F(SendTest, LogsTheBodyReadAtDebugOnlyAndMasked) {
  for (const auto level : {log::Level::Debug, log::Level::Info}) {
    // Both passes script the same path, so the platform starts afresh for each level.
    ASSERT_TRUE(fake_->reset());
    const CapturedLog log({.json = true, .color = false, .max_level = level});
    script_rest({{"path", "/me"}}, {{"json", {{"id", "u1"}, {"refresh_token", "r-secret"}}}});
    auto answer = get("/me");
    ASSERT_TRUE(answer);
    const std::string id = answer->request_id.text();
    EXPECT_EQ(std::move(*answer).body_text(), R"({"id": "u1", "refresh_token": "r-secret"})");
    std::vector<std::vector<std::string>> body_lines;
    for (const auto& line : parsed(log)) {
      // Picked by message, since other lines are captured as well.
      if (line["msg"] == "Response body read as text !") body_lines.push_back(fields_of(line));
    }
    if (level == log::Level::Info) {
      EXPECT_TRUE(body_lines.empty());
    } else {
      // The logged body is written anew without spaces and with the token masked, whereas
      // body_text() above returned the answer exactly as sent.
      EXPECT_EQ(body_lines,
                (std::vector<std::vector<std::string>>{
                    {R"(body={"id":"u1","refresh_token":"******"})", "request_id=" + id, "http=response"}}));
    }
  }
}

TEST_F(SendTest, TurnsRefusedAnswersIntoErrorsWithTheirMessage) {
  struct Case {
    std::string name;
    Json answer;
    std::string error;  // the error's text
    std::string logged_status;
  };
  // A body gives its message alone when it is an object with one textual "message", or an array of
  // exactly one text: 404 with a message and a code of 7 yields just the message. Anything else,
  // such as a number, a repeated "message", two texts or text after the object, falls back to the
  // whole body with secrets masked. A body in another charset comes out as UTF-8.
  const Case cases[] = {
      {"message of the error body",
       {{"status", 404}, {"json", {{"message", "job \"j\" not found"}, {"code", 7}}}},
       "request error: 404: job \"j\" not found",
       "[404 Not Found]"},
      {"plain text",
       {{"status", 500}, {"body", "boom"}},
       "request error: 500: boom",
       "[500 Internal Server Error]"},
      {"message that is no text",
       {{"status", 400}, {"body", R"({"message": 5})"}},
       R"(request error: 400: {"message": 5})",
       "[400 Bad Request]"},
      {"message twice",
       {{"status", 409}, {"body", R"({"message":"a","message":"b"})"}},
       R"(request error: 409: {"message":"a","message":"b"})",
       "[409 Conflict]"},
      {"message as an array of one text",
       {{"status", 400}, {"body", R"(["name is taken"])"}},
       "request error: 400: name is taken",
       "[400 Bad Request]"},
      {"array of two texts",
       {{"status", 400}, {"body", R"(["a","b"])"}},
       R"(request error: 400: ["a","b"])",
       "[400 Bad Request]"},
      {"text after the error object",
       {{"status", 400}, {"body", R"({"message":"a"} {"token":"t"})"}},
       R"(request error: 400: {"message":"a"} {"token":"******"})",
       "[400 Bad Request]"},
      {"empty body", {{"status", 403}, {"body", ""}}, "request error: 403: ", "[403 Forbidden]"},
      {"secrets of a whole body",
       {{"status", 400}, {"body", R"({"error": "bad", "client_secret": "s3"})"}},
       R"(request error: 400: {"error": "bad", "client_secret": "******"})",
       "[400 Bad Request]"},
      {"charset of the answer",
       {{"status", 502},
        {"headers", {{"content-type", "text/plain; charset=ISO-8859-1"}}},
        {"body_base64", "Y2Fm6Q=="}},
       "request error: 502: caf\xC3\xA9",
       "[502 Bad Gateway]"},
      {"redirect without a target",
       {{"status", 302}, {"body", "moved"}},
       "request error: 302: moved",
       "[302 Found]"},
      {"code without a phrase",
       {{"status", 599}, {"body", "odd"}},
       "request error: 599: odd",
       "[599 <unknown status code>]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->reset());
    const CapturedLog log({.json = true, .color = false, .max_level = log::Level::Info});
    script_rest({{"path", "/thing"}}, c.answer);
    // With no accepted statuses given, 302 is refused just like the 4xx and 5xx codes.
    auto answer = get("/thing");
    ASSERT_FALSE(answer);
    // Response means the platform did answer; a request that got no answer carries Error::Request
    // instead.
    ASSERT_TRUE(std::holds_alternative<Error::Response>(answer.error().kind));
    EXPECT_EQ(answer.error().text(), c.error);
    const auto lines = parsed(log);
    // A refusal is logged as an ordinary answer line, with no further line for the error.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1]["msg"].get<std::string>(), StartsWith(c.logged_status + " GET "));
  }
}

TEST_F(SendTest, CutsALongBodyInAnErrorText) {
  // 5000 bytes against a limit of 4096: the text keeps 4096 and reports the other 5000 - 4096 =
  // 904.
  script_rest({{"path", "/thing"}}, {{"status", 500}, {"body", std::string(5000, 'x')}});
  auto answer = get("/thing");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "request error: 500: " + std::string(4096, 'x') + "... (904 more bytes)");
}

TEST_F(SendTest, ReturnsAnAcceptedStatusAsAnAnswer) {
  script_rest({{"path", "/project"}}, {{"status", 404}, {"json", {{"message", "no such project"}}}});
  // Listing 404 turns what would be an Error::Response into an answer, with its body left for the
  // caller to read.
  const std::uint16_t accepted[] = {404};
  auto answer = get("/project", accepted);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->response.status, 404);
  EXPECT_EQ(std::move(*answer).body_text(), R"({"message": "no such project"})");
}

TEST_F(SendTest, ReportsAnUnansweredRequest) {
  // A port that nothing listens on.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so sin_port is 0 and bind() lets the system choose a free port. getsockname() then
  // reads the choice back, and closing the socket leaves the port without a listener.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  // The port is stored in network byte order, hence ntohs.
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/jobs";

  const CapturedLog log({.json = true, .color = false, .max_level = log::Level::Info});
  const auto c = client();
  auto built = c.build_request_with_full_url("GET", url, {}, true);
  ASSERT_TRUE(built);
  auto answer = std::move(*built).send(*c.http_client, {});
  ASSERT_FALSE(answer);
  ASSERT_TRUE(std::holds_alternative<Error::Request>(answer.error().kind));
  EXPECT_THAT(answer.error().text(), StartsWith("request error: "));
  const auto lines = parsed(log);
  // The request line is written before the connection is tried, so it is there even though nothing
  // answered.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["msg"], "[KO] Was unable to execute request !");
  EXPECT_EQ(lines[1]["level"], "error");
  // The log's error field holds the bare reason; text() puts "request error: " in front of it.
  EXPECT_EQ("request error: " + lines[1]["error"].get<std::string>(), answer.error().text());
}

TEST_F(SendTest, TiesEachLineOfConcurrentRequestsToItsOwnId) {
  // The 200 ms delay makes the two requests overlap, and "times" lets one script answer both.
  ASSERT_TRUE(fake_->script({{"kind", "rest"},
                             {"match", {{"path", "/slow"}}},
                             {"answer", {{"json", Json::object()}, {"delay_ms", 200}}},
                             {"times", 2}}));
  const CapturedLog log({.json = true, .color = false, .max_level = log::Level::Info});
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([] { EXPECT_TRUE(get("/slow")); });
  // Both threads must be done before the log is read, or lines could be missing.
  for (auto& thread : threads) thread.join();
  const auto lines = parsed(log);
  // Two requests with two lines each. Their order is left open because the threads may interleave.
  ASSERT_EQ(lines.size(), 4u);
  std::set<std::string> ids;
  for (const auto& line : lines) {
    const std::string id = line["request_id"];
    EXPECT_THAT(line["msg"].get<std::string>(), ::testing::EndsWith("X-Request-Id=" + id));
    ids.insert(id);
  }
  // Four lines fall together into two ids, so the requests did not share one.
  EXPECT_EQ(ids.size(), 2u);
}

}  // namespace
}  // namespace zembu_common::testing
