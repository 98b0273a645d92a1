// The environment and progress records under the REST models' names: the display's single
// versions, with the behaviour these names promise.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>
#include <zembu_common/model/env.hpp>
#include <zembu_common/model/progress.hpp>

namespace zembu_common::model {
namespace {

using Keys = std::vector<std::string>;

TEST(EnvAndProgress, ReshapedAndShown) {
  EXPECT_TRUE(env::reformat_env({}).empty());
  // A repeated name keeps its last value, so A ends as 3, and the map orders the entries by name.
  EXPECT_EQ(env::reformat_env({{"A", "1"}, {"B", "2"}, {"A", "3"}}),
            (std::map<std::string, std::string>{{"A", "3"}, {"B", "2"}}));
  // Arguments are joined with single spaces and no quoting, so "a b" can't be told from two
  // separate arguments in the result.
  EXPECT_EQ(env::reformat_command({"train", "--epochs=3", "--lr=0.1", "a b"}),
            "train --epochs=3 --lr=0.1 a b");
  EXPECT_EQ(env::reformat_command({}), "");

  EXPECT_EQ(descriptor::default_headers<env::Env>(), (Keys{"name", "value"}));
  const env::Env var{"HOME", "/root"};
  EXPECT_EQ(descriptor::to_field(var, "name"), "HOME");
  EXPECT_EQ(descriptor::to_field(var, "value"), "/root");
  // Keys that name no field give this text for both record types.
  EXPECT_EQ(descriptor::to_field(var, "status"), "field not found");

  EXPECT_EQ(descriptor::default_headers<progress::ProgressDescribe>(), (Keys{"info", "total", "transfer"}));
  // The unset info must show as "~", while the two strings are passed through as they are.
  const progress::ProgressDescribe line{std::nullopt, "1.5 KiB", "[>] 0/0"};
  EXPECT_EQ(descriptor::to_field(line, "info"), "~");
  EXPECT_EQ(descriptor::to_field(line, "transfer"), "[>] 0/0");
  EXPECT_EQ(descriptor::to_field(line, "status"), "field not found");
}

}  // namespace
}  // namespace zembu_common::model
