// Every operation of the administration client against the fake platform, one row each
// (admin_cases.hpp): both roads of an operation answer alike, so one outcome serves both.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "admin/admin_cases.hpp"

namespace zembu_common::testing::admin {
namespace {

/// The events of the operations with both roads, as the platform's administrators read them: the
/// success event's start (empty: none), the gRPC failure event's fixed text and the REST event.
struct RoadEvents {
  std::string result;
  std::string failure;
  std::string rest;
};
const std::map<std::string, RoadEvents> kEvents = {
    {"list_partners",
     {"gRPC result for list partners : ", "Error listing partners through gRPC : ",
      "List partners using REST API"}},
    {"create_partner",
     {"gRPC result for create partner : ", "Error creating partner through gRPC : ",
      "Create partner using REST API"}},
    {"get_partner",
     {"gRPC result for get partner : ", "Error getting partner through gRPC : ",
      "Get partner using REST API"}},
    {"update_partner", {"", "Error updating partner through gRPC : ", "Update partner using REST API"}},
    {"delete_partner", {"", "Error deleting partner through gRPC : ", "Delete partner using REST API"}},
    {"list_images of every partner",
     {"gRPC result for list images : ", "Error listing images through gRPC : ",
      "List images using REST API"}},
    {"list_images of one partner",
     {"gRPC result for list images : ", "Error listing images through gRPC : ",
      "List images using REST API"}},
    {"create_image",
     {"gRPC result for create image : ", "Error creating image through gRPC : ",
      "Create image using REST API"}},
    {"get_image",
     {"gRPC result for get image : ", "Error getting image through gRPC : ", "Get image using REST API"}},
    {"update_image", {"", "Error updating image through gRPC : ", "Update image using REST API"}},
    {"delete_image", {"", "Error deleting image through gRPC : ", "Delete image using REST API"}},
    {"list_image_versions",
     {"gRPC result for list image versions : ", "Error listing image versions through gRPC : ",
      "List image versions using REST API"}},
    {"create_image_version",
     {"gRPC result for create image version : ", "Error creating image version through gRPC : ",
      "Create image version using REST API"}},
    {"mirror_image_version",
     {"", "Error mirroring image version through gRPC : ", "Mirror image version using REST API"}},
    {"get_image_version",
     {"gRPC result for get image version : ", "Error getting image version through gRPC : ",
      "Get image version using REST API"}},
    {"update_image_version",
     {"", "Error updating image version through gRPC : ", "Update image version using REST API"}},
    {"update_image_version_mirror_status_by_uuid",
     {"", "Error updating image version mirror status through gRPC : ",
      "Update image version mirror status using REST API"}},
    {"delete_image_version",
     {"", "Error deleting image version through gRPC : ", "Delete image version using REST API"}},
    {"list_frameworks",
     {"gRPC result for list frameworks : ", "Error listing frameworks through gRPC : ",
      "List frameworks using REST API"}},
    {"get_framework",
     {"gRPC result for get framework : ", "Error getting framework through gRPC : ",
      "Get framework using REST API"}},
    {"create_framework",
     {"gRPC result for create framework : ", "Error creating framework through gRPC : ",
      "Create framework using REST API"}},
    {"update_framework", {"", "Error updating framework through gRPC : ", "Update framework using REST API"}},
    {"delete_framework", {"", "Error deleting framework through gRPC : ", "Delete framework using REST API"}},
    {"list_editors",
     {"gRPC result for list editors : ", "Error listing editors through gRPC : ",
      "List editors using REST API"}},
    {"get_editor",
     {"gRPC result for get editor : ", "Error getting editor through gRPC : ", "Get editor using REST API"}},
    {"create_editor",
     {"gRPC result for create editor : ", "Error creating editor through gRPC : ",
      "Create editor using REST API"}},
    {"update_editor", {"", "Error updating editor through gRPC : ", "Update editor using REST API"}},
    {"delete_editor", {"", "Error deleting editor through gRPC : ", "Delete editor using REST API"}},
    {"list_qpu_flavors",
     {"gRPC result for list QPU flavors : ", "Error listing QPU flavors through gRPC : ",
      "List QPU flavors using REST API"}},
    {"get_qpu_flavor",
     {"gRPC result for get QPU flavor : ", "Error getting QPU flavor through gRPC : ",
      "Get QPU flavor using REST API"}},
    {"create_qpu_flavor",
     {"gRPC result for create QPU flavor : ", "Error creating QPU flavor through gRPC : ",
      "Create QPU flavor using REST API"}},
    {"update_qpu_flavor",
     {"", "Error updating QPU flavor through gRPC : ", "Update QPU flavor using REST API"}},
    {"delete_qpu_flavor",
     {"", "Error deleting QPU flavor through gRPC : ", "Delete QPU flavor using REST API"}},
};

std::vector<AdminCase> cases() {
  std::vector<AdminCase> all;
  for (auto part :
       {rest_cases, partner_and_image_cases, framework_and_editor_cases, filesystem_and_qpu_cases})
    std::ranges::move(part(), std::back_inserter(all));
  return all;
}

class AdminOperationsTest : public AdminTest {
 protected:
  /// The gRPC road: one call with the row's request and the administrator's token, never a project.
  static void expect_grpc_road(const AdminCase& k) {
    ASSERT_TRUE(fake_->reset());
    script_grpc(k.grpc_method, {{"message", k.grpc_answer}});
    const CapturedLog log = debug_log();
    EXPECT_EQ(k.call(admin()), k.outcome);
    // Only an operation with a result and both roads logs its reply; gRPC-only ones log nothing.
    const auto logged = events(log);
    const std::string result = k.road == Road::both ? kEvents.at(k.name).result : "";
    ASSERT_EQ(logged.size(), result.empty() ? 0u : 1u);
    if (!result.empty()) {
      EXPECT_TRUE(logged[0].starts_with(result)) << logged[0];
    }
    const json grpc = requests("grpc");
    ASSERT_EQ(grpc.size(), 1u);
    EXPECT_EQ(grpc[0]["request"], k.grpc_request);
    EXPECT_EQ(grpc[0]["metadata"]["authorization"], std::string("Bearer ") + kToken);
    EXPECT_FALSE(grpc[0]["metadata"].contains("x-project-id"));
    EXPECT_TRUE(requests("rest").empty());
    EXPECT_EQ(fake_->problems(), "");
  }

