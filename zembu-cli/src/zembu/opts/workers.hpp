// How many workers a transfer or a bulk command runs. Each worker is a thread with a request in
// flight, so the count the user gives is bounded where the command line is read: far more threads
// than a store answers at once only cost memory, and a count near 2^32 could not even be allocated.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace zembu::opts {

/// The size of the worker pool when none is given.
inline constexpr std::uint32_t kDefaultWorkers = 8;
/// The largest worker count the command line accepts.
inline constexpr std::uint32_t kMaxWorkers = 1024;

/// The number of workers to start for `workers`: 8 when absent, at least one, at most kMaxWorkers.
constexpr std::uint32_t pool_size(std::optional<std::uint32_t> workers) {
  return std::clamp<std::uint32_t>(workers.value_or(kDefaultWorkers), 1, kMaxWorkers);
}

}  // namespace zembu::opts
