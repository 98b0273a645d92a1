// The retry loop of the object-store back ends: a request is sent again after network errors and
// server errors, a fixed number of times, with a growing pause between attempts. Each attempt
// builds its request afresh (an upload reads its body again from the start), so a retried request
// never sends what a failed one left half read.
//
// A request the server fell silent on for the whole stall time is sent again once, never more:
// a connection that broke without a word mends on a new one, but a server that is silent twice
// is not waited on a third time, each wait being a stall time (a minute).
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

/// What a failed attempt says of the next one.
enum class Verdict {
  /// Another attempt would fail the same way.
  final_,
  /// Another attempt may fare better.
  again,
  /// Nothing came for the stall time: another attempt may fare better, once.
  silent,
};

/// A yes or no of a caller that knows no silence.
constexpr Verdict verdict(bool retryable) {
  return retryable ? Verdict::again : Verdict::final_;
}
constexpr Verdict verdict(Verdict given) {
  return given;
}

/// Waits `pause`, or less when a stop is requested on the calling thread's stop token: false then.
inline bool pause_unless_stopped(std::chrono::milliseconds pause) {
  const std::stop_token& stop = utils::task::current_stop_token();
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, pause, [] { return false; });
  return !stop.stop_requested();
}

/// with_retries without a hook before each retry.
struct NoHook {};

/// Calls `attempt(n)` for n = 1, 2, … until its result succeeds, or its error is one `retryable`
/// refuses (a bool, or a Verdict), or a second to fall silent, or `policy.retries` retries have
/// been made; returns the last result. `before_retry` sees each error that is tried again. The
/// first retry comes `policy.delay` after the first failure, and each pause is
/// `policy.delay_factor` times the one before; each pause is logged (TRACE, target "zembu_retry").
/// A stop requested on the calling thread ends the pauses and returns the last result.
template <class Attempt, class Retryable, class BeforeRetry = NoHook>
requires std::invocable<Attempt&, std::uint64_t>
auto with_retries(const ai::dez::RetryPolicy& policy, Attempt&& attempt, Retryable&& retryable,
                  BeforeRetry&& before_retry = {}) -> std::invoke_result_t<Attempt&, std::uint64_t> {
  auto pause = std::chrono::duration<double, std::milli>(policy.delay);
  bool fell_silent = false;
  for (std::uint64_t number = 1;; ++number) {
    auto result = attempt(number);
    if (result || number > policy.retries) return result;
    const Verdict judged = verdict(retryable(result.error()));
    if (judged == Verdict::final_ || (judged == Verdict::silent && std::exchange(fell_silent, true)))
      return result;
    if constexpr (!std::same_as<std::remove_cvref_t<BeforeRetry>, NoHook>) before_retry(result.error());
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(pause);
    if (whole.count() > 0) {
      constexpr log::Logger logger("zembu_retry");
      logger.trace(fmt::format("Entering sleeping mode for {} ms before retrying...", whole.count()));
      if (!pause_unless_stopped(whole)) return result;
    } else if (utils::task::current_stop_token().stop_requested()) {
      return result;
    }
    pause *= policy.delay_factor;
  }
}

}  // namespace zembu_common::data::retry
