// Which token the platform client of a command carries, and what it is built on.
#include <gtest/gtest.h>

#include <string>
#include <zembu/client.hpp>
#include <zembu/config/context.hpp>

#include "region.hpp"

namespace zembu {
namespace {

using zembu::testing::token_expiring_in;
using zembu_common::utils::secret::Secret;

class ClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::write_region_config(); }
  // The context store lives for the process: every case starts with no token of any kind, and holds
  // the store as the dispatcher does while the client is built.
  void SetUp() override {
    context_->drop_app_token();
    context_->logout(false);
  }

  config::ContextGuard context_ = config::Context::get();
};

TEST_F(ClientTest, TheRunsTokenWinsAndIsNotChecked) {
  context_->set_access_token(Secret::from(token_expiring_in(-60)));
  context_->set_run_token(Secret::from("one-off"));
  auto client = client::build_dez_client(*context_);
  ASSERT_TRUE(client) << client.error().text();
  EXPECT_EQ(client->access_token, Secret::from("one-off"));
  EXPECT_EQ(client->api_http_url.text(), "https://api.r.invalid/");
  EXPECT_EQ(client->user_agent.text(), "zembu/3.34.0 (linux)");
  EXPECT_EQ(client->project_id, std::nullopt);
  EXPECT_FALSE(client->grpc_channels.grpc_channel);
}

TEST_F(ClientTest, TheStoredAccessTokenIsCheckedForExpiry) {
  struct Case {
    std::int64_t expires_in;
    bool accepted;
  };
  for (const Case& c : {Case{-1, false}, Case{3600, true}}) {
    const std::string token = token_expiring_in(c.expires_in);
    context_->set_access_token(Secret::from(token));
    auto client = client::build_dez_client(*context_);
    ASSERT_EQ(client.has_value(), c.accepted) << c.expires_in;
    if (c.accepted) {
      EXPECT_EQ(client->access_token, Secret::from(token));
    } else {
      EXPECT_EQ(client.error().text(), "expired token");
    }
  }
}

TEST_F(ClientTest, WithoutAnyTokenTheClientIsBuiltUnauthenticated) {
  auto client = client::build_dez_client(*context_);
  ASSERT_TRUE(client) << client.error().text();
  EXPECT_EQ(client->access_token, std::nullopt);
}

}  // namespace
}  // namespace zembu
