/*
 * Pins the text of log lines in both forms, JSON and plain, along with the time format and the
 * level filter. The formatting cases build an Event by hand and pass it to json_line or text_line
 * with a fixed time, so that whole lines can be compared. The other cases log through a Logger or
 * through zembu_grpc's emit and read back what a CapturedLog gathered. Where spans are used, the
 * CapturedLog comes first, since the filter in force decides whether a span is enabled.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include <zembu_common/log/data_task.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/format.hpp>
#include <zembu_grpc/log.hpp>
#include <zembu_testing/log_capture.hpp>

namespace zembu_common::log {
namespace {

using namespace std::chrono;
using zembu::testing::CapturedLog;

/// 2024-02-29T23:59:07Z plus `fraction`.
Clock::time_point at(nanoseconds fraction = {}) {
  // The sum is in nanoseconds and has to be cast to the clock's own unit; a coarser clock would
  // lose the digits that the 1ns case expects.
  return time_point_cast<Clock::duration>(sys_days{2024y / February / 29} + 23h + 59min + 7s + fraction);
}

/// `span` opened at info level under a test target, for the formatting cases.
Span span(std::string_view name, Fields fields) {
  return Span::open(Level::Info, "zembu_common::test", name, std::move(fields));
}

TEST(LogTime, Rfc3339KeepsOnlySignificantFractionDigits) {
  struct Case {
    nanoseconds fraction;
    std::string_view text;
  };
  // Trailing zeros go: 120ms is .120000000 and shows as .12. With a zero fraction the point goes
  // too.
  const Case cases[] = {
      {0ns, "2024-02-29T23:59:07Z"},
      {120ms, "2024-02-29T23:59:07.12Z"},
      {1ns, "2024-02-29T23:59:07.000000001Z"},
      {999'999'999ns, "2024-02-29T23:59:07.999999999Z"},
      {123456us, "2024-02-29T23:59:07.123456Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(rfc3339_trimmed(at(c.fraction)), c.text);
  EXPECT_EQ(rfc3339_trimmed(Clock::time_point{}), "1970-01-01T00:00:00Z");
}

TEST(LogLevel, VerbosityChoosesTheFilter) {
  // 0 and 1 both mean Info, and values above 3 stay at Trace.
  const std::pair<int, Level> cases[] = {
      {0, Level::Info}, {1, Level::Info}, {2, Level::Debug}, {3, Level::Trace}, {7, Level::Trace}};
  for (const auto& [verbose, level] : cases) EXPECT_EQ(level_for_verbosity(verbose), level) << verbose;
}

TEST(LogLevel, FilterDropsMoreVerboseEventsAndSpans) {
  const Logger logger("zembu_common::test");
  for (const Level max : {Level::Info, Level::Debug, Level::Trace}) {
    const CapturedLog log({.json = false, .color = false, .max_level = max});
    for (const Level level : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
      // The message is the level's own name, so the last word of each captured line tells which
      // event got through.
      logger.event(level, level_name(level));
      // The comparison relies on the order of the enumerators, from Error as the lowest to Trace
      // as the highest.
      EXPECT_EQ(logger.span(level, "s").enabled(), level <= max);
      EXPECT_EQ(enabled(level), level <= max);
    }
    std::vector<std::string> written;
    // Keeps what follows the last blank, newline included: a line ending in " info\n" gives
    // "info\n". This works because the messages hold no blank and the events have no fields.
    for (const std::string& line : log.lines()) written.push_back(line.substr(line.rfind(' ') + 1));
    const std::vector<std::string> all = {"error\n", "warn\n", "info\n", "debug\n", "trace\n"};
    // For Info the first three names are expected, for Debug four and for Trace all five.
    EXPECT_EQ(written, std::vector(all.begin(), all.begin() + static_cast<int>(max) + 1));
  }
}

TEST(LogLine, JsonLineHasFixedKeysThenEventThenSpanFields) {
  const CapturedLog log({.json = true, .color = false, .max_level = Level::Trace});
  const Location here{"/elsewhere/api.cpp", 42};
  const Fields values = {
      {"http", "request"}, {"status_int", 404}, {"ok", false}, {"body", {{"b", 1}, {"a", nullptr}}}};
  const Fields texts = {{"text", "quote \" backslash \\ line\nend caf\xc3\xa9"}, {"bad", "\xff"}};
  // Just the worker id is set; the expected line shows the unset ids as the text "null" and the
  // number 3 as "3", both in quotes.
  const Span task = data_task_span(DataLogContext{}.with_worker_id(3));
  // Its field names collide on purpose with two of the fixed keys.
  const Span odd = span("odd", {{"msg", "from span"}, {"level", 1}});

  struct Case {
    Event event;
    const Span* inside;
    std::string line;
  };
  // The second case has neither message nor location: the target stands in for the message, and
  // line and file stay present as null. In the third, the newline must come out as backslash and
  // n, which keeps the event on one line, and the byte that is not UTF-8 is replaced.
  const Case cases[] = {
      {{Level::Info, "zembu_common::ai::api", "SEND GET u", values, here},
       nullptr,
       R"({"msg":"SEND GET u","line":42,"file":"/elsewhere/api.cpp","target":"zembu_common::ai::api",)"
       R"("level":"info","time":"2024-02-29T23:59:07.12Z","http":"request","status_int":404,"ok":false,)"
       R"("body":{"b":1,"a":null}})"},
      {{Level::Warn, "zembu_grpc::wire", "", {}, {}},
       nullptr,
       R"({"msg":"zembu_grpc::wire","line":null,"file":null,"target":"zembu_grpc::wire","level":"warn",)"
       R"("time":"2024-02-29T23:59:07.12Z"})"},
      {{Level::Debug, "t", "m", texts, here},
       &task,
       R"({"msg":"m","line":42,"file":"/elsewhere/api.cpp","target":"t","level":"debug",)"
       R"("time":"2024-02-29T23:59:07.12Z","text":"quote \" backslash \\ line\nend café","bad":"�",)"
       R"("project_id":"null","data_sync_id":"null","volume_id":"null","worker_id":"3"})"},
      // Names are not de-duplicated: the event's msg comes first, the span's at its place.
      {{Level::Error, "t", "m", {}, here},
       &odd,
       R"({"msg":"m","line":42,"file":"/elsewhere/api.cpp","target":"t","level":"error",)"
       R"("time":"2024-02-29T23:59:07.12Z","msg":"from span","level":1})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(json_line(c.event, c.inside ? c.inside->node() : nullptr, at(120ms)), c.line + "\n");
}

TEST(LogLine, TextLineIsCompactWithoutTarget) {
  const CapturedLog log({.json = false, .color = false, .max_level = Level::Trace});
  const Span outer = span("send_request", {{"request_id", "r1"}, {"method", "GET"}});
  // outer has to be entered before inner is opened, which makes it the parent; the expected line
  // names both as send_request:body_text.
  const Entered in_outer(outer);
  const Span inner = span("body_text", {{"size", 3}});
  const Fields fields = {{"http", "response"}};
  const Event event{Level::Info, "zembu_common::ai::api", "[200 OK] GET u\nnext", fields, {}};

  // The event's own fields come first, then those of the spans from the outermost inwards. The
  // time has six fraction digits here, .120000, where the JSON form trims it to .12.
  EXPECT_EQ(
      text_line(event, inner.node(), at(120ms), false),
      "2024-02-29T23:59:07.120000Z  INFO send_request:body_text: [200 OK] GET u\\nnext http=\"response\" "
      "request_id=\"r1\" method=\"GET\" size=3\n");
  EXPECT_EQ(text_line(event, nullptr, at(), false),
            "2024-02-29T23:59:07.000000Z  INFO [200 OK] GET u\\nnext http=\"response\"\n");
  // With color on, the time and the level are each wrapped in an escape sequence and a reset. The
  // level is padded to five characters inside its color, and the message stays plain.
  EXPECT_EQ(text_line({Level::Warn, "t", "m", {}, {}}, nullptr, at(), true),
            "\x1b[2m2024-02-29T23:59:07.000000Z\x1b[0m \x1b[33m WARN\x1b[0m m\n");
}

TEST(LogLine, EventsCarryTheirSourceAndBridgedOnesNone) {
  const CapturedLog log({.json = true, .color = false, .max_level = Level::Info});
  const Logger logger("zembu_common::ai::dez");
  // clang-format off
  logger.warn("gRPC channel not set up, cannot create clients", {{"n", 1}}); const int line = __LINE__;
  // clang-format on
  zembu_grpc::log::emit(Level::Warn, "zembu_grpc::wire", "unknown field 9 skipped");
  // Below the Info filter, so it must add no third line.
  zembu_grpc::log::emit(Level::Debug, "zembu_grpc::wire", "filtered out");

  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  // ordered_json keeps the keys as written; the plain json type would sort them and hide a change
  // of order.
  const auto own = nlohmann::ordered_json::parse(lines[0]);
  std::vector<std::string> keys;
  for (const auto& item : own.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"msg", "line", "file", "target", "level", "time", "n"}));
  EXPECT_EQ(own["line"], line);
  // The path starts at the repository's folder, not at the root of the build machine's file
  // system.
  EXPECT_EQ(own["file"], "zembu-common/tests/log_line_test.cpp");
  EXPECT_EQ(own["target"], "zembu_common::ai::dez");
  EXPECT_EQ(own["level"], "warn");

  const auto bridged = nlohmann::ordered_json::parse(lines[1]);
  EXPECT_EQ(bridged["msg"], "unknown field 9 skipped");
  EXPECT_EQ(bridged["target"], "zembu_grpc::wire");
  EXPECT_TRUE(bridged["line"].is_null());
  EXPECT_TRUE(bridged["file"].is_null());
}

}  // namespace
}  // namespace zembu_common::log
