// The second a session id names, as the log lines write their times.
#include <gtest/gtest.h>

#include <zembu/command/debug.hpp>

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

}  // namespace
}  // namespace zembu::command::debug
