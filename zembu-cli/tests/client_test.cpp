// Which token the platform client of a command carries, and what it is built on.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <zembu/client.hpp>
#include <zembu/config/context.hpp>

#include "home.hpp"

namespace zembu {
namespace {

// One region without a gRPC endpoint: nothing here connects anywhere.
const char* const kConfigFile = R"({
  "current_config_name": "R",
  "configs": {
    "R": {"cli_url": "https://cli.r.invalid", "api_http_url": "https://api.r.invalid/",
          "api_ws_url": "wss://ws.r.invalid/", "shared_registry": "registry.r.invalid",
          "oauth2": {"client_id": "c", "client_secret": "s", "scope": "openid",
                     "auth_url": "https://a.invalid/auth", "token_url": "https://a.invalid/token",
                     "redirect_url": "http://127.0.0.1:8080/cb", "redirect_port": 8080}}
  }
})";

/// base64url without padding.
std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) out += kAlphabet[(buffer >> (bits -= 6)) & 63];
  }
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 63];
  return out;
}

/// An access token whose claims expire `seconds` from now.
std::string token_expiring_in(std::int64_t seconds) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return base64url(R"({"alg":"none"})") + "." +
         base64url(R"({"project":"p","exp":)" + std::to_string(now + seconds) + "}") + ".sig";
}

class ClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { std::ofstream(testing::zembu_file("config.json")) << kConfigFile; }
  // The context store lives for the process: every case starts with no token of any kind.
  void SetUp() override {
    auto context = config::Context::get();
    context->drop_app_token();
    context->logout(false);
  }
};

TEST_F(ClientTest, TheRunsTokenWinsAndIsNotChecked) {
  {
    auto context = config::Context::get();
    context->set_access_token(token_expiring_in(-60));
    context->set_run_token("one-off");
  }
  auto client = client::build_dez_client();
  ASSERT_TRUE(client) << client.error().text();
  EXPECT_EQ(client->access_token, "one-off");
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
    config::Context::get()->set_access_token(token);
    auto client = client::build_dez_client();
    ASSERT_EQ(client.has_value(), c.accepted) << c.expires_in;
    if (c.accepted) {
      EXPECT_EQ(client->access_token, token);
    } else {
      EXPECT_EQ(client.error().text(), "expired token");
    }
  }
}

TEST_F(ClientTest, WithoutAnyTokenTheClientIsBuiltUnauthenticated) {
  auto client = client::build_dez_client();
  ASSERT_TRUE(client) << client.error().text();
  EXPECT_EQ(client->access_token, std::nullopt);
}

}  // namespace
}  // namespace zembu
