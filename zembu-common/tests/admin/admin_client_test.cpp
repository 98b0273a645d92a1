// The administration client's core against the fake platform: which road an operation takes and
// what reaches the caller when a road fails, its tokens, its base URL, and the path segments made
// of caller texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu_common/ai/dez_admin_image.hpp>
#include <zembu_common/ai/dez_admin_partner.hpp>
#include <zembu_common/ai/dez_admin_project.hpp>

#include "admin/admin_fixture.hpp"

namespace zembu_common::testing {
namespace {

namespace api = ai::dez;
using nlohmann::json;
using Events = std::vector<std::string>;

// Both names are full gRPC method paths, the key under which an answer is scripted. The two
// methods differ in what a failure leads to: a failed read goes on to REST, while a creation does
// so only for codes that rule out its having happened.
constexpr const char* kGetPartner = "/ai.v1Admin.PartnerService/PartnerGet";
constexpr const char* kCreatePartner = "/ai.v1Admin.PartnerService/PartnerCreate";

// Flattens a result into one text, so a table row can hold a success and a failure in the same
// field: a partner whose id is "r" becomes "id r", and a failure becomes a text starting with
// "error: ".
std::string partner(const std::expected<zembu_grpc::ai::v1::Partner, ai::error::Error>& result) {
  return outcome(result, [](const auto& p) { return "id " + p.id; });
}

/// The events with the gRPC status's own text cut after its code.
Events shortened(Events events) {
  // The search for the comma starts at the marker, so commas earlier in the event do not count:
  // "Error getting partner through gRPC : Grpc error: status: NotFound, message: ..." ends after
  // "NotFound". With no comma after the marker, find gives npos and substr keeps the whole text.
  // Events without the marker, such as a logged result with its many commas, pass through
  // untouched.
  for (std::string& e : events)
    if (auto at = e.find("through gRPC : "); at != std::string::npos) e = e.substr(0, e.find(',', at));
  return events;
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own, with admin()
// and kToken inherited.
class AdminClientTest : public AdminTest {};

// Each row scripts at most one answer per road, reads partner "a" once, and compares both the
// flattened outcome and the complete list of events in order, so an extra or missing event fails
// the row too.
TEST_F(AdminClientTest, RoadsOfAnOperation) {
  struct Case {
    const char* what;
    Setup setup;
    json grpc;  // the gRPC answer scripted, null for none
    json rest;  // the REST answer scripted, null for none
    std::string outcome;
    Events events;
  };
  // Shared by the row without a channel and the row without a token, since either lack leaves the
  // client with no partner gRPC client. The text lacks the marker "through gRPC : ", so
  // shortened() leaves it whole.
  const std::string missing =
      "Error getting partner gRPC admin client : partner gRPC admin client not set up (token required)";
  // The rows show that a gRPC failure is only logged: once REST has been tried, its result or its
  // error is what the caller gets. In the last row the relative path "/partner/a" meets no base
  // URL, so the failure comes from building the URL and not from an answer.
  const Case cases[] = {
      {"gRPC answers: no REST",
       {},
       {{"message", {{"id", "g"}}}},
       nullptr,
       "id g",
       {R"(gRPC result for get partner : Partner { uuid: "", created_at: "", updated_at: "", project_uuid: "", id: "g", name: "", description: "", contract: None })"}},
      {"gRPC fails, REST answers",
       {},
       {{"status", {{"code", "NOT_FOUND"}, {"message", "scripted"}}}},
       {{"json", {{"id", "r"}}}},
       "id r",
       {"Error getting partner through gRPC : Grpc error: status: NotFound", "Get partner using REST API"}},
      {"both fail: the REST error",
       {},
       {{"status", {{"code", "NOT_FOUND"}, {"message", "scripted"}}}},
       {{"status", 404}, {"json", {{"message", "unknown id"}}}},
       "error: request error: 404: unknown id",
       {"Error getting partner through gRPC : Grpc error: status: NotFound", "Get partner using REST API"}},
      {"no administration channel",
       {.grpc = false},
       nullptr,
       {{"json", {{"id", "r"}}}},
       "id r",
       {missing, "Get partner using REST API"}},
      {"no token: nothing sent",
       {.token = std::nullopt},
       nullptr,
       nullptr,
       "error: not authenticated",
       {missing, "Get partner using REST API"}},
      {"no administration URL: nothing sent",
       {.rest = false},
       {{"status", {{"code", "UNAVAILABLE"}}}},
       nullptr,
       "error: request error: invalid URL \"/partner/a\": relative URL without a base",
       {"Error getting partner through gRPC : Grpc error: status: Unavailable",
        "Get partner using REST API"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The fake outlives a row, so its scripts and recorded requests have to be cleared before the
    // next one.
    ASSERT_TRUE(fake_->reset());
    if (!k.grpc.is_null()) script_grpc(kGetPartner, k.grpc);
    // The double slash is expected: the base URL ends in "/" when it has no path, and the
    // operation appends "/partner/a" to it.
    if (!k.rest.is_null()) script_rest("GET", "//partner/a", k.rest);
    // The capture has to exist before the call, or the events of the call would be missed.
    const CapturedLog log = debug_log();
    EXPECT_EQ(partner(api::get_partner(admin(k.setup), "a")), k.outcome);
    EXPECT_EQ(shortened(events(log)), k.events);
    EXPECT_EQ(fake_->problems(), "");
  }
}

// The administration client's creates follow the user client's rule (the frame's tests hold every
// code): REST where the platform refused the call, the gRPC error where it may have acted.
TEST_F(AdminClientTest, ACreationGoesToRestOnlyWhenThePlatformCertainlyDidNotAct) {
  // A creation repeated over REST after the platform already carried it out could make a second
  // object, so the gRPC code decides whether a second attempt is made.
  struct Case {
    const char* code;
    std::string outcome;
    // Serves twice: it decides whether a REST answer is scripted, and it is the number of REST
    // requests expected afterwards.
    std::size_t rest_requests;
  };
  // UNIMPLEMENTED and NOT_FOUND are refusals, so REST may try and answers "id r". A deadline can
  // pass while the server is still working or after it has finished, so that row ends with the
  // gRPC error and the advice to list first.
  const Case cases[] = {
      {"UNIMPLEMENTED", "id r", 1},
      {"NOT_FOUND", "id r", 1},
      {"DEADLINE_EXCEEDED",
       "error: Grpc error: status: DeadlineExceeded, message: \"scripted\"; the object may have been "
       "created: "
       "list before trying again",
       0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    ASSERT_TRUE(fake_->reset());
    script_grpc_status(kCreatePartner, k.code);
    if (k.rest_requests) script_rest("POST", "//partner", {{"json", {{"id", "r"}}}});
    const std::string got = partner(api::create_partner(admin(), {.id = "r"}));
    // Only the start is compared, over the length of the expected text, so whatever follows "list
    // before trying again" is left open. An answer shorter than expected still fails, because
    // substr then returns all of it.
    EXPECT_EQ(got.substr(0, k.outcome.size()), k.outcome) << got;
    EXPECT_EQ(requests("rest").size(), k.rest_requests);
    EXPECT_EQ(fake_->problems(), "");
  }
}

// Uses NOT_FOUND on purpose: the same code sends a partner read or creation to REST, whereas here
// it ends the call. No event is logged either, so the returned error is the caller's only sign of
// the failure.
TEST_F(AdminClientTest, FilesystemsNeverFallBack) {
  script_grpc_status("/ai.v1Admin.FilesystemService/Cordon", "NOT_FOUND");
  const CapturedLog log = debug_log();
  const std::string got = outcome(api::cordon_filesystem(admin(), "fs"));
  EXPECT_TRUE(got.starts_with("error: Grpc error: status: NotFound")) << got;
  EXPECT_TRUE(requests("rest").empty());
  EXPECT_TRUE(events(log).empty());
  // Two different lacks give two different errors. Without a channel the set of gRPC clients
  // exists but its filesystem client does not; below, the whole set is removed from the client.
  EXPECT_EQ(outcome(api::list_filesystems(admin({.grpc = false})), [](auto&) { return "listed"; }),
            "error: filesystem gRPC admin client not set up (token required)");
  api::DezAdminClient bare = admin();
  bare.grpc_admin_clients.reset();
  EXPECT_EQ(outcome(api::uncordon_filesystem(bare, "fs")),
            "error: gRPC admin clients have not been initialized");
}

// A channel that is not ready fails every filesystem call alike, the first after an outage too:
// code Unknown with the channel's reason.
TEST_F(AdminClientTest, FilesystemsOnAChannelThatIsNotReady) {
  // A second platform is started because this test has to stop a server, and the fixture's own is
  // shared. The optional lets the test end the server's life at a chosen moment, before the scope
  // closes.
  auto started = fake_platform::FakePlatform::start();
  ASSERT_TRUE(started) << started.error();
  std::optional<fake_platform::FakePlatform> other(std::move(*started));
  const std::string http = fake_->url(fake_platform::Side::http);
  // Built by hand because admin() would put the channel on the fixture's fake. Only the last
  // argument, the administration channel, points at the other platform; the HTTP and WebSocket
  // URLs stay on the one that keeps running.
  ai::dez::DezClient user = ai::dez::DezClient::make(
      *utils::http::Url::parse(http), *utils::http::Url::parse(fake_->url(fake_platform::Side::ws)),
      *utils::http::Url::parse(http), utils::http::UserAgent("zembu", "3.34.0"), "p1", std::nullopt,
      *utils::http::Url::parse(other->url(fake_platform::Side::grpc)));
  // The token has to be set before the administration client is made from the user client: without
  // one the filesystem client is not set up, and the calls would fail with that error instead of a
  // channel error.
  user.set_access_token(utils::secret::Secret::from(kToken));
  const api::DezAdminClient client = api::DezAdminClient::new_from_dez_client(user);
  other.reset();  // the server goes away
  // The first call is the one that meets the outage, the second comes after a failure is already
  // known. Both have to give the same code and the same start of the message.
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    auto cordoned = api::cordon_filesystem(client, "fs");
    ASSERT_FALSE(cordoned);
    // The error kind is a variant, and get_if gives null when it holds another alternative, so the
    // pointer is asserted before its status is read.
    const auto* grpc = std::get_if<ai::error::Error::Grpc>(&cordoned.error().kind);
    ASSERT_TRUE(grpc) << cordoned.error().debug();
    EXPECT_EQ(grpc->status.code, ai::error::GrpcCode::Unknown);
    // Only the prefix is fixed; the reason after it comes from the channel and may vary.
    EXPECT_TRUE(grpc->status.message.starts_with("Service was not ready: ")) << grpc->status.message;
  }
}

// The client starts with kToken and is given "second" before any call, so a road that kept its
// starting token would show in the recorded headers.
TEST_F(AdminClientTest, AuthenticateChangesBothRoadsToken) {
  api::DezAdminClient client = admin();
  client.authenticate(utils::secret::Secret::from("second"));
  // Two answers for one method are used in the order scripted: the first call gets "g" over gRPC,
  // the second gets UNIMPLEMENTED and goes on to REST for "r". One client thus shows its token on
  // both roads.
  script_grpc(kGetPartner, {{"message", {{"id", "g"}}}});
  script_grpc_status(kGetPartner, "UNIMPLEMENTED");
  script_rest("GET", "//partner/a", {{"json", {{"id", "r"}}}});
  const CapturedLog log = debug_log();
  EXPECT_EQ(partner(api::get_partner(client, "a")), "id g");
  EXPECT_EQ(partner(api::get_partner(client, "a")), "id r");
  EXPECT_EQ(requests("grpc")[0]["metadata"]["authorization"], "Bearer second");
  // The refused call is recorded as well, which is why there are two gRPC requests but one REST
  // request.
  EXPECT_EQ(requests("grpc")[1]["metadata"]["authorization"], "Bearer second");
  EXPECT_EQ(requests("rest")[0]["headers"]["authorization"], "Bearer second");
  // Neither token reaches the log.
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("second"), std::string::npos) << line;
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
  }
}

// The operation's path is appended to the base as it stands: "/api/v2" gives "/api/v2/partner/a",
// while a base without a path is normalised to end in "/" and gives "//partner/a".
TEST_F(AdminClientTest, BaseUrlsWithAndWithoutAPath) {
  script_rest("GET", "/api/v2/partner/a", {{"json", {{"id", "r"}}}});
  EXPECT_EQ(partner(api::get_partner(admin({.grpc = false, .base_path = "/api/v2"}), "a")), "id r");
  script_rest("GET", "//partner/a", {{"json", {{"id", "r"}}}});
  EXPECT_EQ(partner(api::get_partner(admin({.grpc = false}), "a")), "id r");
  EXPECT_EQ(admin().base_url, fake_->url(fake_platform::Side::http) + "/");
  const json rest = requests("rest");
  // Asserted, not just expected, because the next line indexes both requests.
  ASSERT_EQ(rest.size(), 2u);
  // The request id is made anew for each request, so two calls never share one here.
  EXPECT_NE(rest[0]["headers"]["x-request-id"], rest[1]["headers"]["x-request-id"]);
}

TEST_F(AdminClientTest, CallerTextsAreOneSegmentEach) {
  // Encoded, a text cannot add a query, a fragment or a segment.
  script_rest("DELETE", "//project/abc%3Fhard=true", {{"status", 204}});
  EXPECT_EQ(outcome(api::project_delete(admin(), "abc?hard=true", false)), "done");
  // The text's "?hard=true" must stay in the path as "%3Fhard=true". If it were read as a query, a
  // caller's text could switch on an option that the false argument left off.
  EXPECT_EQ(requests("rest")[0]["query"], "");
  // The channel is left out so that this operation, which has both roads, goes straight to REST.
  // "a/b" becomes "a%2Fb" and "c#d" becomes "c%23d", one segment each.
  script_rest("GET", "//admin/images/partner/a%2Fb/image/c%23d", {{"json", {{"id", "i"}}}});
  EXPECT_EQ(outcome(api::get_image(admin({.grpc = false}), "a/b", "c#d"), [](auto& i) { return i.id; }), "i");
  // A text naming another resource is refused before either road.
  for (const char* refused : {"", ".", ".."}) {
    // Encoding cannot help with these texts: dots are not escaped, and URL resolution removes dot
    // segments. An image named ".." would turn ".../partner/p/image/.." into ".../partner/p/", and
    // an empty one would leave the path of the collection.
    SCOPED_TRACE(refused);
    const std::string got = outcome(api::delete_image(admin(), "p", refused));
    EXPECT_TRUE(got.starts_with("error: Invalid path segment")) << got;
    EXPECT_TRUE(outcome(api::project_get(admin(), refused), [](auto&) {
                  return "read";
                }).starts_with("error: Invalid path segment"));
  }
  // delete_image has a gRPC road and the channel is present, so zero gRPC requests shows that the
  // check comes before the first road. The two REST requests are the project deletion and the
  // image read above.
  EXPECT_EQ(requests("grpc").size(), 0u);
  EXPECT_EQ(requests("rest").size(), 2u);
}

// The same status means different things to different operations: a 404 on a project read is a
// successful "absent", while a 404 on its quota is an error carrying the platform's message.
TEST_F(AdminClientTest, RestOnlyAnswersTheirOwnWay) {
  script_rest("GET", "//project/gone", {{"status", 404}, {"json", {{"message", "no such project"}}}});
  EXPECT_EQ(outcome(api::project_get(admin(), "gone"), [](auto& p) { return p ? "present" : "absent"; }),
            "absent");
  script_rest("GET", "//project/p1/quota", {{"status", 404}, {"json", {{"message", "no quota"}}}});
  EXPECT_EQ(outcome(api::project_get_quota(admin(), "p1"), [](auto&) { return "quota"; }),
            "error: request error: 404: no quota");
  // This answer is valid JSON with status 200 content, yet it does not fit the type the operation
  // reads, so it is reported as undecodable and not filled in with defaults.
  script_rest("GET", "//project/p1/storage", {{"json", {{"storageQuota", 1.5}, {"storageSize", 1}}}});
  EXPECT_TRUE(outcome(api::project_get_storage_usage(admin(), "p1"), [](auto&) {
                return "read";
              }).starts_with("undecodable: "));
  // A data-sync progress whose state has no name cannot be written: nothing is sent.
  zembu_grpc::ai::v1::DataSyncProgress odd;
  // The cast makes an enum value outside the named ones. REST writes the state by name, so
  // encoding fails with "Invalid variant 12" before a request exists.
  odd.state = static_cast<decltype(odd.state)>(12);
  EXPECT_EQ(outcome(api::patch_datasync_progress(admin(), api::Uuid::new_v4(), api::Uuid::new_v4(), odd)),
            "error: request error: Invalid variant 12");
  // Three requests come from the project, quota and storage reads above; the refused patch adds
  // none.
  EXPECT_TRUE(requests("rest").size() == 3u);
}

// gRPC carries an enum as its number, so 9 reaches the platform unchanged. UNIMPLEMENTED then
// sends the update to REST, where the state needs a name: encoding fails, no request leaves, and
// the caller sees that REST error in place of the gRPC one.
TEST_F(AdminClientTest, AMirrorStateWithoutANameGoesOutOverGrpcOnly) {
  zembu_grpc::ai::v1_admin::AdminUpdateImageMirrorStatus status;
  status.mirror_status.emplace().state =
      static_cast<zembu_grpc::ai::v1::image_mirror_state::ImageMirrorState>(9);
  script_grpc_status("/ai.v1Admin.AdminImageService/AdminImageVersionUpdateMirrorStatus", "UNIMPLEMENTED");
  EXPECT_EQ(outcome(api::update_image_version_mirror_status_by_uuid(admin(), "u1", status)),
            "error: request error: Invalid variant 9");
  EXPECT_EQ(requests("grpc")[0]["request"]["status_update"]["mirror_status"]["state"], 9);
  EXPECT_TRUE(requests("rest").empty());
}

}  // namespace
}  // namespace zembu_common::testing
