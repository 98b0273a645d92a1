// One fake platform per test suite, a clean slate per test, and the small helpers the gRPC tests
// share: URLs, channels to the fake, and the messages of captured log lines.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fake_platform/fake_platform.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/ai/rpc/channel.hpp>
#include <zembu_common/utils/http.hpp>
#include <zembu_testing/log_capture.hpp>

namespace zembu_common::ai::rpc::test {

using fake_platform::FakePlatform;
using fake_platform::Side;
using utils::http::Url;

/// The URL of `text`, which the test expects to parse.
inline Url url(std::string_view text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : Url();
}

/// The messages of the captured events of `target`, in order.
inline std::vector<std::string> messages(const zembu::testing::CapturedLog& log,
                                         std::string_view target = "zembu_common::ai::dez") {
  std::vector<std::string> out;
  for (const std::string& line : log.lines()) {
    const auto event = nlohmann::json::parse(line);
    if (event["target"] == target) out.push_back(event["msg"]);
  }
  return out;
}

class RpcTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // gRPC sends even loopback calls through the proxies of the environment.
    for (const char* name : {"http_proxy", "https_proxy", "grpc_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
      ::unsetenv(name);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    fake_.emplace(FakePlatform::start_for_suite());
    ::setenv("SSL_CERT_FILE", fake_->endpoints().ca_file.c_str(), 1);
  }
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(fake_);
    ASSERT_TRUE(fake_->reset());
  }
  void TearDown() override { EXPECT_EQ(fake_->problems(), ""); }

  /// A channel connected to one gRPC side of the fake platform.
  static std::optional<Channel> connect(Side side = Side::grpc) {
    auto channel = Channel::connect(url(fake_->url(side)));
    EXPECT_TRUE(channel) << channel.error();
    return channel ? std::optional(std::move(*channel)) : std::nullopt;
  }

  /// Scripts the answer of one call of `method`.
  static void script(std::string_view method, const nlohmann::json& answer, int times = 1) {
    auto id = fake_->script(
        {{"kind", "grpc"}, {"match", {{"method", method}}}, {"answer", answer}, {"times", times}});
    ASSERT_TRUE(id) << id.error();
  }

  static inline std::optional<FakePlatform> fake_;
};

}  // namespace zembu_common::ai::rpc::test
