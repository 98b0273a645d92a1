// The credentials every gRPC call carries, and the texts of absent service clients.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>
#include <zembu_common/ai/rpc/clients.hpp>

#include "rpc_fixture.hpp"

namespace zembu_common::ai::rpc::test {
namespace {

namespace v1 = zembu_grpc::ai::v1;
using error::GrpcCode;
using error::GrpcStatus;
using zembu::testing::CapturedLog;

/// The status of a call refused before sending.
GrpcStatus unsent(GrpcCode code, std::string message) {
  return {.code = code, .message = std::move(message), .unsent = true};
}

// Each row pairs credentials and starting metadata with the whole outcome: either the exact
// metadata or the refusing status, plus every event logged. A change to wording, masking or order
// in the interceptor therefore has to be made in this table too.
TEST(Interceptor, AddsUsableCredentialsAndRefusesTheCallOtherwise) {
  // The expected events are compared whole, so the text appended to this prefix also fixes the
  // order of the entries and the six asterisks that stand in for the token, even when the token is
  // empty.
  const std::string intercepting = "Intercepting request: Request { metadata: {";
  const std::string token_event = "Could not parse bearer token metadata : failed to parse metadata value";
  const std::string project_event = "Could not parse project id metadata : failed to parse metadata value";
  struct Case {
    std::optional<std::string> token, project;
    Metadata before;
    // The alternative held here selects the check below: a value is compared with the changed
    // metadata, an error with the returned status.
    std::expected<Metadata, GrpcStatus> after;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"tok",
       "p1",
       {},
       Metadata{{"authorization", "Bearer tok"}, {"x-project-id", "p1"}},
       {intercepting + R"("authorization": "Bearer ******", "x-project-id": "p1"} })"}},
      // An empty token still gives the scheme.
      {"",
       std::nullopt,
       {},
       Metadata{{"authorization", "Bearer "}},
       {intercepting + R"("authorization": "Bearer ******"} })"}},
      {std::nullopt,
       "p1",
       {},
       Metadata{{"x-project-id", "p1"}},
       {intercepting + R"("x-project-id": "p1"} })"}},
      // Earlier values of the two keys give way; other keys stay.
      {"tok",
       "p1",
       {{"x-project-id", "old"}, {"trace", "t"}, {"authorization", "old"}},
       Metadata{{"trace", "t"}, {"authorization", "Bearer tok"}, {"x-project-id", "p1"}},
       {intercepting + R"("trace": "t", "authorization": "Bearer ******", "x-project-id": "p1"} })"}},
      // A value that cannot be sent fails the call, names the value and never shows it: a tab or a
      // letter outside ASCII too, which HTTP would carry but the gRPC transport stops on.
      {"t\tk",
       std::nullopt,
       {},
       std::unexpected(unsent(GrpcCode::Unauthenticated, "access token unusable as gRPC metadata")),
       {token_event}},
      {"tok",
       "caf\xc3\xa9",
       {},
       std::unexpected(unsent(GrpcCode::InvalidArgument, "project id unusable as gRPC metadata")),
       {project_event}},
      {"line\nfeed",
       "p1",
       {},
       std::unexpected(unsent(GrpcCode::Unauthenticated, "access token unusable as gRPC metadata")),
       {token_event}},
      {"tok",
       "p\x7f",
       {},
       std::unexpected(unsent(GrpcCode::InvalidArgument, "project id unusable as gRPC metadata")),
       {project_event}},
      {"\x01",
       "\x1b",
       {},
       std::unexpected(
           unsent(GrpcCode::Unauthenticated, "access token and project id unusable as gRPC metadata")),
       {token_event, project_event}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.token) + " " + ::testing::PrintToString(c.project));
    // A capture per row keeps the events of one row out of the next. The JSON form is required
    // because messages() parses each line, and the Debug level lets the low-level events through.
    const CapturedLog log({.json = true, .color = false, .max_level = log::Level::Debug});
    // The interceptor edits the metadata it is given in place, so it gets a copy and the row stays
    // as written.
    Metadata metadata = c.before;
    // An absent token and an empty one are different inputs: std::nullopt leaves this unset and no
    // authorization entry is expected, while "" becomes a Secret and gives "Bearer " with nothing
    // after it.
    std::optional<utils::secret::Secret> token;
    if (c.token) token = utils::secret::Secret::from(*c.token);
    const auto result = AddAuthorizationMetadataInterceptor(token, c.project).call(metadata);
    if (c.after) {
      EXPECT_TRUE(result);
      EXPECT_EQ(metadata, *c.after);
    } else {
      // On refusal only the status is compared; what the metadata holds afterwards is not pinned
      // here.
      EXPECT_EQ(result, std::unexpected(c.after.error()));
    }
    // Equality covers number and order: with both values unusable, the token's event comes before
    // the project's, although the call returns a single status with the token's code.
    EXPECT_EQ(messages(log), c.events);
  }
}

TEST(GrpcClients, EveryServiceHasItsOwnNotSetUpText) {
  // The text is chosen by the service type at compile time. Nothing lists the services
  // automatically, so a new one needs its own row.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {not_set_up_text<v1::AppService>(), "app gRPC client not set up (token required)"},
      {not_set_up_text<v1::JobService>(), "job gRPC client not set up (token required)"},
      {not_set_up_text<v1::NotebookService>(), "notebook gRPC client not set up (token required)"},
      {not_set_up_text<v1::CapabilitiesService>(), "capabilities gRPC client not set up (token required)"},
      {not_set_up_text<v1::RegistryService>(), "registry gRPC client not set up (token required)"},
      {not_set_up_text<v1::MeService>(), "me gRPC client not set up (token required)"},
      {not_set_up_text<v1::DataStoreService>(), "data store gRPC client not set up (token required)"},
      {not_set_up_text<v1::TokenService>(), "token gRPC client not set up (token required)"},
      {not_set_up_text<v1::FrameworkService>(), "framework gRPC client not set up (token required)"},
      {not_set_up_text<v1::ImageService>(), "image gRPC client not set up (token required)"},
      {not_set_up_text<v1::QpuFlavorService>(), "QPU flavor gRPC client not set up (token required)"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace zembu_common::ai::rpc::test
