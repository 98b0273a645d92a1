// Segment plans: the count, the size and the last segment, and the growth of the segment size when
// a store accepts fewer segments than an object would need.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <zembu_common/data/large_object.hpp>

namespace zembu_common::data::large_object {
namespace {

TEST(LargeObjectSegmentConfig, PlansSegmentsWithinTheStoresLimit) {
  constexpr std::uint64_t MiB = 1 << 20;
  struct Case {
    std::uint64_t segment_size, object_size;
    std::optional<std::uint64_t> max_segments;
    LargeObjectSegmentConfig plan;
  };
  for (const Case& c : {
           Case{100, 0, std::nullopt, {0, 100, 0}},
           Case{100, 1000, std::nullopt, {10, 100, 0}},
           Case{100, 1050, 11, {11, 100, 50}},
           // 305 segments for at most 2: the size grows by 305 / 2 * 1.1.
           Case{1000, 304096, 2, {2, 167750, 136346}},
           // 1 TiB in 100 MiB segments for at most 10000: about 10000 / 1.1 of them.
           Case{100 * MiB, 1024 * 1024 * MiB, 10000, {9091, 120949048, 84781456}},
           // A store that takes no segment at all cannot make the size grow for ever.
           Case{100, 1000, 0, {1, UINT64_MAX, 1000}},
       }) {
    SCOPED_TRACE(c.object_size);
    EXPECT_EQ(LargeObjectSegmentConfig::make(c.segment_size, c.object_size, c.max_segments), c.plan);
  }
  const LargeObjectConfig config{.max_segments = 2, .segment_size = 1000};
  EXPECT_EQ(config.compute_large_object_segment_config(304096).object_segment_size, 167750u);
}

}  // namespace
}  // namespace zembu_common::data::large_object
