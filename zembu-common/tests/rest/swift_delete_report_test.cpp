// The report a Swift store gives in the body of a successful deletion of a large object and its
// segments: read for what it says was left behind, whatever kinds of values its members hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zembu_common/data/http/http_data_api.hpp>

#include "rest_fixture.hpp"

namespace zembu_common::testing {
namespace {

using fake_platform::Side;
using nlohmann::json;
using ::testing::HasSubstr;

class SwiftDeleteReport : public RestTest {
 protected:
  static data::http::HttpDataApi store() {
    auto url = utils::http::Url::parse(fake_->url(Side::http) + "/v1/AUTH_t");
    EXPECT_TRUE(url);
    return data::http::HttpDataApi::new_({*url, utils::secret::Secret::from("tok")}, std::nullopt);
  }
  /// The head of a static large object c/big, then `report` as the answer to its deletion.
  static void large_object_deleted_with(const json& report) {
    script_rest({{"method", "HEAD"}, {"path", "/v1/AUTH_t/c/big"}},
                {{"status", 200},
                 {"headers",
                  {{"etag", "\"0123456789abcdef0123456789abcdef\""},
                   {"content-length", "10"},
                   {"content-type", "application/octet-stream"},
                   {"last-modified", "Wed, 16 Dec 2026 10:00:00 GMT"},
                   {"x-static-large-object", "True"}}}});
    script_rest(
        {{"method", "DELETE"}, {"path", "/v1/AUTH_t/c/big"}},
        {{"status", 200}, {"body", report.dump()}, {"headers", {{"content-type", "application/json"}}}});
  }
};

TEST_F(SwiftDeleteReport, MembersOfAnotherKindReadAsAbsentAndWhatWasLeftIsNamed) {
  struct Case {
    const char* name;
    json report;
    bool deleted;  // whether the deletion reads as whole
  };
  const Case cases[] = {
      {"a whole deletion", {{"Response Status", "200 OK"}, {"Errors", json::array()}}, true},
      {"a status that is a number", {{"Response Status", 200}, {"Errors", json::array()}}, true},
      {"a body that is an object",
       {{"Response Status", "409 Conflict"},
        {"Response Body", {{"a", 1}}},
        {"Errors", json::array({json::array({"c_segments/1", "409"})})}},
       false},
      {"a status that is a list",
       {{"Response Status", json::array({1, 2})},
        {"Errors", json::array({json::array({"c_segments/2", "409"})})}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->reset());
    large_object_deleted_with(c.report);
    const auto deleted = store().delete_object("c", "big", true);
    ASSERT_EQ(deleted.has_value(), c.deleted) << (deleted ? "" : deleted.error().debug());
    if (!c.deleted) {
      EXPECT_THAT(deleted.error().text(), HasSubstr("c/big was not deleted whole"));
      EXPECT_THAT(deleted.error().text(), HasSubstr(c.report["Errors"][0][0].get<std::string>()));
    }
  }
}

}  // namespace
}  // namespace zembu_common::testing
