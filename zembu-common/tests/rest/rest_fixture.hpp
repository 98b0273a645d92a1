// Shared by the REST tests: one fake platform per test process, trusted through SSL_CERT_FILE,
// reached without proxies, and checked at the end of every test for unused or unexpected traffic.
#pragma once

#include <gtest/gtest.h>

#include <fake_platform/fake_platform.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include <zembu_common/ai/dez.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_common::testing {

using zembu::testing::ScopedEnv;

class RestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fake_.emplace(fake_platform::FakePlatform::start_for_suite());
    ca_.emplace("SSL_CERT_FILE", fake_->endpoints().ca_file);
  }
  static void TearDownTestSuite() {
    ca_.reset();
    fake_.reset();
  }
  void SetUp() override { ASSERT_TRUE(fake_->reset()); }
  void TearDown() override { EXPECT_EQ(fake_->problems(), ""); }

  /// A client on the fake's REST side `side`, with `token` and `project` when given.
  static ai::dez::DezClient client(std::optional<std::string> token = "tok-123",
                                   std::optional<std::string> project = "proj-1",
                                   fake_platform::Side side = fake_platform::Side::https) {
    auto base = utils::http::Url::parse(fake_->url(side));
    auto ws = utils::http::Url::parse(fake_->url(fake_platform::Side::wss));
    auto made = ai::dez::DezClient::make(*base, *ws, std::nullopt, utils::http::UserAgent("zembu", "1.2.3"),
                                         std::move(project), std::nullopt, std::nullopt);
    if (token) made.access_token = utils::secret::Secret::from(std::move(*token));
    return made;
  }

  /// Scripts one REST answer, failing the test when the fake refuses the script.
  static void script_rest(const nlohmann::json& match, const nlohmann::json& answer) {
    auto id = fake_->script({{"kind", "rest"}, {"match", match}, {"answer", answer}});
    ASSERT_TRUE(id) << id.error();
  }

  /// The REST records the fake kept, oldest first.
  static std::vector<nlohmann::json> rest_records() {
    auto records = fake_->requests("rest");
    EXPECT_TRUE(records) << records.error();
    return records ? records->get<std::vector<nlohmann::json>>() : std::vector<nlohmann::json>{};
  }

  static inline std::optional<fake_platform::FakePlatform> fake_;

 private:
  // The fake's CA for every TLS connection; no proxy between the client and 127.0.0.1.
  static inline std::optional<ScopedEnv> ca_;
  static inline ScopedEnv no_proxy_{"no_proxy", "*"};
  static inline ScopedEnv no_proxy_upper_{"NO_PROXY", "*"};
};

}  // namespace zembu_common::testing
