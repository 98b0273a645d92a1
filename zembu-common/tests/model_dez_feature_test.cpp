// Feature switches: read strictly, shown as rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu_common/model/dez_feature.hpp>
#include <zembu_grpc/json/mapping.hpp>

#include "model_testing.hpp"

namespace zembu_common::model::dez_feature {
namespace {

TEST(DEZFeature, ReadStrictly) {
  // The expected text is the switch written back as JSON, or the error message if reading fails.
  struct Case {
    std::string json, read;
  };
  // An unknown key such as "since" is dropped, and an array is read by position. Keys are
  // case-sensitive, so "Name" counts as unknown and name is then missing. A value of the wrong
  // type is reported at its last character: the string "true" ends at column 30.
  const Case cases[] = {
      {R"({"name":"gpu","enabled":true,"since":"2024"})", R"({"name":"gpu","enabled":true})"},
      {R"(["gpu",false])", R"({"name":"gpu","enabled":false})"},
      {R"({"name":"gpu","enabled":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 30"},
      {R"({"name":"gpu","enabled":null})", "invalid type: null, expected a boolean at line 1 column 28"},
      {R"({"name":"gpu"})", "missing field `enabled` at line 1 column 14"},
      {R"({"Name":"gpu","enabled":true})", "missing field `name` at line 1 column 29"},
  };
  for (const Case& c : cases) EXPECT_EQ(testing::read_back<DEZFeature>(c.json), c.read) << c.json;
}

TEST(DEZFeatureView, NameAndSwitch) {
  EXPECT_EQ(descriptor::headers<DEZFeature>(), (std::vector<std::string>{"name", "enabled"}));
  // No column is hidden by default.
  EXPECT_EQ(descriptor::default_headers<DEZFeature>(), descriptor::headers<DEZFeature>());
  const DEZFeature on{"gpu", true};
  EXPECT_EQ(descriptor::to_field(on, "name"), "gpu");
  EXPECT_EQ(descriptor::to_field(on, "enabled"), "true");
  EXPECT_EQ(descriptor::to_field(DEZFeature{"gpu", false}, "enabled"), "false");
  // An unknown key yields this text as the cell rather than an error.
  EXPECT_EQ(descriptor::to_field(on, "status"), "field not found");
}

}  // namespace
}  // namespace zembu_common::model::dez_feature
