/*
 * Captures log output as JSON lines in memory and checks which span fields each event carries. A
 * span becomes current on a thread while an Entered guard lives or while in_scope runs its
 * callable, and the events logged meanwhile print the span's fields after their own. The data task
 * tests reach the same mechanism through run_future_with_log, which builds the span from a context
 * and hands back the task's result. Each test creates its CapturedLog before it logs and reads the
 * lines only after every thread it started has been joined.
 */
#include <gtest/gtest.h>

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>
#include <zembu_common/log/data_task.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_testing/log_capture.hpp>

namespace zembu_common::log {
namespace {

using zembu::testing::CapturedLog;
using Json = nlohmann::ordered_json;

const Logger logger("zembu_common::test");

/// The fields after the six fixed keys of a JSON line, as "name=value" in order.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  // Counts the keys already seen, so positions 0 to 5 are skipped and a line with only the fixed
  // keys gives an empty list. Values go through dump(), which keeps strings quoted: 2 becomes b=2
  // but "two" becomes b="two".
  int index = 0;
  // Kept in a named variable because items() only refers to the parsed value, which must outlive
  // the loop.
  const Json parsed = Json::parse(line);
  for (const auto& item : parsed.items())
    if (index++ >= 6) fields.push_back(item.key() + "=" + item.value().dump());
  return fields;
}

/// The fields of each captured line, in order.
std::vector<std::vector<std::string>> fields_of_lines(const CapturedLog& log) {
  std::vector<std::vector<std::string>> all;
  for (const std::string& line : log.lines()) all.push_back(fields_of(line));
  return all;
}

using Lines = std::vector<std::vector<std::string>>;

TEST(LogSpan, NestedSpansStackTheirFieldsAndUnwind) {
  const CapturedLog log({.json = true, .color = false, .max_level = Level::Info});
  {
    // The guard needs a name: an unnamed temporary would leave the span at the end of this
    // statement.
    const Entered outer(logger.span(Level::Info, "outer", {{"a", 1}, {"b", 2}}));
    logger.info("in outer", {{"e", true}});
    {
      // The inner value of b replaces the inherited one where it stood.
      const Entered inner(logger.span(Level::Info, "inner", {{"c", 3}, {"b", "two"}}));
      logger.info("in inner");
      // A disabled span leaves the current one in place.
      const Entered skipped(logger.span(Level::Debug, "filtered", {{"d", 4}}));
      logger.info("in filtered");
    }
    // Both inner guards are gone by now, destroyed in reverse order, so b reads 2 again and c has
    // disappeared.
    logger.info("back in outer");
  }
  logger.info("outside");
  EXPECT_EQ(fields_of_lines(log), (Lines{{"e=true", "a=1", "b=2"},
                                         {"a=1", "b=\"two\"", "c=3"},
                                         {"a=1", "b=\"two\"", "c=3"},
                                         {"a=1", "b=2"},
                                         {}}));
}

TEST(LogSpan, HandleCarriesTheSpanToAnotherThreadOnly) {
  const CapturedLog log({.json = true, .color = false, .max_level = Level::Info});
  const Entered here(logger.span(Level::Info, "request", {{"request_id", "r1"}}));
  // Taken here, while the span is entered on this thread; the new thread starts without a current
  // span.
  const Span carried = Span::current();
  std::thread([&] {
    logger.info("before entering");
    carried.in_scope([] { logger.info("inside"); });
  }).join();
  EXPECT_EQ(fields_of_lines(log), (Lines{{}, {"request_id=\"r1\""}}));
}

TEST(LogDataTask, TaskRunsInsideTheSpanOfItsContext) {
  const CapturedLog log({.json = true, .color = false, .max_level = Level::Info});
  const DataLogContext context =
      DataLogContext{.project_id = "p", .data_sync_id = "s", .volume_id = "v"}.with_worker_id(3);
  const int result = run_future_with_log(context, [] {
    logger.info("listing", {{"page", 1}});
    return 7;
  });
  EXPECT_EQ(result, 7);
  // Unset context fields are still printed, each as the string "null", whereas running with no
  // context at all adds no fields.
  run_future_with_log(DataLogContext{}, [] { logger.info("default"); });
  run_maybe_with_log(std::nullopt, [] { logger.info("no context"); });

  const std::vector<std::string> lines = log.lines();
  // Stops the test on a wrong count, since the indexing below needs three lines.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(fields_of(lines[0]), (std::vector<std::string>{"page=1", "project_id=\"p\"", "data_sync_id=\"s\"",
                                                           "volume_id=\"v\"", "worker_id=\"3\""}));
  EXPECT_EQ(fields_of(lines[1]), (std::vector<std::string>{"project_id=\"null\"", "data_sync_id=\"null\"",
                                                           "volume_id=\"null\"", "worker_id=\"null\""}));
  EXPECT_EQ(fields_of(lines[2]), std::vector<std::string>{});
}

TEST(LogDataTask, FailureOrFilteredSpanPassesTheResultThroughSilently) {
  using Result = std::expected<int, std::string>;
  const auto failing = [] { return Result(std::unexpected("listing failed")); };
  {
    const CapturedLog log({.json = true, .color = false, .max_level = Level::Info});
    EXPECT_EQ(run_future_with_log(DataLogContext{}, failing), failing());
    EXPECT_TRUE(log.lines().empty());
  }
  const CapturedLog quiet({.json = true, .color = false, .max_level = Level::Warn});
  // With the limit at Warn the task's span is disabled, yet the task must still run and return its
  // 5.
  EXPECT_FALSE(data_task_span(DataLogContext{}).enabled());
  EXPECT_EQ(run_future_with_log(DataLogContext{}, [] { return Result(5); }), Result(5));
}

TEST(LogDataTask, ParallelTasksEachCarryTheirOwnWorker) {
  const CapturedLog log({.json = true, .color = false, .max_level = Level::Info});
  constexpr int kWorkers = 4, kEvents = 50;
  std::vector<std::thread> threads;
  for (std::uint32_t worker = 1; worker <= kWorkers; ++worker)
    threads.emplace_back([worker] {
      run_future_with_log(DataLogContext{}.with_worker_id(worker), [worker] {
        // The number is written as a string because worker_id is printed as one, and the two JSON
        // values are compared directly below.
        for (int i = 0; i < kEvents; ++i) logger.info("step", {{"expected", std::to_string(worker)}});
      });
    });
  for (auto& thread : threads) thread.join();

  const std::vector<std::string> lines = log.lines();
  // 4 workers times 50 events gives 200 lines, so a lost or split line shows up here.
  ASSERT_EQ(lines.size(), std::size_t{kWorkers * kEvents});
  for (const std::string& line : lines) {
    const Json json = Json::parse(line);
    EXPECT_EQ(json["worker_id"], json["expected"]) << line;
  }
}

}  // namespace
}  // namespace zembu_common::log
