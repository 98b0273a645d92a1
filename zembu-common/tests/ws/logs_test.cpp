// Job and app logs against the fake platform: the queries sent, the bytes copied, and followed logs
// across broken connections with the pause between attempts recorded instead of slept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zembu_common/ai/logs.hpp>
#include <zembu_testing/log_capture.hpp>

#include "rest/rest_fixture.hpp"

namespace zembu_common::ai::logs {
namespace {

using dez::DezClient;
using error::Error;
using std::chrono::milliseconds;
using testing::RestTest;
using ws::ByteWriter;
using Pairs = std::vector<std::vector<std::string>>;

/// Takes `budget` bytes per write, then fails every write with `error`, or takes nothing.
class FailingWriter final : public ByteWriter {
 public:
  FailingWriter(std::size_t budget, std::optional<std::errc> error) : budget_(budget), error_(error) {}
  std::expected<std::size_t, std::error_code> write(std::string_view bytes) override {
    if (budget_ > 0) {
      budget_ -= 1;
      return bytes.size();
    }
    if (error_) return std::unexpected(std::make_error_code(*error_));
    return 0;
  }
  std::expected<void, std::error_code> flush() override { return {}; }

 private:
  std::size_t budget_;
  std::optional<std::errc> error_;
};

class LogsTest : public RestTest {
 protected:
  /// Scripts `times` WebSocket answers on the log path of job j1.
  static void script_ws(const nlohmann::json& answer, int times = 1, std::string path = "/job/j1/log") {
    auto id =
        fake_->script({{"kind", "ws"}, {"match", {{"path", path}}}, {"answer", answer}, {"times", times}});
    ASSERT_TRUE(id) << id.error();
  }
  /// The query pairs of each request of `kind`, in order.
  static std::vector<Pairs> queries(std::string_view kind) {
    std::vector<Pairs> out;
    const auto records = fake_->requests(kind);
    EXPECT_TRUE(records) << records.error();
    for (const auto& record : records.value_or(nlohmann::json::array()))
      out.push_back(record["query_pairs"].get<Pairs>());
    return out;
  }
  /// A policy that records each pause instead of sleeping.
  Reconnect recorded() {
    return Reconnect{.sleep = [this](milliseconds pause) { pauses_.push_back(pause.count()); }};
  }

