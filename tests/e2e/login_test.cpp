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

// A token holding a byte that some request header cannot carry: gRPC metadata takes neither a tab
// nor a byte outside ASCII, and its transport stops the process on either.
struct OddToken {
  std::string token;
  std::string holds;  // what the sentence names
};
const OddToken kOddTokens[] = {
    {"Cq\tPw", "a tab"},
    {"Cq\xC3\xA9Pw", "a character outside ASCII"},
};

/// The sentence of a token with `holds` in it.
std::string unsendable(const std::string& holds) {
  return "cannot be sent: it holds " + holds + ", which no request header can carry";
}

TEST_F(LoginTest, ATokenGivenThatNoHeaderCanCarryIsRefusedBeforeAnythingIsSent) {
  for (const auto& [token, holds] : kOddTokens) {
    SCOPED_TRACE(holds);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--token", token, "job", "get", "j1"},
          std::vector<std::string>{"--token", token, "login"}}) {
      const Output run = zembu_bare(args);
      EXPECT_EQ(run.code, 1) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_THAT(run.err, HasSubstr("the token given with --token " + unsendable(holds)));
      EXPECT_THAT(run.err, Not(HasSubstr(token)));
    }
    EXPECT_EQ(context()["app_token"], nullptr);
  }
  EXPECT_EQ(requests("grpc").size() + requests("rest").size(), 0u);
}

TEST_F(LoginTest, ALoginAnsweredATokenNoHeaderCanCarryKeepsNothing) {
  for (const auto& [token, holds] : kOddTokens) {
    SCOPED_TRACE(holds);
    ASSERT_TRUE(fake_->reset());
    script_password_grant("pw", token);
    const Output run = zembu_bare({"login", "-u", "ann", "-p", "pw"});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("You are now logged in.")));
    EXPECT_THAT(run.err, HasSubstr("answered an access token that could never be sent (it holds " + holds +
                                   ", which no request header can carry); it was not kept"));
    EXPECT_THAT(run.err, Not(HasSubstr(token)));
    EXPECT_EQ(context()["access_tokens"], nullptr);
  }
}

TEST_F(LoginTest, AKeptTokenNoHeaderCanCarryFailsEveryCommandUntilALogin) {
  // An access token whose claims read well (no expiry before 2100), its signature holding the byte.
  const std::string claims = "eyJhbGciOiJub25lIn0.eyJwcm9qZWN0IjoicCIsImV4cCI6NDEwMjQ0NDgwMH0.";
  const std::vector<std::vector<std::string>> commands = {
      {"job", "get", "j1"}, {"me"}, {"notebook", "list"}, {"app", "list"}};
  for (const auto& [token, holds] : kOddTokens) {
    for (const char* key : {"access_tokens", "app_token"}) {
      SCOPED_TRACE(holds + " in " + key);
      const json kept = std::string(key) == "app_token" ? json(token) : json{{kFakeConfig, claims + token}};
      write_file(home_.config_file("context.json"),
                 json{{"uuid", "67e55044-10b1-426f-9247-bb680e5fe0c8"}, {key, kept}}.dump());
      for (const auto& command : commands) {
        const Output run = zembu_bare(command);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_THAT(run.err, HasSubstr("the token kept in " + home_.config_file("context.json").string() +
                                       " " + unsendable(holds) + "; run `zembu login` to log in again"));
        EXPECT_THAT(run.err, Not(HasSubstr(token)));
      }
      EXPECT_EQ(requests("grpc").size() + requests("rest").size(), 0u);

      // The way out named works.
      script_password_grant("pw", claims + "user");
      ASSERT_EQ(zembu_bare({"login", "-u", "ann", "-p", "pw"}).code, 0);
      script_grpc("/ai.v1.MeService/MeGet", {{"name", "ann"}});
      const Output me = zembu_bare({"me"});
      EXPECT_EQ(me.code, 0) << me.err;
      EXPECT_EQ(requests("grpc").back()["metadata"]["authorization"], "Bearer " + claims + "user");
      ASSERT_TRUE(fake_->reset());
    }
  }
}

}  // namespace
}  // namespace zembu::e2e
