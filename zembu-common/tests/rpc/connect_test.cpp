// Opening the gRPC channel: plain and TLS connections to the fake platform, and every way a
// connection fails leaving the client without a channel, quickly and with one debug event.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/rpc/clients.hpp>
#include <zembu_grpc/ai/v1/services.hpp>

#include "rpc_fixture.hpp"
#include "silent_listener.hpp"

namespace zembu_common::ai::rpc::test {
namespace {

namespace v1 = zembu_grpc::ai::v1;
using dez::GrpcChannels;
using std::chrono::milliseconds;
using zembu::testing::CapturedLog;
using zembu_common::testing::SilentListener;
using Clock = std::chrono::steady_clock;

using ConnectTest = RpcTest;

// A channel alone would not show that it carries calls, so one call is made over it, and the
// platform's own record confirms that it arrived over TLS.
TEST_F(ConnectTest, TlsChannelVerifiesTheServerAgainstTheTrustedAuthorities) {
  script("/ai.v1.MeService/MeGet", {{"message", {{"name", "ann"}}}});
  const auto channel = GrpcChannels::get_grpc_channel(url(fake_->url(Side::grpc_tls)));
  ASSERT_TRUE(channel);
  const auto me =
      ServiceClient<v1::MeService>(
          *channel, AddAuthorizationMetadataInterceptor(utils::secret::Secret::from("tok"), std::nullopt))
          .call<v1::MeService::MeGet>({});
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_EQ(me->name, "ann");
  EXPECT_EQ((*fake_->requests("grpc"))[0]["tls"], true);
}

TEST_F(ConnectTest, NoUrlGivesNoChannelAndNoEvent) {
  // Captures from Trace up, so the empty log below covers the lower levels too.
  const CapturedLog log({.json = true, .color = false, .max_level = log::Level::Trace});
  EXPECT_FALSE(GrpcChannels::get_grpc_channel(std::nullopt));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ConnectTest, AFailedConnectionGivesNoChannelQuicklyAndOneDebugEvent) {
  // Also put back into SSL_CERT_FILE after the loop, because the environment belongs to the
  // process and would carry the last row's file into later tests.
  const std::string& authorities = fake_->endpoints().ca_file;
  const std::string tls_url = fake_->url(Side::grpc_tls);
  struct Case {
    std::string url, ca_file, reason;
  };
  // The rows fail at different stages: no listener, a server certificate the given authorities do
  // not vouch for, an authorities file that cannot be read, TLS spoken to the plain port, and
  // plain traffic sent to the TLS port.
  const Case cases[] = {
      {fmt::format("http://127.0.0.1:{}", SilentListener::closed_port()), authorities, "Connection refused"},
      {tls_url, "/etc/ssl/certs/ca-certificates.crt", "certificate verify failed"},
      {tls_url, "/nonexistent/ca.pem", "cannot read the certificate authorities in /nonexistent/ca.pem"},
      {fmt::format("https://127.0.0.1:{}", fake_->endpoints().grpc), authorities, "wrong version number"},
      {fmt::format("http://127.0.0.1:{}", fake_->endpoints().grpc_tls), authorities, "Socket closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ::setenv("SSL_CERT_FILE", c.ca_file.c_str(), 1);
    const CapturedLog log({.json = true, .color = false, .max_level = log::Level::Debug});
    const auto start = Clock::now();
    EXPECT_FALSE(GrpcChannels::get_grpc_channel(url(c.url)));
    // Well before the connection's own 10 s limit.
    EXPECT_LT(Clock::now() - start, milliseconds(5000));
    const auto events = messages(log);
    // Exactly one event per failure, so retries or nested errors must not log their own at Debug
    // or above.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_THAT(events[0], ::testing::StartsWith("Could not connect gRPC channel : "));
    EXPECT_THAT(events[0], ::testing::HasSubstr(c.reason));
  }
  ::setenv("SSL_CERT_FILE", authorities.c_str(), 1);
}

TEST_F(ConnectTest, AnEndpointThatNeverAnswersIsGivenUpAtTheTimeout) {
  // A TLS handshake needs a reply from the server, so against this listener the attempt can end
  // only by its timeout.
  const SilentListener silent;
  const auto start = Clock::now();
  const auto channel =
      Channel::connect(url(fmt::format("https://127.0.0.1:{}", silent.port())), milliseconds(500));
  const auto elapsed = Clock::now() - start;
  // The limit is reported in seconds: 500 ms reads as 0.5 s.
  EXPECT_EQ(channel, std::unexpected("no connection within 0.5 s"));
  // The lower bound shows that the attempt used its whole time and did not fail early for another
  // reason.
  EXPECT_GE(elapsed, milliseconds(500));
  EXPECT_LT(elapsed, milliseconds(5000)) << "the default 10 s limit, not the one given";
}

}  // namespace
}  // namespace zembu_common::ai::rpc::test
