// Instants to the nanosecond: RFC 3339 texts read within the range of a signed 64-bit count of
// nanoseconds, and written in UTC with 0, 3, 6 or 9 fraction digits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <zembu_grpc/time.hpp>

namespace zembu_grpc::time {
namespace {

using std::chrono::nanoseconds;

NanoTime nanos(std::int64_t count) {
  return NanoTime{nanoseconds{count}};
}

TEST(NanoTime, ReadsRfc3339WithinRange) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> nanos;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-05-17T09:12:44.123456789Z", 1715937164123456789},
      {"2024-05-17T11:12:44.1234567891+02:00", 1715937164123456789},  // finer digits dropped
      {"1969-12-31T23:59:59.5Z", -500'000'000},
      {"2262-04-11T23:47:16.854775807Z", INT64_MAX},
      {"2262-04-11T23:47:16.854775808Z", std::nullopt},
      {"1677-09-21T00:12:43.145224192Z", INT64_MIN},
      {"1677-09-21T00:12:43.145224191Z", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"2024-05-17", std::nullopt},
      // Each separator, each field's range and the end of the text.
      {"2024-05-17t09:12:44.5z", 1715937164500000000},
      {"2024-05-17 09:12:44-00:30", 1715938964000000000},
      {"2024-05-17T09:12:60Z", 1715937180000000000},  // a leap second: the next minute
      {"2024-05-17X09:12:44Z", std::nullopt},
      {"2024-05-17T09:12:44.Z", std::nullopt},
      {"2024-05-17T09:12:44+0200", std::nullopt},
      {"2024-05-17T09:12:44+24:00", std::nullopt},
      {"2024-05-17T24:00:00Z", std::nullopt},
      {"2024-05-17T09:60:00Z", std::nullopt},
      {"2024-02-30T09:12:44Z", std::nullopt},
      {"2024-5-17T09:12:44Z", std::nullopt},
      {"2024-05-17T09:12:44Zx", std::nullopt},
      {"2024-05-17T09:12:44", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = parse_rfc3339_nanos(c.text);
    EXPECT_EQ(read ? std::optional(read->time_since_epoch().count()) : std::nullopt, c.nanos) << c.text;
  }
  // The microsecond reading of the same text keeps what it always did.
  EXPECT_EQ(parse_rfc3339("2024-05-17T09:12:44.123456789Z")->time_since_epoch().count(), 1715937164123456);
  EXPECT_EQ(parse_rfc3339("9999-12-31T23:59:59Z")->time_since_epoch().count(), 253402300799000000);
}

TEST(NanoTime, WritesRfc3339InUtc) {
  struct Case {
    std::int64_t nanos;
    std::string text, millis;
  };
  const Case cases[] = {
      {1715937164000000000, "2024-05-17T09:12:44Z", "2024-05-17T09:12:44.000Z"},
      {1715937164120000000, "2024-05-17T09:12:44.120Z", "2024-05-17T09:12:44.120Z"},
      {1715937164000100000, "2024-05-17T09:12:44.000100Z", "2024-05-17T09:12:44.000Z"},
      {1715937164999999999, "2024-05-17T09:12:44.999999999Z", "2024-05-17T09:12:44.999Z"},
      {-1, "1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59.999Z"},
      {INT64_MIN, "1677-09-21T00:12:43.145224192Z", "1677-09-21T00:12:43.145Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(nanos(c.nanos)), c.text);
    EXPECT_EQ(format_rfc3339_millis(nanos(c.nanos)), c.millis);
    EXPECT_EQ(parse_rfc3339_nanos(c.text), nanos(c.nanos)) << c.text;
  }
}

// The offset form, from the microsecond instants that command-line dates read into, over every year
// they can hold.
TEST(Time, WritesRfc3339WithAZeroOffset) {
  using std::chrono::microseconds;
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {1710451200000000, "2024-03-14T21:20:00+00:00"},
      {1710451200250000, "2024-03-14T21:20:00.250+00:00"},
      {1710451200000001, "2024-03-14T21:20:00.000001+00:00"},
      {-1, "1969-12-31T23:59:59.999999+00:00"},
      {253402300800000000, "+10000-01-01T00:00:00+00:00"},
      {-62135596801000000, "0000-12-31T23:59:59+00:00"},
      {-62167219201000000, "-0001-12-31T23:59:59+00:00"},
  };
  for (const auto& [micros, text] : cases) EXPECT_EQ(format_rfc3339_offset(Time{microseconds{micros}}), text);
}

}  // namespace
}  // namespace zembu_grpc::time