  /// The REST road, after a gRPC call the platform did not carry out when the row has one: exactly
  /// the row's request, with the token and a request id, and neither a user agent nor a project.
  static void expect_rest_road(const AdminCase& k) {
    ASSERT_TRUE(fake_->reset());
    if (k.road == Road::both) script_grpc_status(k.grpc_method, "UNIMPLEMENTED");
    script_rest(k.method, k.target, k.answer.is_null() ? json{{"status", 204}} : json{{"json", k.answer}});
    const CapturedLog log = debug_log();
    EXPECT_EQ(k.call(admin()), k.outcome);
    EXPECT_EQ(requests("grpc").size(), k.road == Road::both ? 1u : 0u);
    const auto logged = events(log);
    if (k.road == Road::rest) {
      EXPECT_TRUE(logged.empty());
    } else {
      const RoadEvents& expected = kEvents.at(k.name);
      ASSERT_EQ(logged.size(), 2u);
      EXPECT_TRUE(logged[0].starts_with(expected.failure + "Grpc error: status: Unimplemented")) << logged[0];
      EXPECT_EQ(logged[1], expected.rest);
    }
    const json rest = requests("rest");
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0]["query_pairs"], json(k.query));
    EXPECT_EQ(rest[0]["json"], k.body);
    const json& headers = rest[0]["headers"];
    EXPECT_EQ(headers["authorization"], std::string("Bearer ") + kToken);
    EXPECT_TRUE(headers.contains("x-request-id"));
    EXPECT_FALSE(headers.contains("user-agent")) << headers.dump();
    EXPECT_EQ(headers.contains("x-project-id"), k.headers.contains("x-project-id")) << headers.dump();
    EXPECT_EQ(headers.contains("content-type"), !k.body.is_null()) << headers.dump();
    for (const auto& [name, value] : k.headers.items()) EXPECT_EQ(headers[name], value) << name;
    EXPECT_EQ(fake_->problems(), "");
  }
};

TEST_F(AdminOperationsTest, EveryOperationOnItsRoads) {
  for (const AdminCase& k : cases()) {
    SCOPED_TRACE(k.name);
    if (k.road != Road::rest) expect_grpc_road(k);
    if (k.road != Road::grpc) expect_rest_road(k);
  }
}

// The state travels in a body written by hand: a text that is not UTF-8 would make it invalid JSON.
TEST_F(AdminOperationsTest, AProgressStateThatIsNotUtf8IsNeverSent) {
  EXPECT_EQ(outcome(api::patch_datasync_progress_status(admin(), kSync, kVolume, "DO\xffNE")),
            "error: request error: failed to encode JSON: state: invalid string value: data is not UTF-8 "
            "encoded");
  EXPECT_TRUE(fake_->requests()->empty());
}

/// Each row with a REST road, answered with a page of HTML: the operations that read the answer give
/// the body back in their error, the others succeed.
TEST_F(AdminOperationsTest, UndecodableAnswers) {
  for (const AdminCase& k : cases()) {
    if (k.road == Road::grpc) continue;
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(fake_->reset());
    if (k.road == Road::both) script_grpc_status(k.grpc_method, "UNIMPLEMENTED");
    script_rest(k.method, k.target,
                {{"body", "<html>bad gateway</html>"}, {"headers", {{"content-type", "text/html"}}}});
    EXPECT_EQ(k.call(admin()), k.answer.is_null() ? "done" : "undecodable: <html>bad gateway</html>");
    EXPECT_EQ(fake_->problems(), "");
  }
}

}  // namespace
}  // namespace zembu_common::testing::admin
