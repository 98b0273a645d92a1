// The contract every DataApi back end keeps, as one value-parameterised suite: each back end runs
// it by naming a factory, and the suite checks listing order and paging, uploads whole and in
// segments, downloads, deletion, copies and the error kinds callers tell apart.
//
//   INSTANTIATE_TEST_SUITE_P(Memory, DataApiConformance,
//                            ::testing::Values(DataApiTarget{"memory", [] { return ...; }}),
//                            DataApiTargetName);
//
// Each test works in containers of its own ("cf-<target>-<test>-<suffix>"), so a back end over a real server
// can share one store between tests; the factory may still give a fresh store every time. The
// operations a back end does not provide (implements_method) and the byte-level tests of back ends
// that manage files themselves are skipped, each with the reason.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <zembu_common/data/api.hpp>

namespace zembu_common::data::testing {

struct DataApiTarget {
  std::string name;
  /// A handle on the store under test.
  std::function<api::DynamicDataApi()> make;
  /// The smallest segment the store accepts but for the last one (S3 asks for 5 MiB).
  std::size_t min_segment_size = 1;
};

/// The target's name as the test's parameter name.
std::string DataApiTargetName(const ::testing::TestParamInfo<DataApiTarget>& info);
/// The target by its name in test listings.
inline void PrintTo(const DataApiTarget& target, std::ostream* out) {
  *out << target.name;
}

class DataApiConformance : public ::testing::TestWithParam<DataApiTarget> {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// A container name of this test's own ("conformance-<test>-<suffix>", lower case).
  std::string container(std::string_view suffix = "a");
  /// Stores `bytes` as `object` through a Regular upload.
  void put(std::string_view container, std::string_view object, std::string bytes);

  api::DynamicDataApi store_{std::shared_ptr<const api::DataApi>()};
  std::vector<std::string> created_;
};

}  // namespace zembu_common::data::testing