  std::vector<long> pauses_;
  ws::BufferWriter out_;
};

TEST_F(LogsTest, QueriesOfEachOperation) {
  struct Case {
    const char* what;
    std::function<std::expected<void, Error>(const DezClient&, ByteWriter&)> run;
    const char* kind;
    std::string path;
    Pairs pairs;
  };
  const LogQuery all{.from = "sidecar", .no_timestamp = true, .tail = 5, .since = "2024-01-01T00:00:00Z"};
  const Case cases[] = {
      {"job once, no options",
       [](auto& c, auto& w) { return job_logs(c, "j1", {}, w); },
       "rest",
       "/job/j1/log",
       {}},
      {"job once, all options",
       [&](auto& c, auto& w) { return job_logs(c, "j1", all, w); },
       "rest",
       "/job/j1/log",
       {{"from", "sidecar"}, {"no-timestamp", "true"}, {"tail", "5"}, {"since", "2024-01-01T00:00:00Z"}}},
      {"app once, empty replica",
       [](auto& c, auto& w) { return app_logs(c, "a1", "", {.tail = 0}, w); },
       "rest",
       "/app/a1/log",
       {{"replica", ""}, {"tail", "0"}}},
      {"job followed, no options",
       [this](auto& c, auto& w) { return job_logs_websocket(c, "j1", {}, w, recorded()); },
       "ws",
       "/job/j1/log",
       {{"follow", "true"}}},
      {"job followed, tail and since",
       [this](auto& c, auto& w) {
         return job_logs_websocket(c, "j1", {.tail = 10, .since = "1h"}, w, recorded());
       },
       "ws",
       "/job/j1/log",
       {{"tail", "10"}, {"since", "1h"}, {"follow", "true"}}},
      {"app followed",
       [this](auto& c, auto& w) { return app_logs_websocket(c, "a1", "r-2", {.tail = 5}, w, recorded()); },
       "ws",
       "/app/a1/log",
       {{"follow", "true"}, {"replica", "r-2"}, {"tail", "5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fake_->reset());
    if (std::string_view(c.kind) == "rest")
      script_rest({{"path", c.path}}, {{"body", "line\n"}});
    else
      script_ws({{"frames", {{{"text", "line\n"}}}}}, 1, c.path);
    ws::BufferWriter out;
    ASSERT_TRUE(c.run(client(), out));
    EXPECT_EQ(out.bytes(), "line\n");
    EXPECT_EQ(queries(c.kind), std::vector<Pairs>{c.pairs});
    EXPECT_EQ(fake_->problems(), "");
  }
}

TEST_F(LogsTest, RestCopyOfABodyThatBreaksOffIsAnError) {
  script_rest({{"path", "/job/j1/log"}}, {{"chunks", {"first\n", "second\n"}}, {"end", "drop"}});
  auto copied = job_logs(client(), "j1", {}, out_);
  ASSERT_FALSE(copied);
  EXPECT_THAT(copied.error().text(), ::testing::StartsWith("read http response content error: "));
  EXPECT_EQ(out_.bytes(), "first\nsecond\n") << "what arrived stays written";
}

TEST_F(LogsTest, RestLogsReachTheWriterPieceByPieceAsTheyArrive) {
  using Clock = std::chrono::steady_clock;
  /// Notes when each write came.
  class TimedWriter final : public ByteWriter {
   public:
    std::expected<std::size_t, std::error_code> write(std::string_view bytes) override {
      writes.emplace_back(std::string(bytes), Clock::now());
      return bytes.size();
    }
    std::expected<void, std::error_code> flush() override { return {}; }
    std::vector<std::pair<std::string, Clock::time_point>> writes;
  } out;
  // The rest 5 s later: a first line written once it came is written seconds before the end, even
  // where a loaded machine is slow to hand it over.
  script_rest({{"path", "/job/j1/log"}}, {{"chunks", {"first\n", "second\n"}}, {"chunk_delay_ms", 5000}});
  auto copied = job_logs(client(), "j1", {}, out);
  const auto ended = Clock::now();
  ASSERT_TRUE(copied) << copied.error().text();
  std::string whole;
  for (const auto& write : out.writes) whole += write.first;
  EXPECT_EQ(whole, "first\nsecond\n");
  ASSERT_FALSE(out.writes.empty());
  EXPECT_EQ(out.writes.front().first, "first\n");
  EXPECT_GE(ended - out.writes.front().second, std::chrono::milliseconds(2000))
      << "the first line was written only once the server had sent the rest";
}

TEST_F(LogsTest, AFailedWriteEndsTheRestCopyWithoutWaitingForTheRest) {
  // The whole log would take a minute.
  script_rest({{"path", "/job/j1/log"}}, {{"chunks", {"a\n", "b\n", "c\n"}}, {"chunk_delay_ms", 20000}});
  FailingWriter full(0, std::errc::no_space_on_device);
  const auto started = std::chrono::steady_clock::now();
  auto failed = job_logs(client(), "j1", {}, full);
  // Long before the next line, 20 s in.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "StdIo error: No space left on device");
}

TEST_F(LogsTest, RestErrorsAndWriterFailures) {
  script_rest({{"path", "/job/j1/log"}}, {{"status", 404}, {"json", {{"message", "no such job"}}}});
  auto missing = job_logs(client(), "j1", {}, out_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "request error: 404: no such job");

  script_rest({{"path", "/job/j1/log"}}, {{"body", "line\n"}});
  FailingWriter full(0, std::errc::no_space_on_device);
  auto failed = job_logs(client(), "j1", {}, full);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "StdIo error: No space left on device");
}

TEST_F(LogsTest, FollowingEndsWithTheServersClose) {
  script_ws({{"frames", {{{"text", "one\n"}}, {{"binary_base64", "dHdvCg=="}}}}});  // "two\n" in binary
  ASSERT_TRUE(job_logs_websocket(client(), "j1", {}, out_, recorded()));
  EXPECT_EQ(out_.bytes(), "one\ntwo\n");
  EXPECT_EQ(queries("ws").size(), 1u);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(LogsTest, FollowingReconnectsAskingForNoEarlierLines) {
  const zembu::testing::CapturedLog log({.json = true, .color = false, .max_level = log::Level::Debug});
  script_ws({{"frames", {{{"text", "one\n"}}}}, {"end", "drop"}});
  script_ws({{"frames", {{{"text", "two\n"}}}}, {"end", "drop"}});
  script_ws({{"frames", {{{"text", "three\n"}}}}});
  ASSERT_TRUE(job_logs_websocket(client(), "j1", {.tail = 10, .since = "1h"}, out_, recorded()));
  EXPECT_EQ(out_.bytes(), "one\ntwo\nthree\n");
  const Pairs again = {{"since", "1h"}, {"follow", "true"}, {"tail", "0"}};
  EXPECT_EQ(queries("ws"),
            (std::vector<Pairs>{{{"tail", "10"}, {"since", "1h"}, {"follow", "true"}}, again, again}));
  EXPECT_EQ(pauses_, (std::vector<long>{1000, 1000})) << "bytes arrived each time, so the pause starts over";

  std::vector<std::string> messages;
  for (const auto& line : log.lines()) messages.push_back(nlohmann::json::parse(line)["msg"]);
  EXPECT_THAT(messages, ::testing::Contains(::testing::MatchesRegex(
                            "unhandled case, error WebSocketError \\{ message: \".*\" \\} : will retry "
                            "connecting websocket")));
  EXPECT_EQ(std::ranges::count_if(messages, [](const std::string& m) { return m.starts_with("WS GET "); }),
            3);
}

TEST_F(LogsTest, PausesDoubleUntilBytesArriveAgain) {
  script_ws({{"frames", {{{"text", "a"}}}}, {"end", "drop"}});
  script_ws({{"reject", {{"status", 503}}}});
  script_ws({{"end", "drop"}});  // opens, brings nothing
  script_ws({{"frames", {{{"text", "b"}}}}, {"end", "drop"}});
  script_ws({{"frames", {{{"text", "c"}}}}});
  ASSERT_TRUE(job_logs_websocket(client(), "j1", {}, out_, recorded()));
  EXPECT_EQ(out_.bytes(), "abc");
  EXPECT_EQ(pauses_, (std::vector<long>{1000, 2000, 4000, 1000}));
}

TEST_F(LogsTest, GivesUpAfterTenFailedAttemptsInARow) {
  script_ws({{"frames", {{{"text", "a"}}}}, {"end", "drop"}});
  script_ws({{"reject", {{"status", 503}}}}, 10);
  auto followed = job_logs_websocket(client(), "j1", {}, out_, recorded());
  ASSERT_FALSE(followed);
  EXPECT_EQ(followed.error().text(), "WebSocket error: HTTP error: 503 Service Unavailable");
  EXPECT_EQ(pauses_, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000, 30000}));
  EXPECT_EQ(queries("ws").size(), 11u);
}

TEST_F(LogsTest, AFirstConnectionThatFailsIsNotRetried) {
  script_ws({{"reject", {{"status", 404}}}});
  auto followed = job_logs_websocket(client(), "j1", {}, out_, recorded());
  ASSERT_FALSE(followed);
  EXPECT_EQ(followed.error().text(), "WebSocket error: HTTP error: 404 Not Found");
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(LogsTest, WriterFailuresEndFollowing) {
  struct Case {
    std::optional<std::errc> error;
    std::string text;
  };
  for (const Case& c : {Case{std::errc::broken_pipe, "StdIo error: Broken pipe"},
                        Case{std::nullopt, "StdIo error: failed to write the whole buffer"}}) {
    script_ws({{"frames", {{{"text", "one\n"}}, {{"text", "two\n"}}}}, {"end", "wait"}});
    FailingWriter writer(1, c.error);
    auto followed = job_logs_websocket(client(), "j1", {}, writer, recorded());
    ASSERT_FALSE(followed);
    EXPECT_EQ(followed.error().text(), c.text);
  }
  EXPECT_TRUE(pauses_.empty());
}

}  // namespace
}  // namespace zembu_common::ai::logs
