// An open session whose server stops answering: followed logs open a new connection and go on, a
// remote command ends with a sentence naming the server and its silence; a server that is only
// quiet, and answers pings, keeps its session for as long as it likes. The server goes silent
// through a relay that holds the connection open and passes nothing on, as a hung server or a NAT
// that forgot the connection does, or stops reading it as a stuck server does; ZEMBU_WS_PING_MS
// shortens the liveness times.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform.hpp"
#include "relay.hpp"

namespace zembu::e2e {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

class SessionLiveness : public PlatformTest {
 protected:
  /// Sends the program's WebSocket connections through `relay`.
  void through(const SilentRelay& relay) {
    json file = json::parse(read_file(home_.config_file("config.json")));
    file["configs"][std::string(kFakeConfig)]["api_ws_url"] =
        "ws://127.0.0.1:" + std::to_string(relay.port());
    write_file(home_.config_file("config.json"), file.dump(2));
  }
};

struct FollowedLog {
  std::vector<std::string> args;
  std::string path;
};

const FollowedLog kFollowedLogs[] = {
    {{"job", "logs", "j1", "-f"}, "/job/j1/log"},
    {{"app", "logs", "a1", "--replica", "r1", "-f"}, "/app/a1/log"},
};

// The first connection goes silent after its first line: a ping goes out, nothing answers, and the
// log is followed on through a new connection that asks for no earlier line.
TEST_F(SessionLiveness, AFollowedLogWhoseServerFallsSilentIsFollowedThroughANewConnection) {
  for (const FollowedLog& log : kFollowedLogs) {
    SCOPED_TRACE(log.path);
    ASSERT_TRUE(fake_->reset());
    script({{"kind", "ws"},
            {"match", {{"path", log.path}}},
            {"answer", {{"frames", {{{"text", "one\n"}}}}, {"end", "wait"}}}});
    script({{"kind", "ws"},
            {"match", {{"path", log.path}, {"query", {{"tail", "0"}}}}},
            {"answer", {{"frames", {{{"text", "two\n"}}}}, {"end", "close"}}}});
    SilentRelay relay(fake_->endpoints().http, "one\n");
    through(relay);
    home_.set_env("ZEMBU_WS_PING_MS", "1000");

    const Output followed = zembu(log.args);
    EXPECT_EQ(followed.code, 0) << followed.err;
    EXPECT_EQ(followed.out, "one\ntwo\n");
    EXPECT_EQ(relay.connections(), 2);
    // The ping the client sent into the silence (a masked frame header at least).
    EXPECT_GE(relay.swallowed_from_client(), 6u);
    const json seen = requests("ws");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1]["query_pairs"].back(), json({"tail", "0"}));
  }
}

// Quiet for several rounds of ping and answer: the session stays, and the later line comes. The
// server has five seconds for each answer, which a loaded machine does not eat.
TEST_F(SessionLiveness, AQuietLogWhoseServerAnswersPingsIsFollowedOn) {
  script(
      {{"kind", "ws"},
       {"match", {{"path", "/job/j1/log"}}},
       {"answer",
        {{"frames", {{{"text", "one\n"}}, {{"sleep_ms", 20000}}, {{"text", "two\n"}}}}, {"end", "close"}}}});
  home_.set_env("ZEMBU_WS_PING_MS", "5000");

  const Output followed = zembu({"-vvv", "job", "logs", "j1", "-f"});
  EXPECT_EQ(followed.code, 0) << followed.err;
  EXPECT_EQ(followed.out, "one\ntwo\n");
  EXPECT_THAT(followed.err, HasSubstr("received pong message"));
  EXPECT_THAT(followed.err, Not(HasSubstr("will retry connecting websocket")));
  EXPECT_EQ(requests("ws").size(), 1u);
}

// A remote command's session cannot be opened again: a server that falls silent, or stops taking
// what the session sends while its output still comes, ends the run with a sentence that names the
// server and what it did not do.
TEST_F(SessionLiveness, ARemoteCommandWhoseServerStopsAnsweringEndsNamingTheServer) {
  // The stalled server's output goes on long after the run must have ended, so that only the
  // bound of sending can end it.
  json ticking = json::array({{{"channel", 1}, {"data", "ready\n"}}});
  for (int i = 0; i < 300; ++i)
    ticking.insert(ticking.end(), {{{"sleep_ms", 100}}, {{"channel", 1}, {"data", "."}}});
  const struct {
    SilentRelay::Silence silence;
    std::vector<std::string> args;
    std::string input;
    json frames;
    std::string sentence;
  } rows[] = {
      {SilentRelay::Silence::swallow,
       {"job", "exec", "j1", "--", "sleep", "infinity"},
       "",
       {{{"channel", 1}, {"data", "ready\n"}}},
       " sent nothing for 2 s, not even an answer to a ping"},
      // Far more input than the buffers between the program and the server hold.
      {SilentRelay::Silence::stall,
       {"job", "exec", "-i", "j1", "--", "cat"},
       std::string(std::size_t{32} << 20, 'x'),
       ticking,
       " took no byte for 2 s"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sentence);
    ASSERT_TRUE(fake_->reset());
    script({{"kind", "ws"},
            {"match", {{"path", "/job/j1/exec"}}},
            {"answer", {{"frames", row.frames}, {"end", "wait"}}}});
    SilentRelay relay(fake_->endpoints().http, "ready\n", row.silence);
    through(relay);
    home_.set_env("ZEMBU_WS_PING_MS", "1000");

    const auto started = std::chrono::steady_clock::now();
    const Output run = zembu(row.args, row.input);
    EXPECT_NE(run.code, 0);
    EXPECT_TRUE(run.out.starts_with("ready\n")) << run.out.substr(0, 100);
    EXPECT_THAT(run.err, HasSubstr("the server 127.0.0.1:" + std::to_string(relay.port()) + row.sentence));
    // Well within the 30 s the fake goes on talking, whatever the machine's load.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
    EXPECT_EQ(relay.connections(), 1);
  }
}

}  // namespace
}  // namespace zembu::e2e
