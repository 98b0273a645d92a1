// `zembu login` as a user runs it against the fake platform: the password grant and what it keeps in
// context.json, `login --token`, refusals, and what -vv logs of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform.hpp"

namespace zembu::e2e {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

class LoginTest : public PlatformTest {
 protected:
  /// The token endpoint's answer for user ann with password `password`, `times` times.
  static void script_password_grant(const std::string& password, const std::string& token, int times = 1) {
    script({{"kind", "token"},
            {"times", times},
            {"answer",
             {{"client_id", "zembu-cli"},
              {"client_secret", "cli-secret"},
              {"username", "ann"},
              {"password", password},
              {"access_token", token}}}});
  }
  json context() const { return json::parse(read_file(home_.config_file("context.json"))); }
  /// Rewrites one OAuth2 setting of the configuration.
  void set_oauth2(const std::string& key, const json& value) {
    json config = json::parse(read_file(home_.config_file("config.json")));
    config["configs"][std::string(kFakeConfig)]["oauth2"][key] = value;
    write_file(home_.config_file("config.json"), config.dump(2));
  }
};

TEST_F(LoginTest, APasswordFromAnySourceLogsInWithoutPagesAndKeepsTheToken) {
  home_.set_env("ZEMBU_TEST_PASSWORD", "p w");
  const std::pair<std::vector<std::string>, std::string> sources[] = {
      {{"-p", "p w"}, ""},
      {{"--password-from-env", "ZEMBU_TEST_PASSWORD"}, ""},
      {{"--password-from-stdin"}, "p w\n"},
  };
  int n = 0;
  for (const auto& [source, input] : sources) {
    ASSERT_TRUE(fake_->reset());
    const std::string token = "user-token-" + std::to_string(++n);
    script_password_grant("p w", token);
    std::vector<std::string> args = {"login", "-u", "ann"};
    args.insert(args.end(), source.begin(), source.end());
    const Output run = zembu_bare(args, input);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, 1), "\n");
    EXPECT_THAT(run.out, HasSubstr("You are now logged in."));
    EXPECT_THAT(run.out, Not(HasSubstr("What to do next?")));
    EXPECT_THAT(run.out, Not(HasSubstr("Once per region")));  // the login help page
    EXPECT_EQ(run.err, "");

    const json request = requests("token").at(0);
    EXPECT_EQ(request["form"], (json{{"grant_type", "password"},
                                     {"username", "ann"},
                                     {"password", "p w"},
                                     {"scope", "openid profile"}}));
    EXPECT_EQ(request["headers"]["authorization"],
              "Basic emVtYnUtY2xpOmNsaS1zZWNyZXQ=");  // zembu-cli:cli-secret
    EXPECT_EQ(request["headers"]["content-type"], "application/x-www-form-urlencoded");

    struct stat file {};
    ASSERT_EQ(::stat(home_.config_file("context.json").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600);
    EXPECT_EQ(context()["access_tokens"], (json{{kFakeConfig, token}}));
    EXPECT_EQ(context()["toggles"], json::array());  // the pages are still to be shown once
  }
}

TEST_F(LoginTest, LoginWithATokenKeepsItOnlyOnceThePlatformKnowsIt) {
  // Refused on both roads: nothing is stored, nothing printed but the error.
  refuse_grpc("/ai.v1.MeService/MeGet", "UNAUTHENTICATED");
  script_rest("GET", "/me", 401, {{"message", "invalid token"}});
  Output run = zembu_bare({"login", "--token", "bad-token"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("invalid token"));
  EXPECT_EQ(context()["app_token"], nullptr);

  script_grpc("/ai.v1.MeService/MeGet", {{"name", "ann"}});
  run = zembu_bare({"login", "--token", "app-token"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(context()["app_token"], "app-token");
  EXPECT_EQ(requests("grpc").back()["metadata"]["authorization"], "Bearer app-token");

  // A user's login ends the use of the kept application token.
  script_password_grant("pw", "user-token");
  run = zembu_bare({"login", "-u", "ann", "-p", "pw"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(context()["app_token"], nullptr);
  EXPECT_EQ(context()["access_tokens"], (json{{kFakeConfig, "user-token"}}));
}

TEST_F(LoginTest, RefusalsAndBadInputStoreNothing) {
  script_password_grant("right", "never-kept");
  Output run = zembu_bare({"login", "-u", "ann", "-p", "wrong"});
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, HasSubstr("OAuth2 error: invalid_grant: bad user credentials"));

  // No password and no terminal for the menu: the help page, then the failed prompt.
  run = zembu_bare({"login"});
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.out, HasSubstr("Once per region"));
  EXPECT_THAT(run.err, HasSubstr("Invalid user input"));

  run = zembu_bare({"login", "-u", "", "-p", "pw"});
  EXPECT_THAT(run.err, HasSubstr("Invalid user input"));

  set_oauth2("token_url", "not a url");
  run = zembu_bare({"login", "-u", "ann", "-p", "right"});
  EXPECT_THAT(run.err, HasSubstr("OAuth2 error: relative URL without a base"));
  EXPECT_EQ(requests("token").size(), 1u);  // only the first run's

  EXPECT_EQ(context()["access_tokens"], nullptr);
}

TEST_F(LoginTest, VerboseLogsShowTheRequestButNoSecret) {
  script_password_grant("s3cret-pw", "t0ken-value");
  const Output run = zembu_bare({"-vv", "login", "-u", "ann", "-p", "s3cret-pw"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("OAuth2 token request POST"));
  EXPECT_THAT(run.err, HasSubstr("password=******"));
  EXPECT_THAT(run.err, Not(HasSubstr("s3cret")));
  EXPECT_THAT(run.err, Not(HasSubstr("t0ken-value")));
  EXPECT_THAT(run.err, Not(HasSubstr("emVtYnUtY2xpOmNsaS1zZWNyZXQ")));  // the client's Basic credentials
}

}  // namespace
}  // namespace zembu::e2e
