/*
 * Checks two parts of the upgrade code: how version texts are parsed, written back and ordered,
 * and when a cached version file counts as expired. The version tests run tables of texts through
 * Version::parse, whose result tests false for a refused text. The cache test gives a real file a
 * chosen modification time and passes the current time in as an argument, so it never has to wait.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <zembu/command/upgrade.hpp>

#include "home.hpp"

namespace zembu::command::upgrade {
namespace {

TEST(Version, ParsesOnlyWholeSemanticVersionsAndWritesThemCanonically) {
  // Each text must come back unchanged, so the build part 007 keeps its zeros.
  // 18446744073709551615 is 2^64 - 1, the largest value of an unsigned 64-bit integer.
  for (const char* text : {"3.34.0", "0.0.0", "1.2.3-0", "1.2.3-rc.1", "1.2.3-x-y.0a.-", "1.2.3+007.b-1",
                           "1.2.3-rc.1+build.5", "18446744073709551615.0.0"}) {
    SCOPED_TRACE(text);
    auto version = Version::parse(text);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(), text);
  }
  // Leading zeros are refused in the three numbers and in a numeric pre-release part such as 01.
  // 18446744073709551616 is one above the 64-bit limit and must fail, not wrap round to 0.
  for (const char* text : {"",
                           "v3.35.0",
                           "3.35",
                           "3.35.0.1",
                           "3.35.0\n",
                           " 3.35.0",
                           "03.1.0",
                           "1.01.0",
                           "1.0.00",
                           "1.0.0-",
                           "1.0.0+",
                           "1.0.0-01",
                           "1.0.0-a..b",
                           "1.0.0-a_b",
                           "1.0.0+a+b",
                           "1.0.0-é",
                           "-1.0.0",
                           "1..0",
                           "18446744073709551616.0.0",
                           "a.b.c"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Version::parse(text));
  }
}

// Numeric parts rank by value, so beta.2 is below beta.11, which text order would swap. The
// 20-digit and 21-digit parts exceed 64 bits and must still compare by value. A version without a
// build is below the same one with a build, and +01 comes just after +1.
TEST(Version, OrdersByPrecedenceThenBuild) {
  // Each below the next.
  const std::vector<std::string> ascending = {"1.0.0-alpha",
                                              "1.0.0-alpha.1",
                                              "1.0.0-alpha.beta",
                                              "1.0.0-beta",
                                              "1.0.0-beta.2",
                                              "1.0.0-beta.11",
                                              "1.0.0-rc.1",
                                              "1.0.0",
                                              "1.0.0+1",
                                              "1.0.0+01",
                                              "1.0.0+2",
                                              "1.0.0+10",
                                              "1.0.0+10.a",
                                              "1.0.0+a",
                                              "1.0.1-0",
                                              "1.0.1",
                                              "1.2.0",
                                              "1.10.0",
                                              "2.0.0-99999999999999999999",
                                              "2.0.0-100000000000000000000",
                                              "3.34.0",
                                              "3.35.0"};
  // Only neighbours are compared, so a new text must be inserted exactly where it ranks.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(ascending[i] + " < " + ascending[i + 1]);
    auto lower = Version::parse(ascending[i]);
    auto higher = Version::parse(ascending[i + 1]);
    ASSERT_TRUE(lower && higher);
    EXPECT_LT(*lower, *higher);
    EXPECT_GT(*higher, *lower);
    EXPECT_NE(*lower, *higher);
  }
  EXPECT_EQ(*Version::parse("1.0.0-rc.1+b"), *Version::parse("1.0.0-rc.1+b"));
}

TEST(VersionCache, IsStaleFromTheSecondAnHourAfterItWasWritten) {
  const auto cache = testing::zembu_file("VERSION-age");
  // The temporary stream closes the file at the end of this statement. A later flush would replace
  // the modification time set below.
  std::ofstream(cache) << "3.34.0";
  const std::int64_t written = 1'700'000'000;
  const timespec times[2] = {{written, 900'000'000}, {written, 900'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, cache.c_str(), times, 0), 0);
  using std::chrono::milliseconds;
  struct Case {
    std::int64_t now_ms;  // since the epoch
    bool expired;
  };
  // The file is stamped 0.9 s into its second, yet it expires at written + 3600 s, when its exact
  // age is 3599.1 s: the fraction does not count. A file stamped 10 s in the future is still
  // fresh.
  for (const Case c : {Case{(written + 1) * 1000, false}, Case{(written + 3599) * 1000 + 999, false},
                       Case{(written + 3600) * 1000, true}, Case{(written + 3601) * 1000, true},
                       Case{(written - 10) * 1000, false}}) {
    SCOPED_TRACE(c.now_ms);
    EXPECT_EQ(cache_expired(cache, std::chrono::system_clock::time_point(milliseconds(c.now_ms))), c.expired);
  }
  // A missing file counts as expired, not as an error.
  EXPECT_TRUE(cache_expired(testing::zembu_file("VERSION-missing"), std::chrono::system_clock::now()));
}

}  // namespace
}  // namespace zembu::command::upgrade
