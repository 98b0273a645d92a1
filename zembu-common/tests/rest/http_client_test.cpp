/*
 * Drives the HTTP client against a scripted fake server, and in a few cases against a raw loopback
 * socket. A test typically scripts an answer, sends a request through `send`, `open` or `stream`,
 * then checks what the client returned and often what the server recorded. Covered are the
 * protocol version, request bodies, redirects, time limits, streaming both ways and the proxy
 * taken from the environment. The time tests shorten the client's limits and pick chunk delays on
 * either side of them, so a change to one number means working out the others again.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <zembu_common/utils/http_client.hpp>

#include "rest_fixture.hpp"

namespace zembu_common::testing {

using zembu::testing::ScopedEnv;
namespace {

using fake_platform::Side;
using ::testing::HasSubstr;
using utils::http_client::HttpClient;
using utils::http_client::Request;
using utils::http_client::Response;

/// Bounds no answer of these tests comes near.
constexpr utils::http_client::Bounds kRoomy{.accepted = utils::http_client::bound::kRecord};

/// The two ways an answer's body reaches its caller: gathered whole, or pulled a piece at a time.
enum class Road { send, pull };
// Tests that loop over both hold `send` and `open` to the same rules on redirects, broken bodies
// and time limits.
constexpr Road kRoads[] = {Road::send, Road::pull};
std::string road_name(Road road) {
  return road == Road::send ? "send" : "pull";
}

/// The answer to `request` on `road`. A pulled body is gathered from its pieces, and one that broke
/// off says why in `body_error`, as `send` does.
std::expected<Response, utils::http_client::Failure> fetch(const HttpClient& http, const Request& request,
                                                           Road road) {
  // `kRoomy` bounds the whole body that `send` gathers, while the 64 KiB given to `open` below is
  // a chunk size and does not limit the length of the body.
  if (road == Road::send) return http.send(request, kRoomy);
  auto opened = http.open(request, 64 * 1024);
  if (!opened) return std::unexpected(opened.error());
  Response answer = (*opened)->head();
  for (;;) {
    auto piece = (*opened)->next();
    // `next` has three results: an error, an empty value at the end of the body, or a piece. An
    // error is noted and then leaves the loop the same way the end does, so the pieces gathered
    // before it stay in the answer.
    if (!piece) answer.body_error = piece.error();
    if (!piece || !*piece) return answer;
    answer.body += **piece;
  }
}

class HttpClientTest : public RestTest {
 protected:
  // Made with the default limits when the fixture is built, before the test's body runs. A test
  // that needs a shorter stall or total time makes a client of its own.
  std::shared_ptr<HttpClient> http_ = HttpClient::make();
};

// The version is negotiated within the TLS handshake, so the side in clear stays at HTTP/1.1. It
// is read from the server's record, which tells what was really spoken.
TEST_F(HttpClientTest, NegotiatesHttp2OnlyOverTls) {
  struct Case {
    Side side;
    std::string version;
    bool tls;
  };
  for (const Case& c : {Case{Side::https, "2", true}, Case{Side::http, "1.1", false}}) {
    ASSERT_TRUE(fake_->reset());
    script_rest({{"path", "/v"}}, {{"json", {{"ok", true}}}});
    auto answer = http_->send(Request{.method = "GET", .url = fake_->url(c.side) + "/v"}, kRoomy);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, R"({"ok": true})");
    const auto records = rest_records();
    // One record means one request: neither a retry nor a second attempt with another version.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["http_version"], c.version);
    EXPECT_EQ(records[0]["tls"], c.tls);
  }
}

// The client must add no content type of its own. libcurl by default labels a body set as post
// fields as a form, which the POST case would catch, because it gives a body and no type.
TEST_F(HttpClientTest, SendsEachMethodWithExactlyItsBody) {
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::string received;             // the body the server got
    std::optional<std::string> type;  // its content type, none when the request gave none
  };
  const Case cases[] = {
      {"GET", std::nullopt, "", std::nullopt},
      {"DELETE", std::nullopt, "", std::nullopt},
      {"PUT", std::nullopt, "", std::nullopt},
      {"POST", "a=1", "a=1", std::nullopt},
      {"PATCH", R"({"x":1})", R"({"x":1})", "application/json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    ASSERT_TRUE(fake_->reset());
    script_rest({{"method", c.method}, {"path", "/m"}}, {{"status", 204}});
    Request request{.method = c.method, .url = fake_->url(Side::http) + "/m", .body = c.body};
    if (c.type) request.headers.push_back({"Content-Type", *c.type});
    auto answer = http_->send(request, kRoomy);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status, 204);
    const auto records = rest_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["body"], c.received);
    EXPECT_EQ(records[0]["headers"].contains("content-type"), c.type.has_value());
    if (c.type) {
      EXPECT_EQ(records[0]["headers"]["content-type"], *c.type);
    }
  }
}

TEST_F(HttpClientTest, RefusesAServerWhoseCaIsNotTrusted) {
  // The distribution's bundle does not hold the fake's throwaway CA.
  const ScopedEnv other_ca("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
  // `http_` was made before the variable changed, so the refusal also shows that the CA file is
  // looked up after the client is made and not fixed at that point.
  auto answer = http_->send(Request{.method = "GET", .url = fake_->url(Side::https) + "/v"}, kRoomy);
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error().message, HasSubstr("certificate"));
  // The handshake fails before any request is written, so the server has nothing to record.
  EXPECT_TRUE(rest_records().empty());
}

TEST_F(HttpClientTest, RedirectsKeepCredentialsAndBodiesOnlyWithinTheOriginAndNeverLeaveHttps) {
  struct Case {
    std::string name;
    int status;
    std::string method;
    std::string target;  // where the Location header points: "<scheme>://<host>"
    // Empty for a refused redirect, where there is no second request to compare it with.
    std::string followed_method;
    bool body_follows;
    bool credentials_follow;
    bool refused = false;  // the request ends with an error naming the target
  };
  // A 302 or 303 turns a POST into a GET without a body, while 307 and 308 keep both method and
  // body. So the POST with a 302 may go on to localhost, having nothing left to give away but its
  // credentials, which are dropped, and the one with a 307 is refused there.
  const Case cases[] = {
      {"same origin", 302, "GET", "https://127.0.0.1", "GET", false, true},
      {"other host", 302, "GET", "https://localhost", "GET", false, false},
      {"a post made a get goes bodiless to another host", 302, "POST", "https://localhost", "GET", false,
       false},
      {"a body never goes to another host", 307, "POST", "https://localhost", "", false, false, true},
      {"nor to another host by a permanent redirect", 308, "PUT", "https://localhost", "", false, false,
       true},
      {"see other turns a post into a get", 303, "POST", "https://127.0.0.1", "GET", false, true},
      {"permanent keeps the post", 308, "PUT", "https://127.0.0.1", "PUT", true, true},
      {"never from https to http, a get neither", 302, "GET", "http://127.0.0.1", "", false, false, true},
      {"never from https to http with a body", 307, "POST", "http://127.0.0.1", "", false, false, true},
  };
  for (const Road road : kRoads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(road_name(road) + ", " + c.name);
      ASSERT_TRUE(fake_->reset());
      // The targets in the table name no port, because the fake's ports are known only at run time
      // and differ between its two sides.
      const int port = c.target.starts_with("https") ? fake_->endpoints().https : fake_->endpoints().http;
      const std::string target = c.target + ":" + std::to_string(port) + "/target";
      script_rest({{"path", "/start"}}, {{"status", c.status}, {"headers", {{"location", target}}}});
      // A refused target gets no script; the single record counted further down shows that it was
      // not asked for.
      if (!c.refused) script_rest({{"path", "/target"}}, {{"body", "arrived"}});
      // The `true` marks a header as a credential. X-Session has no standard meaning, so its being
      // dropped along with Authorization shows that the mark is obeyed and not just a well-known
      // name. X-Plain carries no mark and must reach the target on either host.
      Request request{.method = c.method,
                      .url = fake_->url(Side::https) + "/start",
                      .headers = {{"Host", "127.0.0.1:" + std::to_string(fake_->endpoints().https)},
                                  {"Authorization", "Bearer secret", true},
                                  {"X-Session", "s1", true},
                                  {"Content-Type", "application/json"},
                                  {"X-Plain", "kept"}}};
      if (c.method != "GET") request.body = R"({"a":1})";
      auto answer = fetch(*http_, request, road);
      const auto records = rest_records();
      if (c.refused) {
        ASSERT_FALSE(answer);
        EXPECT_THAT(answer.error().message, HasSubstr("redirected to " + target));
        EXPECT_EQ(records.size(), 1u);
        continue;
      }
      ASSERT_TRUE(answer) << answer.error().message;
      EXPECT_EQ(answer->status, 200);
      // The answer carries the address it came from in the end, not the one first asked for.
      EXPECT_EQ(answer->url, target);
      EXPECT_EQ(answer->body, "arrived");
      ASSERT_EQ(records.size(), 2u);
      // The first record is /start and the second the request that followed the redirect. Targets
      // that get this far are all https, so the 8 characters skipped below are the scheme with its
      // slashes, and what remains up to the next slash is host and port.
      const auto& followed = records[1];
      EXPECT_EQ(followed["method"], c.followed_method);
      // Each hop names its own host, whatever the first one was sent with.
      EXPECT_EQ(followed["headers"]["host"], target.substr(8, target.find('/', 8) - 8));
      EXPECT_EQ(followed["headers"].contains("authorization"), c.credentials_follow);
      EXPECT_EQ(followed["headers"].contains("x-session"), c.credentials_follow);
      EXPECT_EQ(followed["headers"]["x-plain"], "kept");
      EXPECT_EQ(followed["body"], c.body_follows ? R"({"a":1})" : "");
    }
  }
}

TEST_F(HttpClientTest, StopsAfterTenRedirects) {
  for (const Road road : kRoads) {
    SCOPED_TRACE(road_name(road));
    ASSERT_TRUE(fake_->reset());
    // One script serves all the requests of the loop, which `times` set to 0 allows. The location
    // is relative, so the client has to resolve it against the current address at each hop.
    ASSERT_TRUE(fake_->script({{"kind", "rest"},
                               {"match", {{"path", "/loop"}}},
                               {"answer", {{"status", 302}, {"headers", {{"location", "/loop"}}}}},
                               {"times", 0}}));
    auto answer = fetch(*http_, Request{.method = "GET", .url = fake_->url(Side::http) + "/loop"}, road);
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error().message, HasSubstr("more than 10 redirects"));
    // The first request and the 10 redirects followed make 11; the answer to the last of them is
    // one redirect too many.
    EXPECT_EQ(rest_records().size(), 11u);
  }
}

// Once a head has arrived, a lost body does not turn the answer into a failure. The status and the
// 7 bytes received are kept and the reason goes to `body_error`, so a caller that needs the whole
// body has to look there.
TEST_F(HttpClientTest, KeepsTheStatusWhenTheBodyBreaksOff) {
  for (const Road road : kRoads) {
    SCOPED_TRACE(road_name(road));
    script_rest(
        {{"path", "/broken"}},
        {{"status", 202}, {"headers", {{"content-length", "100"}}}, {"body", "partial"}, {"end", "drop"}});
    auto answer = fetch(*http_, Request{.method = "GET", .url = fake_->url(Side::http) + "/broken"}, road);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status, 202);
    EXPECT_EQ(answer->body, "partial");
    ASSERT_TRUE(answer->body_error);
  }
}

TEST_F(HttpClientTest, GivesUpWhenNoByteMovesButNotOnALongTransfer) {
  // The stall time of 1 s lies between the two delays used below, 300 ms and 3000 ms.
  auto http = HttpClient::make({.stall = std::chrono::seconds(1)});
  for (const Road road : kRoads) {
    SCOPED_TRACE(road_name(road));
    // Bytes keep moving for longer than the stall time: no limit on the whole.
    script_rest({{"path", "/slow"}}, {{"chunks", {"a", "b", "c", "d", "e"}}, {"chunk_delay_ms", 300}});
    // Five chunks 300 ms apart bring the last byte 1.2 s in, already later than the stall time.
    auto slow = fetch(*http, Request{.method = "GET", .url = fake_->url(Side::http) + "/slow"}, road);
    ASSERT_TRUE(slow) << slow.error().message;
    EXPECT_FALSE(slow->body_error);
    EXPECT_EQ(slow->body, "abcde");
    // Nothing moves for three times the stall time: the request is abandoned.
    script_rest({{"path", "/stalled"}}, {{"chunks", {"a", "b"}}, {"chunk_delay_ms", 3000}});
    auto stalled = fetch(*http, Request{.method = "GET", .url = fake_->url(Side::http) + "/stalled"}, road);
    // The head and the first chunk had come before the silence, so the request counts as answered
    // and the reason is found in `body_error`.
    ASSERT_TRUE(stalled) << stalled.error().message;
    ASSERT_TRUE(stalled->body_error);
    EXPECT_THAT(*stalled->body_error, HasSubstr("too slow"));
  }
}

// A body gathered by `send` must, once the grace is over, have kept up 1 KiB a second. The trickle
// brings some 3 bytes a second and is ended. The paced body brings 2 KiB per 300 ms, nearly 7 KiB
// a second, and its last chunk comes 3.3 s in, so it too is still running when the grace of 2 s
// ends.
TEST_F(HttpClientTest, ABodyReadWithABoundEndsOnceItComesSlowerThanItsFloor) {
  using Clock = std::chrono::steady_clock;
  // The grace shortened to 2 s, so that the floor is reached in moments.
  const ScopedEnv grace("ZEMBU_ANSWER_GRACE_MS", "2000");
  // A byte every 300 ms for 9 s: well within the stall time, far below the floor.
  const std::vector<std::string> trickle(30, "x");
  // 2 KiB every 300 ms, the pace of a slow link: past the grace, above the floor, with room for a
  // loaded machine to send it slower still.
  const std::vector<std::string> paced(12, std::string(2048, 'p'));
  // Here a refusal that is too long would be cut and still succeed. The trickling case shows that
  // being too slow is not excused in the same way.
  const utils::http_client::Bounds cutting{.accepted = utils::http_client::bound::kRecord,
                                           .cut_refusal = true};
  struct Case {
    const char* name;
    int status;
    utils::http_client::Bounds bounds;
    // A reference, so the lists must be declared before the table and outlive it.
    const std::vector<std::string>& chunks;
    bool slow;
  };
  const Case cases[] = {
      {"a trickling record", 200, kRoomy, trickle, true},
      {"a trickling refusal", 500, kRoomy, trickle, true},
      {"a trickling refusal where refusals are cut", 500, cutting, trickle, true},
      {"a record at a slow link's pace", 200, kRoomy, paced, false},
      {"a refusal at a slow link's pace", 500, cutting, paced, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->reset());
    script_rest({{"path", "/t"}}, {{"status", c.status}, {"chunks", c.chunks}, {"chunk_delay_ms", 300}});
    const std::string url = fake_->url(Side::http) + "/t";
    const auto started = Clock::now();
    auto answer = http_->send(Request{.method = "GET", .url = url}, c.bounds);
    if (!c.slow) {
      ASSERT_TRUE(answer) << answer.error().message;
      EXPECT_EQ(answer->status, c.status);
      // The 12 chunks of 2048 bytes make 24,576, and all are kept: even the refusal under
      // `cutting` stays within its bound.
      EXPECT_EQ(answer->body.size(), 12u * 2048);
      EXPECT_FALSE(answer->body_error);
      continue;
    }
    // Ended soon after the grace, not once the last byte came 8.7 s in.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(6000));
    ASSERT_FALSE(answer);
    // A body that is too slow shares its reason with one that is too long, and the message alone
    // tells them apart.
    EXPECT_EQ(answer.error().why, utils::http_client::Failure::Why::too_large);
    EXPECT_THAT(answer.error().message,
                ::testing::StartsWith("the answer of GET " + url + " came slower than 1 KiB a second: "));
  }
}

// A request marked `kept_alive` may receive blanks ahead of its result without being held to the
// floor. It is then ended by silence, or by the total when nothing but blanks comes. Blanks sent
// after the first letter earn no such patience.
TEST_F(HttpClientTest, AnAnswerKeptAliveWithBlanksIsWaitedOnWhileItMovesAndNoLonger) {
  using Why = utils::http_client::Failure::Why;
  // The grace and the stall time shortened to 2 s, the total kept alive to 6 s; a blank every
  // 400 ms for 2.4 s, then the result: far below the floor, never more than a fifth of the stall
  // time without a byte, done seconds before the total.
  const ScopedEnv grace("ZEMBU_ANSWER_GRACE_MS", "2000");
  const ScopedEnv total("ZEMBU_ANSWER_KEPT_ALIVE_MS", "6000");
  // Six blanks 400 ms apart put the result 2.4 s in, past the grace of 2 s. That is why the same
  // chunks fail in the case that does not expect blanks.
  std::vector<std::string> kept(6, " ");
  kept.push_back(R"({"done": true})");
  std::vector<std::string> mixed;
  // Twenty chunks, the last one 7.6 s in. The letters count as an answer begun, so the blanks
  // between them do not lift the floor.
  for (int i = 0; i < 10; ++i) mixed.insert(mixed.end(), {"a", " "});
  struct Case {
    const char* name;
    bool kept_alive;
    std::vector<std::string> chunks;
    int delay_ms;
    std::string fails;  // the start of the failure, none when it succeeds
    // The floor and the total of blanks both report `too_large`; in this table silence alone has a
    // reason of its own.
    Why why = Why::too_large;
  };
  // In the silent case the second blank is due after 8 s, far beyond the 2 s allowed. The 30
  // blanks would go on for 11.6 s, so the total of 6 s ends them first.
  const Case cases[] = {
      {"blanks, then the result", true, kept, 400, ""},
      {"the same where no blanks are expected", false, kept, 400, "the answer of POST "},
      {"blanks, then silence",
       true,
       {" ", " "},
       8000,
       "the server sent nothing for 2 s in answer to POST ",
       Why::silent},
      {"blanks for longer than the total", true, std::vector<std::string>(30, " "), 400,
       "the server sent only blanks for 6 s in answer to POST "},
      {"a letter and a blank, each kept alive by the next", true, mixed, 400, "the answer of POST "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->reset());
    script_rest({{"path", "/complete"}}, {{"chunks", c.chunks}, {"chunk_delay_ms", c.delay_ms}});
    auto answer = http_->send(
        Request{.method = "POST", .url = fake_->url(Side::http) + "/complete", .kept_alive = c.kept_alive},
        kRoomy);
    if (c.fails.empty()) {
      ASSERT_TRUE(answer) << answer.error().message;
      // The six blanks stay in front of the result, where a JSON parser skips them as whitespace.
      EXPECT_EQ(answer->body, "      {\"done\": true}");
      continue;
    }
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().why, c.why);
    EXPECT_THAT(answer.error().message, ::testing::StartsWith(c.fails));
  }
}

// The floor does not apply to a body taken piece by piece, whether pulled with `open` or handed to
// a callback by `stream`. The sixteen bytes need nearly 4 s, about twice the grace, at 4 bytes a
// second, so a floor applied here would end them.
TEST_F(HttpClientTest, FollowedAndPulledBodiesKeepOnlyTheStallLimit) {
  // Past the grace (2 s) at a byte every 250 ms, far below the floor and never near the stall time.
  const ScopedEnv grace("ZEMBU_ANSWER_GRACE_MS", "2000");
  for (const bool pulled : {false, true}) {
    SCOPED_TRACE(pulled ? "pulled" : "followed");
    ASSERT_TRUE(fake_->reset());
    script_rest({{"path", "/t"}}, {{"chunks", std::vector<std::string>(16, "x")}, {"chunk_delay_ms", 250}});
    const Request request{.method = "GET", .url = fake_->url(Side::http) + "/t"};
    std::string followed;
    // A pulled body is gathered in the answer by `fetch`, whereas `stream` hands its pieces to the
    // callback and leaves the answer's body empty. Each is therefore compared from its own place
    // below.
    auto answer = pulled ? fetch(*http_, request, Road::pull)
                         : http_->stream(request, {.chunk = [&](std::string_view piece) {
                                           followed += piece;
                                           return true;
                                         }});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_FALSE(answer->body_error);
    EXPECT_EQ(pulled ? answer->body : followed, std::string(16, 'x'));
  }
}

TEST_F(HttpClientTest, ALimitOnTheWholeEndsARequestWhoseBytesKeepMoving) {
  using Clock = std::chrono::steady_clock;
  auto http = HttpClient::make({.total = std::chrono::milliseconds(1800)});
  for (const Road road : kRoads) {
    SCOPED_TRACE(road_name(road));
    ASSERT_TRUE(fake_->reset());
    // Redirects first, each taking 1.2 s to send its body: the limit is the request's, not each
    // hop's, so it ends the second hop's body. Each hop with a limit of its own would end 1.8 s
    // into the last answer's body, after 6.6 s; with no limit the request would succeed at 9.3 s.
    for (int hop = 1; hop <= 4; ++hop) {
      // Each redirect leads to the next path and the fourth to /slow, which makes a chain of five
      // answers.
      const std::string next = hop < 4 ? "/hop" + std::to_string(hop + 1) : "/slow";
      script_rest({{"path", "/hop" + std::to_string(hop)}}, {{"status", 302},
                                                             {"headers", {{"location", next}}},
                                                             {"chunks", {"a", "b", "c", "d"}},
                                                             {"chunk_delay_ms", 300}});
    }
    script_rest({{"path", "/slow"}}, {{"chunks", {"a", "b", "c", "d", "e"}}, {"chunk_delay_ms", 900}});
    const auto start = Clock::now();
    auto answer = fetch(*http, Request{.method = "GET", .url = fake_->url(Side::http) + "/hop1"}, road);
    const auto took = Clock::now() - start;
    // Ended within a redirect's body: the redirect broken off is the answer sent, and a failure
    // when pulled (no head was handed over); both say why.
    const std::string why = answer ? answer->body_error.value_or("(none)") : answer.error().message;
    EXPECT_THAT(why, HasSubstr("timed out"));
    // The 4.5 s lie between the 1.8 s of a limit on the whole request and the 6.6 s that a limit
    // for each hop would allow, with slack on both sides for a loaded machine.
    EXPECT_LT(took, std::chrono::milliseconds(4500));
    // The later hops were never asked for: a slow machine only ends the request sooner in hops.
    EXPECT_LE(rest_records().size(), 2u);
    ASSERT_TRUE(fake_->reset());
    // Within the limit, nothing changes.
    script_rest({{"path", "/quick"}}, {{"body", "ok"}});
    // The same client is used again well after its 1.8 s have passed, so the limit counts from the
    // start of each request, and a request that timed out leaves the client usable.
    auto quick = fetch(*http, Request{.method = "GET", .url = fake_->url(Side::http) + "/quick"}, road);
    ASSERT_TRUE(quick) << quick.error().message;
    EXPECT_EQ(quick->body, "ok");
  }
}

// The reader pauses after the head while 3 MiB wait to be sent, more than the pieces may hold. The
// transfer has to stop and resume without losing or repeating a byte, in clear and over TLS.
TEST_F(HttpClientTest, APulledBodyWaitsForItsReaderAndArrivesWhole) {
  std::string body(3 * 1024 * 1024, '\0');
  // The pattern repeats every 23 bytes, which divides no power of two. A lost or doubled block of
  // 64 KiB shifts the letters by 9 places, since 65536 leaves 9 when divided by 23, and so shows
  // up in the comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
  constexpr std::size_t kChunk = 64 * 1024;
  // libcurl's read of the connection, which goes whole to the reader once room was left.
  constexpr std::size_t kRead = 256 * 1024;
  for (const Side side : {Side::http, Side::https}) {
    SCOPED_TRACE(fake_->url(side));
    ASSERT_TRUE(fake_->reset());
    script_rest({{"path", "/big"}}, {{"body", body}});
    auto opened =
        http_->open(Request{.method = "GET", .url = fake_->url(side) + "/big", .raw_body = true}, kChunk);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ((*opened)->head().status, 200);
    // A reader that stops asking lets nothing pile up: the pieces stay near the chunk size.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string received;
    // An error leaves this loop just as the end of the body does; the comparison after it then
    // finds the missing bytes.
    while (auto piece = (*opened)->next()) {
      if (!*piece) break;
      // Room is checked before a read and not within it, so a piece may pass the chunk size by one
      // read: at most 64 + 256 = 320 KiB.
      EXPECT_LE((*piece)->size(), kChunk + kRead);
      received += **piece;
    }
    // Compared as a plain truth value, because a failed EXPECT_EQ would print both bodies of 3
    // MiB.
    EXPECT_TRUE(received == body) << received.size() << " of " << body.size() << " bytes, not the same";
  }
}

TEST_F(HttpClientTest, StreamHandsOverEachPieceOfTheBodyAsItArrives) {
  using Clock = std::chrono::steady_clock;
  for (const Side side : {Side::http, Side::https}) {
    SCOPED_TRACE(fake_->url(side));
    ASSERT_TRUE(fake_->reset());
    // The server pauses long after each piece: a piece seen only once the body has ended was held.
    script_rest({{"path", "/s"}}, {{"chunks", {"one", "two"}}, {"chunk_delay_ms", 2000}});
    // Each piece is kept with the time it arrived, so that its distance from the end of the
    // transfer can be measured afterwards.
    std::vector<std::pair<std::string, Clock::time_point>> pieces;
    std::optional<std::uint16_t> head_status;
    // Both callbacks run while `stream` is still at work, the head's before any chunk's, and
    // returning true lets the transfer go on.
    auto answer = http_->stream(Request{.method = "GET", .url = fake_->url(side) + "/s"},
                                {.head =
                                     [&](const Response& head) {
                                       EXPECT_TRUE(pieces.empty()) << "the head comes before the body";
                                       head_status = head.status;
                                       return true;
                                     },
                                 .chunk =
                                     [&](std::string_view piece) {
                                       pieces.emplace_back(std::string(piece), Clock::now());
                                       return true;
                                     }});
    const auto ended = Clock::now();
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(head_status, 200);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "") << "a streamed body is not kept";
    EXPECT_FALSE(answer->body_error);
    std::string whole;
    // The joined text is checked and not the number of pieces, since a transport is free to split
    // or join what the server wrote.
    for (const auto& piece : pieces) whole += piece.first;
    EXPECT_EQ(whole, "onetwo");
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front().first, "one");
    // The second chunk is sent 2 s after the first, so a client that passes pieces on at once sees
    // at least that gap. One that held the body back would hand over the first piece with almost
    // no time left before the end.
    EXPECT_GE(ended - pieces.front().second, std::chrono::milliseconds(2000))
        << "the first piece came only after the server had sent the rest";
  }
}

// Stopping is the receiver's own choice and not a failure: the answer keeps its status, and
// `body_error` says who ended the transfer.
TEST_F(HttpClientTest, ASinkThatSaysStopEndsTheTransferAtOnce) {
  struct Case {
    std::string name;
    bool stop_at_head;
    std::string received;
  };
  // A stop at the head means that no chunk is handed over. At the first piece, the callback has
  // already taken the "a" by the time it returns false.
  const Case cases[] = {{"at the head", true, ""}, {"at the first piece", false, "a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->reset());
    // The whole body would take a minute.
    script_rest({{"path", "/s"}}, {{"chunks", {"a", "b", "c"}}, {"chunk_delay_ms", 20000}});
    std::string received;
    const auto started = std::chrono::steady_clock::now();
    auto answer = http_->stream(Request{.method = "GET", .url = fake_->url(Side::http) + "/s"},
                                {.head = [&](const Response&) { return !c.stop_at_head; },
                                 .chunk =
                                     [&](std::string_view piece) {
                                       received += piece;
                                       return false;
                                     }});
    // Long before the next piece, 20 s in.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12));
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status, 200);
    ASSERT_TRUE(answer->body_error);
    EXPECT_THAT(*answer->body_error, HasSubstr("stopped by the receiver"));
    EXPECT_EQ(received, c.received);
  }
}

/// A streamed body of `length` bytes cycling through the alphabet, read `piece` bytes at a time; it
/// may end early (`ends_after`) or fail (`fails_after`).
struct Source {
  std::uint64_t length = 0;
  // The most a single read gives; a smaller buffer lowers it further.
  std::size_t piece = 7;
  std::optional<std::uint64_t> ends_after;
  std::optional<std::uint64_t> fails_after;
  /// The length is not told: the body ends where the source does.
  bool unannounced = false;
  // Bytes handed out so far, which is also the place in the alphabet. It is not reset, so a source
  // serves one request.
  std::uint64_t given = 0;

  // The reader captures `this`, so the source must stay where it is and outlive the request that
  // uses it.
  utils::http_client::BodySource body() {
    return {.length = unannounced ? std::nullopt : std::optional(length),
            .read = [this](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
              // Checked at the start of a read, before any byte is given: with pieces of 7 and a
              // mark of 14, two reads succeed and the third fails.
              if (fails_after && given >= *fails_after) return std::unexpected(std::string("disk on fire"));
              // An early end changes what is given but not the length announced above, and that
              // gap is what the client has to notice.
              const std::uint64_t end = ends_after ? *ends_after : length;
              // The least of the room in the buffer, the piece size and what is left. At the end
              // nothing is left, and the 0 returned tells the client that the body is over.
              // `given` cannot pass `end`, so the unsigned difference does not wrap.
              const auto n =
                  static_cast<std::size_t>(std::min<std::uint64_t>({buffer.size(), piece, end - given}));
              for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>('a' + (given + i) % 26);
              given += n;
              return n;
            }};
  }
  static std::string expected(std::uint64_t length) {
    std::string text;
    for (std::uint64_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    return text;
  }
};

/// One loopback peer for one connection: it keeps the request line, then either answers with
/// `answer` or, given none, reads until the client hangs up and never answers.
class OneShotPeer {
 public:
  // The address leaves its port at zero, so the system picks a free one, which is then read back.
  // The socket is listening before the thread starts, so a client may connect as soon as the
  // constructor returns.
  explicit OneShotPeer(std::optional<std::string> answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(fd_, 1);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int peer = ::accept(fd_, nullptr, nullptr);
      if (peer < 0) return;
      std::string received;
      char buffer[4096];
      // With an answer to give, reading stops at the blank line that ends the request's head, and
      // a request body is not waited for. Without one it goes on until the client hangs up or the
      // read fails.
      while (!answer_ || received.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(peer, buffer, sizeof buffer);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
      }
      // Stored before the answer is written, so it is already in place when the client has its
      // answer.
      request_line_ = received.substr(0, received.find("\r\n"));
      if (answer_) (void)!::write(peer, answer_->data(), answer_->size());
      ::close(peer);
    });
  }
  // The shutdown wakes a thread still waiting in `accept` for a client that never came. A peer
  // without an answer leaves its read loop only when the client hangs up, so the request has to be
  // over before the peer is destroyed, or the join would wait.
  ~OneShotPeer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  /// The request line it received; read after the request is done.
  const std::string& request_line() const { return request_line_; }

 private:
  std::optional<std::string> answer_;
  int fd_ = -1;
  int port_ = 0;
  std::string request_line_;
  std::thread thread_;
};

// A known length is announced as Content-Length even when it is 0, as in the PATCH case. An
// unknown one goes without that header, and the end of the body is marked by the protocol instead.
TEST_F(HttpClientTest, StreamedBodiesGoWholeWithTheirLengthAnnouncedWhenKnown) {
  struct Case {
    Side side;
    std::string method;
    std::uint64_t length;
    bool unannounced = false;
    bool http1 = false;
  };
  const Case cases[] = {{Side::http, "PUT", 100000},
                        {Side::https, "PUT", 3},
                        {Side::http, "POST", 5000},
                        {Side::https, "PATCH", 0},
                        // In chunks over HTTP/1.1, in frames over HTTP/2.
                        {Side::http, "POST", 3000000, true},
                        {Side::https, "POST", 70000, true, true},
                        {Side::https, "PUT", 70000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.length) + (c.unannounced ? " unannounced" : "") +
                 (c.http1 ? " over HTTP/1.1" : ""));
    ASSERT_TRUE(fake_->reset());
    script_rest({{"method", c.method}, {"path", "/up"}}, {{"status", 201}});
    // A read gives at most 70000 bytes, so the body of 3,000,000 takes at least 43 reads, while
    // that of 3 bytes fits in one.
    Source source{.length = c.length, .piece = 70000, .unannounced = c.unannounced};
    auto answer = http_->send(
        Request{
            .method = c.method, .url = fake_->url(c.side) + "/up", .source = source.body(), .http1 = c.http1},
        kRoomy);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status, 201);
    const auto records = rest_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["body"], Source::expected(c.length));
    const auto& headers = records[0]["headers"];
    // Chunked coding belongs to HTTP/1.1 and does not exist in HTTP/2. It is expected on the side
    // in clear, and over TLS only where `http1` holds the request to the older version.
    const bool chunked = c.unannounced && (c.side == Side::http || c.http1);
    EXPECT_EQ(headers.value("content-length", ""), c.unannounced ? "" : std::to_string(c.length));
    EXPECT_EQ(headers.value("transfer-encoding", ""), chunked ? "chunked" : "");
    // libcurl may by itself add an Expect header to a large upload and wait for the server's
    // go-ahead; none may be sent here.
    EXPECT_FALSE(headers.contains("expect"));
  }
}

TEST_F(HttpClientTest, AStreamedBodyThatFailsOrEndsShortFailsTheRequest) {
  struct Case {
    std::string name;
    Source source;
    std::string message;
  };
  // Not const, since reading advances each source. The loop takes its cases by reference for the
  // same reason.
  Case cases[] = {
      {"failing source", Source{.length = 100, .fails_after = 14}, "reading the request body: disk on fire"},
      {"short source", Source{.length = 100, .ends_after = 50}, "the body ended after 50 of 100 bytes"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A peer that never answers: whatever reaches it, only the client can end the request.
    OneShotPeer peer(std::nullopt);
    auto answer =
        http_->send(Request{.method = "PUT", .url = peer.url() + "/up", .source = c.source.body()}, kRoomy);
    ASSERT_FALSE(answer) << "a body cut short must not pass for a stored one";
    EXPECT_THAT(answer.error().message, HasSubstr(c.message));
  }
}

// `body` and `source` exclude each other. The client refuses a request that sets both before the
// server sees any of it, and does not pick one of them.
TEST_F(HttpClientTest, ARequestWithTwoBodiesIsRefused) {
  Source source{.length = 1};
  auto answer = http_->send(
      Request{.method = "PUT", .url = fake_->url(Side::http) + "/up", .body = "x", .source = source.body()},
      kRoomy);
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error().message, HasSubstr("two bodies"));
  EXPECT_TRUE(rest_records().empty());
}

TEST_F(HttpClientTest, KeepsRepeatedResponseHeadersInOrder) {
  // The headers are given as an array of pairs, because a JSON object would hold X-Multi only once
  // and has no order of repeats to check.
  script_rest({{"path", "/h"}},
              {{"headers", nlohmann::json::array({{"X-Multi", "one"}, {"x-other", "o"}, {"X-Multi", "two"}})},
               {"body", ""}});
  auto answer = http_->send(Request{.method = "GET", .url = fake_->url(Side::https) + "/h"}, kRoomy);
  ASSERT_TRUE(answer) << answer.error().message;
  std::vector<std::string> multi;
  for (const auto& header : answer->headers) {
    // The https side speaks HTTP/2, where names travel in lower case. `header` below finds its
    // name in any case.
    if (header.name == "x-multi") multi.push_back(header.value);
  }
  EXPECT_EQ(multi, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(answer->header("X-OTHER"), "o");
}

// libcurl itself reads only the lower-case http_proxy, as the upper-case name can be set by a
// request header under CGI. The client therefore has to take HTTP_PROXY from the environment on
// its own.
TEST_F(HttpClientTest, TakesUpperCaseHttpProxyFromTheEnvironment) {
  OneShotPeer proxy("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  // The other spellings are unset so that the settings of the machine running the test can neither
  // name another proxy nor exempt the host.
  const ScopedEnv lower("http_proxy", std::nullopt);
  const ScopedEnv upper("HTTP_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port()));
  const ScopedEnv no_proxy("no_proxy", std::nullopt);
  const ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
  auto answer =
      HttpClient::make()->send(Request{.method = "GET", .url = "http://platform.invalid/v1/jobs"}, kRoomy);
  // Names under .invalid never resolve, so an answer can have come only through the proxy.
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "ok");
  // A proxy is sent the absolute address in the request line, where a server asked directly would
  // see just the path.
  EXPECT_EQ(proxy.request_line(), "GET http://platform.invalid/v1/jobs HTTP/1.1");
}

// A line feed or carriage return in a value could end the header and begin another, so such a
// value is refused, as are NUL and DEL. Tabs, empty values and bytes above 0x7F pass. A name must
// not be empty or contain a space.
TEST(HttpClientHeaders, RefusesWhatCannotBeSentAsAHeader) {
  struct Case {
    std::string name, value;
    bool sendable;
  };
  for (const Case& c : {Case{"X-Ok", "a value\twith a tab", true}, Case{"X-Empty", "", true},
                        Case{"X-Utf8", "caf\xC3\xA9", true}, Case{"X-Lf", "tok\nen", false},
                        Case{"X-Cr", "tok\ren", false}, Case{"X-Nul", std::string("a\0b", 3), false},
                        Case{"X-Del", "a\x7F", false}, Case{"Bad Name", "v", false}, Case{"", "v", false}}) {
    // `header_problem` returns a description of what is wrong, so an empty result means that the
    // header can be sent.
    EXPECT_EQ(!utils::http_client::header_problem(c.name, c.value).has_value(), c.sendable) << c.name;
  }
}

}  // namespace
}  // namespace zembu_common::testing
