// The large-object settings of a data store: above which size an upload is cut into segments, how
// large the segments are, how many a store accepts and where segments go; and the segment plan of
// one object under those settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/utils/digest.hpp>

namespace zembu_common::data::large_object {

/// 100 MiB: the segment size when the configuration names none.
using utils::digest::kDefaultSegmentSize;
/// 1 GiB: objects above this size are uploaded in segments.
inline constexpr std::uint64_t kDefaultThreshold = 1073741824;

/// How one object is cut into segments.
struct LargeObjectSegmentConfig {
  /// The number of segments: the object size divided by the segment size, rounded up (0 when empty).
  std::uint64_t expected_number_of_segments = 0;
  /// The segment size used: the one asked for, or a larger one when that would need more segments
  /// than the store accepts.
  std::uint64_t object_segment_size = 0;
  /// The size of the last, shorter segment; 0 when the object size is a multiple of the segment size.
  std::uint64_t last_segment_size = 0;

  /// The plan for `object_size` bytes in segments of `segment_size` (taken as 1 when 0). When more
  /// than `max_segments` would be needed, the segment size grows by the excess times 1.1 and the
  /// plan is made again, which brings the count to about max_segments / 1.1.
  static LargeObjectSegmentConfig make(std::uint64_t segment_size, std::uint64_t object_size,
                                       std::optional<std::uint64_t> max_segments);
  bool operator==(const LargeObjectSegmentConfig&) const = default;
};

/// One byte range of an object to upload as a segment: [start, end) of the object, stored as `name`
/// in `container`.
struct ObjectSplit {
  std::string container;
  std::string name;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const ObjectSplit&) const = default;
};

/// The segment limit of the object stores (Swift and S3 alike).
inline constexpr std::uint64_t kStoreMaxSegments = 10000;

struct LargeObjectConfig {
  /// The most segments an object may have; none for no limit.
  std::optional<std::uint64_t> max_segments;
  /// Appended to a container's name to name the container of its segments.
  std::string segment_container_suffix = "_segments";
  /// Objects larger than this are uploaded in segments.
  std::uint64_t threshold = kDefaultThreshold;
  std::uint64_t segment_size = kDefaultSegmentSize;

  /// The plan for an object of `object_size` bytes under these settings.
  LargeObjectSegmentConfig compute_large_object_segment_config(std::uint64_t object_size) const {
    return LargeObjectSegmentConfig::make(segment_size, object_size, max_segments);
  }
  /// The settings of an object store: at most kStoreMaxSegments segments of `segment_size` bytes
  /// (kDefaultSegmentSize when none is given), objects above 1 GiB in segments.
  static LargeObjectConfig for_store(std::optional<std::uint64_t> segment_size) {
    return {.max_segments = kStoreMaxSegments, .segment_size = segment_size.value_or(kDefaultSegmentSize)};
  }

  /// The ranges of an object of `object_size` bytes cut by its plan's segment size, in order, each
  /// named as segment_name names it (the clock read once per range): none for an empty object.
  std::vector<ObjectSplit> split_object(std::string_view container, std::string_view object,
                                        std::uint64_t object_size) const;
  /// The container that holds the segments of `container`'s objects: its name and the suffix.
  std::string segment_container(std::string_view container) const {
    return std::string(container) + segment_container_suffix;
  }
  /// The prefix, segment container included, under which every segment of `object` lies:
  /// "<segment container>/seg/<object>/". The closing "/" keeps the segments of an object "ab"
  /// out of those of an object "a".
  std::string segment_path(std::string_view container, std::string_view object) const {
    return segment_container(container) + "/" + segment_prefix(object);
  }
  /// The prefix of the names of `object`'s segments inside the segment container: "seg/<object>/".
  static std::string segment_prefix(std::string_view object) { return "seg/" + std::string(object) + "/"; }
  /// The name of segment `index` of `object` inside the segment container, unique to this call:
  /// "seg/<object>/<index, six digits at least>_Some(<nanoseconds since 1970 now>)". Names of one
  /// upload sort by index below 1000000.
  static std::string segment_name(std::string_view object, std::uint64_t index);

  bool operator==(const LargeObjectConfig&) const = default;
};

}  // namespace zembu_common::data::large_object
