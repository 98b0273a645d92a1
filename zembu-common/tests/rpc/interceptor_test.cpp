// The credentials every gRPC call carries, and the texts of absent service clients.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>
#include <zembu_common/ai/rpc/clients.hpp>

#include "rpc_fixture.hpp"

namespace zembu_common::ai::rpc::test {
namespace {

using error::GrpcCode;
using error::GrpcStatus;
using zembu_common::testing::CapturedLog;

TEST(MetadataValue, AcceptsTabVisibleAsciiAndHighBytesOnly) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},         {"\t", true},       {" ~", true},    {"caf\xc3\xa9", true},
      {"\x80\xff", true}, {{"\0", 1}, false}, {"\x08", false}, {"a\nb", false},
      {"\r", false},      {"\x1f", false},    {"\x7f", false},
  };
  for (const auto& [value, valid] : cases)
    EXPECT_EQ(is_valid_metadata_value(value), valid) << ::testing::PrintToString(value);
}

TEST(Interceptor, AddsUsableCredentialsAndRefusesTheCallOtherwise) {
  const std::string intercepting = "Intercepting request: Request { metadata: {";
  const std::string token_event = "Could not parse bearer token metadata : failed to parse metadata value";
  const std::string project_event = "Could not parse project id metadata : failed to parse metadata value";
  struct Case {
    std::optional<std::string> token, project;
    Metadata before;
    std::expected<Metadata, GrpcStatus> after;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"tok",
       "p1",
       {},
       Metadata{{"authorization", "Bearer tok"}, {"x-project-id", "p1"}},
       {intercepting + R"("authorization": "Bearer ******", "x-project-id": "p1"} })"}},
      // A tab and UTF-8 letters are sent unchanged; an empty token still gives the scheme.
      {"t\t\xc3\xb6k",
       std::nullopt,
       {},
       Metadata{{"authorization", "Bearer t\t\xc3\xb6k"}},
       {intercepting + R"("authorization": "Bearer ******"} })"}},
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
      // A value that cannot be sent fails the call, names the value and never shows it.
      {"line\nfeed",
       "p1",
       {},
       std::unexpected(GrpcStatus{GrpcCode::Unauthenticated, "access token unusable as gRPC metadata"}),
       {token_event}},
      {"tok",
       "p\x7f",
       {},
       std::unexpected(GrpcStatus{GrpcCode::InvalidArgument, "project id unusable as gRPC metadata"}),
       {project_event}},
      {"\x01",
       "\x1b",
       {},
       std::unexpected(
           GrpcStatus{GrpcCode::Unauthenticated, "access token and project id unusable as gRPC metadata"}),
       {token_event, project_event}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.token) + " " + ::testing::PrintToString(c.project));
    const CapturedLog log({.json = true, .color = false, .max_level = log::Level::Debug});
    Metadata metadata = c.before;
    const auto result = AddAuthorizationMetadataInterceptor(c.token, c.project).call(metadata);
    if (c.after) {
      EXPECT_TRUE(result);
      EXPECT_EQ(metadata, *c.after);
    } else {
      EXPECT_EQ(result, std::unexpected(c.after.error()));
      EXPECT_TRUE(was_not_sent(c.after.error()));
    }
    EXPECT_EQ(messages(log), c.events);
  }
}

TEST(GrpcClients, EveryMemberHasItsOwnNotSetUpText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {not_set_up_text<&GrpcClients::app>(), "app gRPC client not set up (token required)"},
      {not_set_up_text<&GrpcClients::job>(), "job gRPC client not set up (token required)"},
      {not_set_up_text<&GrpcClients::notebook>(), "notebook gRPC client not set up (token required)"},
      {not_set_up_text<&GrpcClients::capabilities>(), "capabilities gRPC client not set up (token required)"},
      {not_set_up_text<&GrpcClients::registry>(), "registry gRPC client not set up (token required)"},
      {not_set_up_text<&GrpcClients::me>(), "me gRPC client not set up (token required)"},
      {not_set_up_text<&GrpcClients::data_store>(), "data store gRPC client not set up (token required)"},
      {not_set_up_text<&GrpcClients::token>(), "token gRPC client not set up (token required)"},
      {not_set_up_text<&GrpcClients::framework>(), "framework gRPC client not set up (token required)"},
      {not_set_up_text<&GrpcClients::image>(), "image gRPC client not set up (token required)"},
      {not_set_up_text<&GrpcClients::qpu>(), "QPU flavor gRPC client not set up (token required)"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace zembu_common::ai::rpc::test
