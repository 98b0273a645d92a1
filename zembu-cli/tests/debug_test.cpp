// The second a session id names, as the log lines write their times, and the id a failure is
// reported under.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu/command/debug.hpp>
#include <zembu/logging.hpp>
#include <zembu_testing/log_capture.hpp>

namespace zembu::command::debug {
namespace {

TEST(SessionSecond, ReadsMillisecondsSinceTheEpochAsAUtcSecond) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"0", "1970-01-01T00:00:00"},
      {"1700000000999", "2023-11-14T22:13:20"},
      {"1700000001000", "2023-11-14T22:13:21"},
      // Before 1970 the milliseconds still belong to the second they fall in.
      {"-1", "1969-12-31T23:59:59"},
      {"-1000", "1969-12-31T23:59:59"},
      {"-1001", "1969-12-31T23:59:58"},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"12 ", std::nullopt},
      {"+12", std::nullopt},
      {"1.5", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& [id, second] : cases) EXPECT_EQ(session_second(id), second) << '"' << id << '"';
}

// The id names the millisecond the failure's line is stamped with, so `zembu debug <id>` prints that
// line even where a second ends between the line and the id; many failures in a row make such
// an end come within a millisecond many times.
TEST(ReportFailure, TheSessionIdIsTheMillisecondTheErrorLineIsStampedWith) {
  const testing::CapturedLog log(
      {.json = false, .color = false, .max_level = zembu_common::log::Level::Info});
  constexpr int kFailures = 3000;
  std::vector<std::string> ids;
  for (int i = 0; i < kFailures; ++i) ids.push_back(logging::report_failure("the run failed"));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), ids.size());
  for (int i = 0; i < kFailures; ++i) {
    const auto second = session_second(ids[i]);
    ASSERT_TRUE(second) << ids[i];
    // The text line's time: "2026-12-18T07:02:40.011080Z ERROR ...".
    const std::string millisecond = *second + "." + ids[i].substr(ids[i].size() - 3);
    ASSERT_TRUE(lines[i].starts_with(millisecond) && lines[i].find("the run failed") != std::string::npos)
        << "id " << ids[i] << ", line " << lines[i];
  }
}

}  // namespace
}  // namespace zembu::command::debug
