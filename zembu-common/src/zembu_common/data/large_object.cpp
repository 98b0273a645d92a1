#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <type_traits>
#include <zembu_common/data/large_object.hpp>
#include <zembu_common/log/event.hpp>

namespace zembu_common::data::large_object {

namespace {

// The plan is logged under the object-store back end's target, where users look for it.
constexpr log::Logger logger("zembu_common::data::http");

/// ceil(value) as an unsigned count, saturated at both ends.
std::uint64_t saturating_ceil(double value) {
  const double up = std::ceil(value);
  if (!(up > 0)) return 0;
  if (up >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(up);
}

}  // namespace

LargeObjectSegmentConfig LargeObjectSegmentConfig::make(std::uint64_t segment_size, std::uint64_t object_size,
                                                        std::optional<std::uint64_t> max_segments) {
  for (;;) {
    const std::uint64_t size = segment_size == 0 ? 1 : segment_size;
    std::uint64_t count = object_size / size;
    const std::uint64_t last = object_size % size;
    if (last != 0) {
      logger.info(fmt::format("last_segment_size : {}", last));
      ++count;
    }
    // A segment size that can grow no more (a maximum of 0 segments) is taken as it is.
    if (!max_segments || count <= *max_segments || size == std::numeric_limits<std::uint64_t>::max())
      return {.expected_number_of_segments = count, .object_segment_size = size, .last_segment_size = last};
    logger.warn(
        fmt::format("expected_number_of_segments : {} but given large object configuration only "
                    "supports {} max; We should increase object_segment_size",
                    count, *max_segments));
    const double factor = static_cast<double>(count) / static_cast<double>(*max_segments) * 1.1;
    const std::uint64_t larger = saturating_ceil(static_cast<double>(size) * factor);
    logger.debug(fmt::format("new object_segment_size : {} * {} = {}", size, factor, larger));
    segment_size = larger;
  }
}

std::vector<ObjectSplit> LargeObjectConfig::split_object(std::string_view container, std::string_view object,
                                                         std::uint64_t object_size) const {
  const std::uint64_t size = compute_large_object_segment_config(object_size).object_segment_size;
  std::vector<ObjectSplit> splits;
  const std::string segments = segment_container(container);
  for (std::uint64_t start = 0, index = 0; start < object_size; start += size, ++index)
    splits.push_back({.container = segments,
                      .name = segment_name(object, index),
                      .start = start,
                      .end = start + std::min(size, object_size - start)});
  return splits;
}

std::string LargeObjectConfig::segment_name(std::string_view object, std::uint64_t index) {
  // The system clock counts signed 64-bit nanoseconds here, so every time it can tell fits.
  static_assert(std::is_same_v<std::chrono::system_clock::duration, std::chrono::nanoseconds>);
  const std::int64_t now = std::chrono::system_clock::now().time_since_epoch().count();
  return fmt::format("{}{:06}_Some({})", segment_prefix(object), index, now);
}

}  // namespace zembu_common::data::large_object
