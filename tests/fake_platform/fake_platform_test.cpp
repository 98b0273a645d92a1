/*
 * Plays a client against a running fake platform: libcurl sends plain GETs, while the FakePlatform
 * handle adds the scripts and reads back requests and problems. The fixture's tests share one
 * server process, started at suite set-up, and SetUp resets it before each test, so expected texts
 * can speak of script 1 and request 1. The lifetime test starts a server of its own because it has
 * to destroy it.
 */
#include <curl/curl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fake_platform/fake_platform.hpp>
#include <memory>
#include <optional>
#include <string>

namespace fake_platform {
namespace {

using testing::HasSubstr;

struct Answer {
  long status = 0;  // 0: no answer at all
  std::string body;
};

// Libcurl calls this once per received piece, so it appends. Returning anything but the full byte
// count would make libcurl abort the transfer.
size_t append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

/// Status and body of a GET, TLS verified against the fake's CA only.
Answer get(const std::string& url, const std::string& ca_file) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  Answer answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // The asterisk turns off any proxy set in the environment, which could not reach this machine's
  // loopback ports.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  if (!ca_file.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
  // An HTTP error such as 501 still counts as CURLE_OK here, so its status is read; only a failed
  // transfer leaves 0.
  if (curl_easy_perform(curl.get()) == CURLE_OK) {
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  }
  return answer;
}

class FakePlatformTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { fake_.emplace(FakePlatform::start_for_suite()); }
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override {
    // Stops here before the next line would dereference an empty optional.
    ASSERT_TRUE(fake_);
    ASSERT_TRUE(fake_->reset());
  }

  static std::optional<FakePlatform> fake_;
};

std::optional<FakePlatform> FakePlatformTest::fake_;

TEST_F(FakePlatformTest, ScriptedAnswersReachClientsOnBothSidesAndRequestsAreRecorded) {
  for (const Side side : {Side::http, Side::https}) {
    ASSERT_TRUE(fake_->script({{"kind", "rest"},
                               {"match", {{"method", "GET"}, {"path", "/v1/me"}}},
                               {"answer", {{"json", {{"name", "ann"}}}}}}));
    const Answer answer = get(fake_->url(side) + "/v1/me?x=1", fake_->endpoints().ca_file);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"name": "ann"})");
  }
  const auto requests = fake_->requests("rest");
  ASSERT_TRUE(requests) << requests.error();
  ASSERT_EQ(requests->size(), 2u);
  // Records come oldest first, so index 1 is the request of the loop's second round, the https
  // one.
  EXPECT_EQ((*requests)[1]["tls"], true);
  EXPECT_EQ((*requests)[1]["query"], "x=1");
  EXPECT_EQ(fake_->problems(), "");
}

TEST_F(FakePlatformTest, ProblemsNameUnusedScriptsAndUnansweredRequests) {
  // No request ever asks for this path, so both uses stay left and the report says 0 of 2.
  ASSERT_TRUE(fake_->script({{"kind", "rest"}, {"match", {{"path", "/never"}}}, {"times", 2}}));
  EXPECT_EQ(get(fake_->url(Side::http) + "/nobody", {}).status, 501);
  EXPECT_EQ(fake_->problems(),
            "script 1 (rest /never) used 0 of 2 times\n"
            "request 1 (rest GET /nobody) had no scripted answer\n");
}

TEST_F(FakePlatformTest, RefusedScriptGivesTheServersReason) {
  const auto refused =
      fake_->script({{"kind", "grpc"}, {"match", {{"method", "/ai.v1.JobService/JobFetch"}}}});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("unknown gRPC method"));
}

TEST(FakePlatformLifetime, DestroyingTheHandleStopsTheServer) {
  auto started = FakePlatform::start();
  ASSERT_TRUE(started) << started.error();
  const std::string control = fmt::format("http://127.0.0.1:{}/unused", started->endpoints().control);
  // Shows that the endpoint answers while the handle lives; otherwise the 0 below would prove
  // nothing.
  EXPECT_EQ(get(control, {}).status, 200);
  { const FakePlatform stopped = std::move(*started); }
  EXPECT_EQ(get(control, {}).status, 0);
}

}  // namespace
}  // namespace fake_platform
