// The retry loop of the object-store back ends: a request is sent again after network errors and
// server errors, a fixed number of times, with a growing pause between attempts. Each attempt
// builds its request afresh (an upload reads its body again from the start), so a retried request
// never sends what a failed one left half read.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/task.hpp>

namespace zembu_common::data::retry {

/// Waits `pause`, or less when a stop is requested on the calling thread's stop token: false then.
inline bool pause_unless_stopped(std::chrono::milliseconds pause) {
  const std::stop_token& stop = utils::task::current_stop_token();
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, pause, [] { return false; });
  return !stop.stop_requested();
}

/// Calls `attempt(n)` for n = 1, 2, … until its result succeeds, or its error is one `retryable`
/// refuses, or `policy.retries` retries have been made; returns the last result. The first retry
/// comes `policy.delay` after the first failure, and each pause is `policy.delay_factor` times the
/// one before; each pause is logged (TRACE, target "zembu_retry"). A stop requested on the calling
/// thread ends the pauses and returns the last result.
template <class Attempt, class Retryable>
requires std::invocable<Attempt&, std::uint64_t>
auto with_retries(const ai::dez::RetryPolicy& policy, Attempt&& attempt, Retryable&& retryable)
    -> std::invoke_result_t<Attempt&, std::uint64_t> {
  auto pause = std::chrono::duration<double, std::milli>(policy.delay);
  for (std::uint64_t number = 1;; ++number) {
    auto result = attempt(number);
    if (result || number > policy.retries || !retryable(result.error())) return result;
    constexpr log::Logger logger("zembu_retry");
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(pause);
    logger.trace(fmt::format("Entering sleeping mode for {} ms before retrying...", whole.count()));
    if (!pause_unless_stopped(whole)) return result;
    pause *= policy.delay_factor;
  }
}

}  // namespace zembu_common::data::retry
