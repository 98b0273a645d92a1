// Segment plans: the count, the size and the last segment, and the growth of the segment size when
// a store accepts fewer segments than an object would need.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>
#include <zembu_common/data/large_object.hpp>
#include <zembu_testing/log_capture.hpp>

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

TEST(LargeObjectSegmentConfig, LogsWhyTheSegmentSizeGrew) {
  const zembu::testing::CapturedLog log({.json = true, .color = false, .max_level = log::Level::Debug});
  const auto plan = LargeObjectSegmentConfig::make(104857600, 1048576000001, 10000);
  EXPECT_EQ(plan, (LargeObjectSegmentConfig{9091, 115354895, 4451}));
  const std::vector<std::string> expected = {
      "last_segment_size : 1",
      "expected_number_of_segments : 10001 but given large object configuration only supports 10000 max; We "
      "should increase object_segment_size",
      "new object_segment_size : 104857600 * 1.1001100000000001 = 115354895",
      "last_segment_size : 4451",
  };
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("\"target\":\"zembu_common::data::http\""), std::string::npos) << lines[i];
  }
}

TEST(LargeObjectConfig, SplitsCoverTheObjectInPlanSizedRanges) {
  struct Range {
    std::uint64_t start, end;
    bool operator==(const Range&) const = default;
  };
  struct Case {
    LargeObjectConfig config;
    std::uint64_t size;
    std::vector<Range> ranges;
  };
  for (const Case& c : {
           Case{{.segment_size = 100}, 0, {}},
           Case{{.segment_size = 100}, 250, {{0, 100}, {100, 200}, {200, 250}}},
           Case{{.segment_size = 100}, 200, {{0, 100}, {100, 200}}},
           // Two segments at most: the plan's grown size cuts the ranges, not the configured one.
           Case{{.max_segments = 2, .segment_size = 100}, 500, {{0, 275}, {275, 500}}},
       }) {
    SCOPED_TRACE(c.size);
    const auto splits = c.config.split_object("data", "a/b.bin", c.size);
    std::vector<Range> ranges;
    for (const auto& split : splits) {
      ranges.push_back({split.start, split.end});
      EXPECT_EQ(split.container, "data_segments");
    }
    EXPECT_EQ(ranges, c.ranges);
    // Names carry the index and the time of the split, so they sort in segment order.
    for (std::size_t i = 0; i < splits.size(); ++i)
      EXPECT_TRUE(splits[i].name.starts_with("seg/a/b.bin/00000" + std::to_string(i) + "_Some("))
          << splits[i].name;
    EXPECT_TRUE(std::ranges::is_sorted(splits, {}, &ObjectSplit::name));
  }
}

TEST(LargeObjectConfig, NamesSegmentsUnderTheirObject) {
  const LargeObjectConfig config;
  EXPECT_EQ(config.segment_container("data"), "data_segments");
  // The closing "/" keeps the segments of "a/b.bin2" out of the prefix of "a/b.bin".
  EXPECT_EQ(config.segment_path("data", "a/b.bin"), "data_segments/seg/a/b.bin/");
  const std::regex shape(R"(seg/a/b\.bin/(\d+)_Some\((\d+)\))");
  for (const auto& [index, digits] :
       {std::pair<std::uint64_t, std::string>{7, "000007"}, {1234567, "1234567"}}) {
    const std::string name = LargeObjectConfig::segment_name("a/b.bin", index);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(name, parts, shape)) << name;
    EXPECT_EQ(parts[1], digits);
    EXPECT_GT(std::stoll(parts[2]), 1700000000000000000LL);
  }
  const auto store = LargeObjectConfig::for_store(std::nullopt);
  EXPECT_EQ(store,
            (LargeObjectConfig{.max_segments = 10000, .threshold = 1073741824, .segment_size = 104857600}));
  EXPECT_EQ(LargeObjectConfig::for_store(5 << 20).segment_size, 5u << 20);
}

}  // namespace
}  // namespace zembu_common::data::large_object
