// The duration texts of --timeout: what they add up to, and the exact reason for refusing one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include <zembu/opts/duration.hpp>

namespace zembu::opts::duration {
namespace {

// Items are summed and whole seconds carried out of the nanoseconds: `1s 999999999nanos 2nsec` is
// 1 s plus 1,000,000,001 ns, hence `{2, 1}`. Case matters, as `1m` is 60 s while `1M` is a month
// of 2,630,016 s, a third of the 7,890,048 expected for three. A year counts 31,557,600 s, or
// 365.25 days.
TEST(Duration, AddsUpItemsOfEveryUnit) {
  struct Case {
    std::string text;
    Duration duration;
  };
  // The largest count of seconds that is still accepted; the refusal cases go one past it.
  constexpr std::uint64_t kMax = UINT64_MAX;
  for (const auto& c : std::vector<Case>{
           {"30s", {30, 0}},
           {"1h30m", {5400, 0}},
           {"1h 30m", {5400, 0}},
           {"90min", {5400, 0}},
           {"2 days", {172'800, 0}},
           {"  5m", {300, 0}},
           {"1 0s", {10, 0}},  // blanks inside a number are skipped
           {"1h\u00a030m\u3000", {5400, 0}},
           {"1500ms", {1, 500'000'000}},
           {"3ns 2us 1ms", {0, 1'002'003}},
           {"999999999ns1ns", {1, 0}},
           {"1s 999999999nanos 2nsec", {2, 1}},
           {"1seconds 1second 1secs 1sec 1s", {5, 0}},
           {"1minutes 1minute 1min 1mins 1m", {300, 0}},
           {"1hours 1hour 1hr 1hrs 1h", {18'000, 0}},
           {"1days 1day 1d", {259'200, 0}},
           {"1weeks 1week 1w", {1'814'400, 0}},
           {"1months 1month 1M", {7'890'048, 0}},
           {"1years 1year 1y", {94'672'800, 0}},
           {"1usec 1millis 1msec", {0, 2'001'000}},
           {"18446744073709551615s", {kMax, 0}},
           {"18446744073709551615ns", {18'446'744'073, 709'551'615}},
       }) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_duration(c.text);
    // Ends the whole test at the first refusal, since `*parsed` below needs a value.
    ASSERT_TRUE(parsed) << parsed.error().text();
    EXPECT_EQ(*parsed, c.duration);
  }
}

// Offsets in the reasons count bytes from zero, so `5s!` fails at 2. The last rows overflow at
// different points: the number itself, its conversion to seconds, the sum of seconds, and the
// carry from nanoseconds. Microseconds overflow too, although that many would fit if counted in
// seconds.
TEST(Duration, RefusesWithTheExactReason) {
  struct Case {
    std::string text;
    std::string reason;
  };
  // Shared ending of the unknown-unit reasons, which quote the unit with its case as typed.
  const std::string units =
      ", supported units: ns, us, ms, sec, min, hours, days, weeks, months, years (and few variations)";
  for (const auto& c : std::vector<Case>{
           {"", "value was empty"},
           {" \t ", "value was empty"},
           {"1.5h", "invalid character at 1"},
           {"5s!", "invalid character at 2"},
           {"1\xc3\xa9", "invalid character at 1"},
           {"1\xffs", "invalid character at 1"},
           {"10", "time unit needed, for example 10sec or 10ms"},
           {"10 ", "time unit needed, for example 10sec or 10ms"},
           {"1h30", "time unit needed, for example 30sec or 30ms"},
           {"h", "expected number at 0"},
           {"-5s", "expected number at 0"},
           // The offset is where the search for the item's number began.
           {"1h  x", "expected number at 3"},
           {"5 lightyears", "unknown time unit \"lightyears\"" + units},
           {"1H", "unknown time unit \"H\"" + units},
           {"1s 2Sec", "unknown time unit \"Sec\"" + units},
           {"18446744073709551616s", "number is too large"},
           {"18446744073709551615m", "number is too large"},
           {"18446744073709551615s 1s", "number is too large"},
           {"18446744073709551615s 999999999ns 1ns", "number is too large"},
           {"18446744073709551615us", "number is too large"},
       }) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_duration(c.text);
    // The message is built just when parsing succeeded, so reading `seconds` there is valid.
    ASSERT_FALSE(parsed) << parsed->seconds;
    // Compares the entire text, so a change of wording in the parser has to be repeated in this
    // table.
    EXPECT_EQ(parsed.error().text(), c.reason);
  }
}

}  // namespace
}  // namespace zembu::opts::duration
