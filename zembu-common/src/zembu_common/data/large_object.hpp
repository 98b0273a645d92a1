// The large-object settings of a data store: above which size an upload is cut into segments, how
// large the segments are, how many a store accepts and where segments go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <zembu_common/utils/digest.hpp>

namespace zembu_common::data::large_object {

/// 100 MiB: the segment size when the configuration names none.
using utils::digest::kDefaultSegmentSize;
/// 1 GiB: objects above this size are uploaded in segments.
inline constexpr std::uint64_t kDefaultThreshold = 1073741824;

struct LargeObjectConfig {
  /// The most segments an object may have; none for no limit.
  std::optional<std::uint64_t> max_segments;
  /// Appended to a container's name to name the container of its segments.
  std::string segment_container_suffix = "_segments";
  /// Objects larger than this are uploaded in segments.
  std::uint64_t threshold = kDefaultThreshold;
  std::uint64_t segment_size = kDefaultSegmentSize;

  bool operator==(const LargeObjectConfig&) const = default;
};

}  // namespace zembu_common::data::large_object
