// Project bodies written for the administration API, and its storage usage read strictly.
#include <gtest/gtest.h>

#include <string>
#include <zembu_common/model/admin.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::model::admin {
namespace {

using zembu_grpc::json::to_json;

TEST(AdminBodies, WrittenWithTheirKeysInOrder) {
  const auto uuid = utils::uuid::Uuid::parse("67E5504410B1426F9247BB680E5FE0C8").value();
  // The id goes out hyphenated and in lower case, never as the bare digits it may have come as.
  EXPECT_EQ(to_json(ProjectSpec{uuid, "pro"}).value(),
            R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","qualification":"pro"})");
  EXPECT_EQ(to_json(AdminTrustUpdate{"t-1"}).value(), R"({"trustId":"t-1"})");
}

TEST(ProjectStorageUsage, ReadStrictly) {
  struct Case {
    std::string json, read;
  };
  const auto shown = [](const std::string& json) {
    auto r = zembu_grpc::json::from_json<ProjectStorageUsage>(json);
    return r ? std::to_string(r->storage_quota) + "/" + std::to_string(r->storage_size) : r.error().text();
  };
  const Case cases[] = {
      {R"({"storageQuota":100,"storageSize":-1,"other":1})", "100/-1"},
      {R"([9223372036854775807,0])", "9223372036854775807/0"},
      {R"({"storageQuota":100})", "missing field `storageSize` at line 1 column 20"},
      {R"({"storageQuota":9223372036854775808,"storageSize":0})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 35"},
      {R"({"storageQuota":1,"storageSize":"2"})",
       "invalid type: string \"2\", expected i64 at line 1 column 35"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.json), c.read) << c.json;
}

}  // namespace
}  // namespace zembu_common::model::admin
