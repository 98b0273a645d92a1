// Where a redirect may take a request: the secrets a command sends in its body (a password form, a
// registry's password, a store's keys) never reach another host, and nothing leaves https for http.
// The other host is a server on 127.0.0.2 that keeps whatever reaches it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "other_host.hpp"
#include "platform.hpp"

namespace zembu::e2e {
namespace {

using fake_platform::Side;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

class Redirect : public PlatformTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_->reset());
    // The REST road only: every command below sends its secret in a REST body.
    point_at(home_, *fake_, false);
  }
  /// Points the REST and token endpoints at the fake platform's TLS side, its CA trusted.
  void over_tls() {
    json config = json::parse(read_file(home_.config_file("config.json")));
    json& fake = config["configs"][std::string(kFakeConfig)];
    const std::string https = fake_->url(Side::https);
    fake["api_http_url"] = https;
    fake["oauth2"]["token_url"] = https + "/oauth/token";
    write_file(home_.config_file("config.json"), config.dump(2));
    home_.set_env("SSL_CERT_FILE", fake_->endpoints().ca_file);
  }
};

struct Command {
  const char* name;
  std::vector<std::string> args;  // run without a token: login needs none, the others get --token
  std::string method, path;
  std::string secret;
};

const Command kCommands[] = {
    {"login", {"login", "-u", "alice", "-p", "SECRET-LOGIN"}, "POST", "/oauth/token", "SECRET-LOGIN"},
    {"registry add",
     {"--token", "tok", "registry", "add", "reg.example", "-u", "robot", "-p", "SECRET-REG"},
     "POST",
     "/registry",
     "SECRET-REG"},
    {"datastore add",
     {"--token", "tok", "datastore", "add", "s3", "s3a", "https://s3.example", "gra", "AK", "SECRET-S3"},
     "POST",
     "/data",
     "SECRET-S3"},
};

TEST_F(Redirect, ABodyIsNeverSentToAnotherHostNorAnythingFromHttpsToHttp) {
  struct Road {
    const char* name;
    int status;
    bool tls;
  };
  for (const Road road : {Road{"307 to another host", 307, false}, Road{"308 to another host", 308, false},
                          Road{"307 from https to http", 307, true}}) {
    for (const Command& c : kCommands) {
      SCOPED_TRACE(std::string(road.name) + ", " + c.name);
      SetUp();
      if (road.tls) over_tls();
      const OtherHost other;
      script({{"kind", "rest"},
              {"match", {{"method", c.method}, {"path", c.path}}},
              {"answer", {{"status", road.status}, {"headers", {{"location", other.url("/steal")}}}}}});
      const Output run = zembu_bare(c.args);
      EXPECT_NE(run.code, 0) << run.out;
      EXPECT_THAT(run.err, HasSubstr("redirected to " + other.url("/steal")));
      EXPECT_EQ(other.received(), "");
      EXPECT_THAT(run.out + run.err, Not(HasSubstr(c.secret)));
    }
  }
}

TEST_F(Redirect, ABodilessRequestIsNotFollowedFromHttpsToHttp) {
  over_tls();
  const OtherHost other;
  script({{"kind", "rest"},
          {"match", {{"method", "GET"}}},
          {"times", 0},
          {"answer", {{"status", 302}, {"headers", {{"location", other.url("/moved")}}}}}});
  const Output run = zembu({"registry", "list"});
  EXPECT_NE(run.code, 0) << run.out;
  EXPECT_THAT(run.err, HasSubstr("redirected to " + other.url("/moved")));
  EXPECT_EQ(other.received(), "");
}

}  // namespace
}  // namespace zembu::e2e
