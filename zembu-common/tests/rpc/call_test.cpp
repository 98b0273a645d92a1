// Calls through the service clients against the fake platform: what goes out, what comes back,
// and the limits the channel puts on every call.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>
#include <zembu_common/ai/rpc/clients.hpp>
#include <zembu_grpc/ai/v1/services.hpp>

#include "rpc_fixture.hpp"

namespace zembu_common::ai::rpc::test {
namespace {

namespace v1 = zembu_grpc::ai::v1;
using error::GrpcCode;
using error::GrpcStatus;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class CallTest : public RpcTest {
 protected:
  void SetUp() override {
    RpcTest::SetUp();
    auto opened = connect();
    ASSERT_TRUE(opened);
    channel_.emplace(std::move(*opened));
  }

  /// The service client of `Service` on the test's channel.
  template <class Service>
  ServiceClient<Service> client(std::string token = "tok", std::optional<std::string> project = "p1") const {
    return ServiceClient<Service>(
        *channel_, AddAuthorizationMetadataInterceptor(utils::secret::Secret::from(std::move(token)),
                                                       std::move(project)));
  }

  std::optional<Channel> channel_;
};

TEST_F(CallTest, SendsTheMessageWithCredentialsAndDecodesTheAnswer) {
  script("/ai.v1.JobService/JobGet", {{"message", {{"id", "j1"}, {"user", "ann"}}}});
  script("/ai.v1.MeService/MeGet", {{"message", {{"name", "ann"}}}});

  const auto job = client<v1::JobService>().call<v1::JobService::JobGet>({.id = "j1", .unscoped = true});
  ASSERT_TRUE(job) << job.error().text();
  EXPECT_EQ(job->id, "j1");
  EXPECT_EQ(job->user, "ann");
  // A method taking nothing sends a message of zero bytes.
  const auto me = client<v1::MeService>("tok", std::nullopt).call<v1::MeService::MeGet>({});
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_EQ(me->name, "ann");

  const auto calls = fake_->requests("grpc");
  ASSERT_TRUE(calls) << calls.error();
  ASSERT_EQ(calls->size(), 2u);
  const auto& get = (*calls)[0];
  EXPECT_EQ(get["request"], nlohmann::json({{"id", "j1"}, {"unscoped", true}}));
  EXPECT_EQ(get["metadata"]["authorization"], "Bearer tok");
  EXPECT_EQ(get["metadata"]["x-project-id"], "p1");
  EXPECT_EQ(get["tls"], false);
  const auto& me_call = (*calls)[1];
  EXPECT_EQ(me_call["request_base64"], "");
  EXPECT_FALSE(me_call["metadata"].contains("x-project-id"));
}

TEST_F(CallTest, FailuresComeBackAsStatuses) {
  script("/ai.v1.JobService/JobGet", {{"status", {{"code", "NOT_FOUND"}, {"message", "no job j1"}}}});
  // "EgVhYg==" is 12 05 61 62: field 2 announces five bytes and brings two.
  const std::string truncated = std::string("\x12\x05") + "ab";
  script("/ai.v1.JobService/JobGet", {{"raw_base64", "EgVhYg=="}});
  // An empty answer skips whatever well-formed content arrives ("CgNhYmM=": field 1, "abc").
  script("/ai.v1.JobService/JobDelete", {{"raw_base64", "CgNhYmM="}});

  const auto jobs = client<v1::JobService>();
  const auto missing = jobs.call<v1::JobService::JobGet>({.id = "j1"});
  EXPECT_EQ(missing, std::unexpected(GrpcStatus{GrpcCode::NotFound, "no job j1"}));
  const auto garbled = jobs.call<v1::JobService::JobGet>({.id = "j1"});
  const auto refusal = zembu_grpc::decode_message<v1::Job>(truncated);
  ASSERT_FALSE(refusal);
  EXPECT_EQ(garbled, std::unexpected(GrpcStatus{GrpcCode::Internal, refusal.error().text()}));
  EXPECT_TRUE(jobs.call<v1::JobService::JobDelete>({.id = "j1"}));
}

TEST_F(CallTest, UnusableCredentialsSendNothing) {
  // A tab and a letter outside ASCII travel in HTTP but stop the gRPC transport when handed to it.
  for (const std::string token : {"tok\n", "tok\t", "t\xC3\xB6k"}) {
    const auto refused = client<v1::JobService>(token).call<v1::JobService::JobGet>({.id = "j1"});
    EXPECT_EQ(refused, std::unexpected(GrpcStatus{.code = GrpcCode::Unauthenticated,
                                                  .message = "access token unusable as gRPC metadata",
                                                  .unsent = true}))
        << ::testing::PrintToString(token);
  }
  EXPECT_EQ(fake_->requests("grpc")->size(), 0u);
}

TEST_F(CallTest, MetadataTheTransportCannotCarryFailsTheCallUnsent) {
  const std::pair<Metadata, std::string> cases[] = {
      {{{"authorization", "Bearer Cq\tPw"}},
       R"(invalid gRPC metadata value for "authorization": it holds a tab)"},
      {{{"x-project-id", "p1"}, {"x-trace", "caf\xC3\xA9"}},
       R"(invalid gRPC metadata value for "x-trace": it holds a character outside ASCII)"},
      {{{"Authorization", "Bearer tok"}}, R"(invalid gRPC metadata name "Authorization")"},
  };
  for (const auto& [metadata, message] : cases) {
    EXPECT_EQ(
        channel_->unary(std::string(v1::MeService::MeGet::path), "", metadata),
        std::unexpected(GrpcStatus{.code = GrpcCode::InvalidArgument, .message = message, .unsent = true}));
  }
  EXPECT_EQ(fake_->requests("grpc")->size(), 0u);
}

TEST_F(CallTest, ACallPastFiveSecondsFails) {
  script("/ai.v1.JobService/JobGet", {{"message", {{"id", "j1"}}}, {"delay_ms", 5600}});
  const auto start = Clock::now();
  const auto late = client<v1::JobService>().call<v1::JobService::JobGet>({.id = "j1"});
  const auto elapsed = Clock::now() - start;
  ASSERT_FALSE(late);
  // The server answers after 5.6 s, so a deadline failure shows the deadline fell before that; it
  // did not fall before 5 s. A late wake-up on a loaded machine can only lengthen the wait, so the
  // wall clock bounds it from below alone.
  EXPECT_EQ(late.error().code, GrpcCode::DeadlineExceeded);
  EXPECT_GE(elapsed, milliseconds(4900));
}

TEST_F(CallTest, TheSixthCallInOneSecondWaitsForTheNextWindow) {
  script("/ai.v1.MeService/MeGet", {{"message", {{"name", "ann"}}}}, 6);
  const auto start = Clock::now();
  std::vector<std::jthread> callers;
  std::vector<Clock::duration> ended(6);
  // Copies of one client share the channel, and so its limits.
  const auto me = client<v1::MeService>();
  for (std::size_t i = 0; i < ended.size(); ++i) {
    callers.emplace_back([&, i, copy = me] {
      EXPECT_TRUE(copy.call<v1::MeService::MeGet>({}));
      ended[i] = Clock::now() - start;
    });
  }
  callers.clear();
  // The copies share one limiter: one of the six calls waited for the next window. How many calls
  // a window lets through, and when a waiting call goes, the limiter's own test checks on a clock
  // of its own; here only lower bounds hold whatever the load of the machine.
  EXPECT_GE(*std::max_element(ended.begin(), ended.end()), milliseconds(950));
}

TEST_F(CallTest, ACallOnAChannelThatLostItsServerIsNotSent) {
  auto started = FakePlatform::start();
  ASSERT_TRUE(started) << started.error();
  std::optional<FakePlatform> other(std::move(*started));
  auto lost = Channel::connect(url(other->url(Side::grpc)));
  ASSERT_TRUE(lost) << lost.error();
  other.reset();  // the server goes away

  const ServiceClient<v1::MeService> me(
      *lost, AddAuthorizationMetadataInterceptor(utils::secret::Secret::from("tok"), std::nullopt));
  // Every call fails unsent, the first one too, whether the channel had noticed that its connection
  // was gone or its call found out.
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    const auto status = me.call<v1::MeService::MeGet>({});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, GrpcCode::Unknown);
    EXPECT_THAT(status.error().message, ::testing::StartsWith(std::string(kNotReadyPrefix)));
    EXPECT_THAT(status.error().message, ::testing::HasSubstr("failed to connect"));
    EXPECT_TRUE(status.error().unsent);
  }
}

TEST_F(CallTest, BuildGivesEveryServiceAClientOnTheChannel) {
  const GrpcClients clients = GrpcClients::build(*channel_, utils::secret::Secret::from("tok"), "p1");
  const auto check = [&](const auto& member) {
    ASSERT_TRUE(member);
    EXPECT_EQ(member->channel(), *channel_);
    EXPECT_EQ(member->interceptor().access_token(), utils::secret::Secret::from("tok"));
    EXPECT_EQ(member->interceptor().project_id(), "p1");
  };
  std::apply(
      [&](const auto&... member) { (check(member), ...); },
      std::tie(clients.app, clients.job, clients.notebook, clients.capabilities, clients.registry, clients.me,
               clients.data_store, clients.token, clients.framework, clients.image, clients.qpu));
}

}  // namespace
}  // namespace zembu_common::ai::rpc::test
