/*
 * Checks with_retries, which calls an attempt again until it succeeds, its failure is judged not
 * worth repeating, the policy's retries are used up, or the running task is told to stop. Two
 * tables script how attempts fail and state how many must be made, first with a yes-or-no
 * judgement and then with a verdict that sets silent attempts apart. The last test measures the
 * pauses between attempts and cuts one short from another thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <stop_token>
#include <thread>
#include <vector>
#include <zembu_common/data/retry.hpp>

namespace zembu_common::data::retry {
namespace {

using Policy = ai::dez::RetryPolicy;

TEST(WithRetries, RetriesOnlyWhatMayPassAndAtMostThePolicysCount) {
  struct Case {
    const char* name;
    // Counts the attempts after the first, so 5 allows six attempts and 0 allows one.
    std::uint64_t retries;
    int fails;       // attempts that fail before one succeeds
    bool retryable;  // what the failures are
    int attempts;    // how many are made
    bool succeeds;
  };
  const Case cases[] = {
      {"first try", 5, 0, true, 1, true},   {"third try", 5, 2, true, 3, true},
      {"last retry", 5, 5, true, 6, true},  {"out of retries", 5, 9, true, 6, false},
      {"no retries", 0, 9, true, 1, false}, {"not retryable", 5, 9, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int attempts = 0;
    std::vector<std::uint64_t> numbers;
    auto result = with_retries(
        Policy{.retries = c.retries},
        [&](std::uint64_t number) -> std::expected<int, bool> {
          numbers.push_back(number);
          // The counter is compared before it goes up: with `fails` at 2, attempts 1 and 2 see 0
          // and 1 and fail, and the third sees 2 and returns 7. The error value is the retryable
          // flag itself, which the judging function simply hands back.
          if (attempts++ < c.fails) return std::unexpected(c.retryable);
          return 7;
        },
        [](bool retryable) { return retryable; });
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(result.has_value(), c.succeeds);
    EXPECT_EQ(numbers.back(), static_cast<std::uint64_t>(c.attempts)) << "attempts are numbered from 1";
  }
}

TEST(WithRetries, AnAttemptThatFellSilentIsSentAgainOnceAtMost) {
  using enum Verdict;
  struct Case {
    const char* name;
    // Once the list is used up the attempt succeeds, so a row that expects success makes one
    // attempt more than it has failures.
    std::vector<Verdict> failures;  // how each attempt fails, until one succeeds
    std::size_t attempts;           // how many are made
    bool succeeds;
  };
  // Silence is counted over the whole run, not in a row: in the third row the first silence is
  // repeated, the ordinary failure too, and the second silence ends it after three attempts. The
  // fourth row has one silence among four failures and reaches the fifth attempt.
  const Case cases[] = {
      {"silent twice", {silent, silent, silent}, 2, false},
      {"silent once, then an answer", {silent}, 2, true},
      {"silent, a failure, silent again", {silent, again, silent, again}, 3, false},
      {"failures between which one fell silent", {again, silent, again, again}, 5, true},
      {"silent, then a failure no attempt mends", {silent, final_}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t attempts = 0;
    // Filled by the callback that runs before a retry. It must end up one shorter than the
    // attempts, because the last attempt either succeeds or fails for good.
    std::vector<Verdict> retried;
    auto result = with_retries(
        Policy{.retries = 5},
        [&](std::uint64_t) -> std::expected<int, Verdict> {
          if (attempts++ < c.failures.size()) return std::unexpected(c.failures[attempts - 1]);
          return 7;
        },
        [](Verdict verdict) { return verdict; }, [&](Verdict verdict) { retried.push_back(verdict); });
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(result.has_value(), c.succeeds);
    // Each failure tried again, and no other, is seen before its retry.
    EXPECT_EQ(retried, std::vector<Verdict>(c.failures.begin(), c.failures.begin() + (attempts - 1)));
  }
}

TEST(WithRetries, PausesGrowByTheFactorAndAStopEndsThem) {
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> times;
  auto failing = [&](std::uint64_t) -> std::expected<int, int> {
    times.push_back(Clock::now());
    return std::unexpected(1);
  };
  // The first pause is 50 ms and the second 50 times 4, 200 ms. Only lower bounds are checked
  // afterwards, since a busy machine can make a pause longer but not shorter.
  with_retries(Policy{.retries = 2, .delay = std::chrono::milliseconds(50), .delay_factor = 4.0}, failing,
               [](int) { return true; });
  ASSERT_EQ(times.size(), 3u);
  EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(50));
  EXPECT_GE(times[2] - times[1], std::chrono::milliseconds(200));

  // A task being stopped gives up its pause at once, with the last failure.
  std::stop_source stop;
  times.clear();
  // The stop comes 100 ms in, while the first 30-second pause is running.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  // with_retries gets no stop token as an argument; the scope makes this one the current one for
  // the thread, so it has to be set up before the call.
  const utils::task::StopScope scope(stop.get_token());
  const auto started = Clock::now();
  auto result = with_retries(Policy{.retries = 5, .delay = std::chrono::seconds(30)}, failing,
                             [](int) { return true; });
  EXPECT_FALSE(result);
  // One attempt means that the stop ended the pause without leading to another try.
  EXPECT_EQ(times.size(), 1u);
  // The limit lies far above the 100 ms before the stop and well below the 30-second pause, so it
  // tells the two apart on a slow machine too.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
}  // namespace zembu_common::data::retry
