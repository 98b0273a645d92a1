/*
 * Checks how a client comes by its access token, from decoding the token text to storing the
 * result of a login. The first two tests need no server: they build tokens with the helpers below
 * and read their claims back. The others go through authenticate, which either takes a token
 * handed to it or fetches one with the password grant from a scripted fake platform. Throughout, a
 * failed login must leave a new client without a token, and the error text is part of what is
 * checked. A script has to be in place before the client sends its request.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <zembu_common/model/token.hpp>

#include "rest_fixture.hpp"

namespace zembu_common::testing {
namespace {

using ai::dez::AuthCredentials;
using ai::dez::DezClient;
using ai::error::Error;
using fake_platform::Side;
using model::token::AccessTokenClaims;
using ::testing::StartsWith;
using utils::secret::Secret;

/// URL-safe base64 without padding.
std::string base64url(std::string_view bytes) {
  // The position of a character is its 6-bit value, so the order must not change. The last two,
  // for 62 and 63, are where this alphabet differs from the standard one.
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Only the lowest `count` bits are still to be written. Older bits stay above them until they
  // are shifted out, which does no harm since each read is masked with 63.
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : bytes) {
    // The cast keeps a byte above 0x7F from being sign-extended where char is signed; its set
    // upper bits would overwrite the bits still waiting.
    bits = (bits << 8) | static_cast<unsigned char>(c);
    // Writes a character for each full 6 bits and leaves 0, 2 or 4 over. For "ab", the first byte
    // gives "Y" and leaves 2 bits; the second makes 10, gives "W" and leaves 4.
    for (count += 8; count >= 6; count -= 6) out += kAlphabet[(bits >> (count - 6)) & 63];
  }
  // Fills the remaining bits with zeros on the right, as the strict decoder demands. For "ab" the
  // last 4 bits, 0010, become 001000 = 8, which is "I", so the whole is "YWI".
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  return out;
}

/// A token shaped like the platform's, with `claims` as its payload.
std::string token_with(std::string_view claims) {
  // The claims are wrapped as they are, without a check, so the tests can also wrap broken JSON or
  // something that is no object. The parts around them are fixed.
  return "eyJhbGciOiJIUzI1NiJ9." + base64url(claims) + ".c2ln";
}

std::int64_t now_seconds() {
  // Whole seconds since the Unix epoch, the unit in which the tests write `exp`.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(AccessTokenClaims, DecodesOnlyStrictUrlSafeBase64WithoutPadding) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  // Leftover bits must be zero so that each byte string has just one spelling: "YQ" and "YR" share
  // their first 8 bits, but "YR" ends in 0001 and is refused. Five characters carry 30 bits, which
  // is three bytes and 6 bits too many.
  const Case cases[] = {
      {"", ""},
      {"YQ", "a"},
      {"YWI", "ab"},
      {"YWJj", "abc"},
      {"-_8", "\xFB\xFF"},
      {"YQ==", std::nullopt},   // padding
      {"+_8", std::nullopt},    // the standard alphabet's 62
      {"-/8", std::nullopt},    // and 63
      {"YR", std::nullopt},     // bits left over that are not zero
      {"YWJjZ", std::nullopt},  // one character too many for any byte
      {"YW Jj", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(model::token::decode_base64url(c.text), c.bytes) << c.text;
}

// Reads only the part between the first dot and the next one, or the end of the text; what follows
// has no effect on the claims. The project is required and must be a string, while the expiry may
// be absent or null.
TEST(AccessTokenClaims, ReadsThePayloadAsStrictJsonClaims) {
  struct Case {
    std::string token;
    std::optional<AccessTokenClaims> claims;
  };
  const auto claims = [](std::string project, std::optional<std::int64_t> exp) {
    return std::optional(AccessTokenClaims{std::move(project), exp});
  };
  // The expiry must be a whole number that fits 64 signed bits: the largest passes and one more is
  // refused rather than rounded or wrapped. Negative values are read as they are, since reading
  // does not judge age. A repeated key, or text after the object, makes the payload unreadable.
  const Case cases[] = {
      {token_with(R"({"project":"p"})"), claims("p", std::nullopt)},
      {token_with(R"({"project":"p","exp":1700000000})"), claims("p", 1700000000)},
      {token_with(R"({"project":"p","exp":null})"), claims("p", std::nullopt)},
      {token_with(R"({"project":"p","exp":-5})"), claims("p", -5)},
      {token_with(R"( {"exp":9223372036854775807,"other":{"a":[1,null]},"project":"p"} )"),
       claims("p", INT64_MAX)},
      {"h." + base64url(R"({"project":"p"})"), claims("p", std::nullopt)},  // no signature
      {"h." + base64url(R"({"project":"p"})") + ".s.more", claims("p", std::nullopt)},
      {"no-dot-at-all", std::nullopt},
      {"h.", std::nullopt},  // empty payload
      {"h." + base64url(R"({"project":"p"})") + "=.s", std::nullopt},
      {token_with(R"({"project":"p","exp":1.5})"), std::nullopt},
      {token_with(R"({"project":"p","exp":9223372036854775808})"), std::nullopt},
      {token_with(R"({"project":"p","exp":"123"})"), std::nullopt},
      {token_with(R"({"exp":1})"), std::nullopt},
      {token_with(R"({"project":5})"), std::nullopt},
      {token_with(R"({"project":"p","project":"q"})"), std::nullopt},
      {token_with(R"({"project":"p"} x)"), std::nullopt},
      {token_with(R"(["p",1])"), std::nullopt},
      {token_with("not json"), std::nullopt},
  };
  for (const Case& c : cases) {
    // Called on the class, so no client or server is needed to read a token.
    auto read = DezClient::get_access_token_claims(c.token);
    if (c.claims) {
      EXPECT_EQ(read, *c.claims) << c.token;
    } else {
      // An assertion rather than an expectation, because the next line reads the error, which is
      // there only on failure.
      ASSERT_FALSE(read) << c.token;
      EXPECT_TRUE(std::holds_alternative<Error::TokenInvalid>(read.error().kind));
    }
  }
}

class AuthTest : public RestTest {};

TEST_F(AuthTest, StoresTokensAsTheirKindSays) {
  struct Case {
    std::string name;
    AuthCredentials credentials;
    // Also what the client must hold afterwards: an empty value means that a refused token was not
    // kept. An empty secret is different, and is a token that was stored.
    std::optional<Secret> stored;  // nothing: refused
    std::string error;
  };
  // The doubled braces are how fmt writes a literal brace; only the inner pair takes the number.
  const std::string fresh = token_with(fmt::format(R"({{"project":"p","exp":{}}})", now_seconds() + 60));
  const std::string this_second = token_with(fmt::format(R"({{"project":"p","exp":{}}})", now_seconds()));
  const std::string past = token_with(fmt::format(R"({{"project":"p","exp":{}}})", now_seconds() - 1));
  const std::string ageless = token_with(R"({"project":"p"})");
  // Only the access token kind is read and checked for age, so the same "not-a-token" is refused
  // there and stored as an admin token. The tab is added after the last dot of a fresh token,
  // where the claims stay readable, so that refusal can only come from the check on what a header
  // carries.
  const Case cases[] = {
      {"fresh access token", {AuthCredentials::AccessToken{Secret::from(fresh)}}, Secret::from(fresh), ""},
      {"expiring this second",
       {AuthCredentials::AccessToken{Secret::from(this_second)}},
       Secret::from(this_second),
       ""},
      {"without expiry", {AuthCredentials::AccessToken{Secret::from(ageless)}}, Secret::from(ageless), ""},
      {"expired", {AuthCredentials::AccessToken{Secret::from(past)}}, std::nullopt, "expired token"},
      {"unreadable",
       {AuthCredentials::AccessToken{Secret::from("not-a-token")}},
       std::nullopt,
       "invalid token"},
      {"admin token unchecked",
       {AuthCredentials::AdminToken{Secret::from("not-a-token")}},
       Secret::from("not-a-token"),
       ""},
      {"empty plain token", {AuthCredentials::PlainToken{Secret::from("")}}, Secret::from(""), ""},
      // Whatever its kind, a token that a header cannot carry on every road could never be sent.
      {"access token with a tab",
       {AuthCredentials::AccessToken{Secret::from(fresh + "\tx")}},
       std::nullopt,
       "the token cannot be sent: it holds a tab, which no request header can carry"},
      {"admin token outside ASCII",
       {AuthCredentials::AdminToken{Secret::from("t\xC3\xB6k")}},
       std::nullopt,
       "the token cannot be sent: it holds a character outside ASCII, which no request header can carry"},
      {"plain token with a line break",
       {AuthCredentials::PlainToken{Secret::from("tok\n")}},
       std::nullopt,
       "the token cannot be sent: it holds a line break, which no request header can carry"},
  };
  for (const Case& c : cases) {
    // The qualified name is needed: inside its own initializer, a plain `client` would mean the
    // variable being declared. A new client for each case also means that no token is left from
    // the case before.
    DezClient client = RestTest::client(std::nullopt);
    auto done = client.authenticate(c.credentials);
    EXPECT_EQ(done ? "" : done.error().text(), c.error) << c.name;
    EXPECT_EQ(client.access_token, c.stored) << c.name;
  }
}

// Runs a whole login and then looks at it from both ends: the token the client stored, and the
// request the fake platform recorded.
TEST_F(AuthTest, RunsThePasswordGrantWithBasicClientAuthentication) {
  // Characters that form encoding must protect: the ":" in the id would otherwise split the pair.
  const nlohmann::json expected = {{"client_id", "cli:ent id"},
                                   {"client_secret", "s&c=ret%"},
                                   {"username", "user@example.test"},
                                   {"password", "p w+d&x"}};
  // The script holds the credentials the fake platform is to accept, together with the claims for
  // the token it hands out. That is why project "p" can be read back below.
  nlohmann::json answer = expected;
  answer["claims"] = {{"project", "p"}};
  ASSERT_TRUE(fake_->script({{"kind", "token"}, {"answer", answer}}));
  DezClient client = RestTest::client(std::nullopt);
  auto done = client.authenticate({AuthCredentials::OAuth2Password{
      "cli:ent id", Secret::from("s&c=ret%"), "user@example.test", Secret::from("p w+d&x")}});
  ASSERT_TRUE(done) << done.error().text();
  // Must hold before the token is opened in the next line.
  ASSERT_TRUE(client.access_token);
  EXPECT_EQ(DezClient::get_access_token_claims(client.access_token->expose())->project, "p");

  auto records = fake_->requests("token");
  ASSERT_TRUE(records);
  // Exactly one request: the login is not tried twice or sent in a second form.
  ASSERT_EQ(records->size(), 1u);
  const auto& record = (*records)[0];
  // The base URL's text ends with "/", and the endpoint is joined to it as it is.
  EXPECT_EQ(record["path"], "//oauth/token");
  EXPECT_EQ(record["method"], "POST");
  EXPECT_EQ(record["client_auth"], "basic");
  EXPECT_EQ(record["outcome"], "ok");
  EXPECT_EQ(record["headers"]["content-type"], "application/x-www-form-urlencoded");
  // The whole form is compared, not single fields, so the client id or secret turning up here as
  // well as in the basic authentication would fail the test. The values are in decoded form, with
  // the space, "+" and "&" intact.
  EXPECT_EQ(record["form"], (nlohmann::json{{"grant_type", "password"},
                                            {"username", "user@example.test"},
                                            {"password", "p w+d&x"},
                                            {"scope", "all"}}));
}

TEST_F(AuthTest, ReportsFailedGrantsAndKeepsTheClientUnchanged) {
  const nlohmann::json grant = {
      {"client_id", "c"}, {"client_secret", "s"}, {"username", "u"}, {"password", "p"}};
  // Shared by the failures of the grant itself. The last case has no such prefix, because there
  // the grant succeeds and the token it brought is refused afterwards.
  const std::string prefix = "OAuth2 error: Impossible to authenticate with OAUTH2: ";
  struct Case {
    std::string name;
    nlohmann::json script;
    AuthCredentials::OAuth2Password credentials;
    std::string error;
  };
  // Makes the fake platform hand out this exact token, which allows one that no header can carry.
  const auto with_token = [](nlohmann::json answer, const std::string& token) {
    answer["access_token"] = token;
    return answer;
  };
  // Answers on the path of the token endpoint with a raw status and body, for answers that a
  // working grant would not give.
  const auto rest = [](nlohmann::json answer) {
    return nlohmann::json{
        {"kind", "rest"}, {"match", {{"path", "//oauth/token"}}}, {"answer", std::move(answer)}};
  };
  // An error quotes the answer, so its string values are masked first, the harmless token type
  // included. Column 53 is the closing brace of the 53-character body, the first point at which
  // the field is known to be missing. The three bytes that are not UTF-8 JSON are quoted with the
  // unreadable ones written out as escapes.
  const Case cases[] = {
      {"wrong password",
       {{"kind", "token"}, {"answer", grant}},
       {"c", Secret::from("s"), "u", Secret::from("wrong")},
       prefix + R"(ServerResponse { error: "invalid_grant", error_description: "bad user credentials" })"},
      {"wrong client secret",
       {{"kind", "token"}, {"answer", grant}},
       {"c", Secret::from("wrong"), "u", Secret::from("p")},
       prefix +
           R"(ServerResponse { error: "invalid_client", error_description: "client authentication failed" })"},
      {"answer without a token, its secrets masked",
       rest({{"body", R"({"token_type": "bearer", "refresh_token": "r-secret"})"}}),
       {"c", Secret::from("s"), "u", Secret::from("p")},
       prefix +
           R"(missing field `access_token` at line 1 column 53: {"token_type": "******", "refresh_token": "******"})"},
      {"answer that is not UTF-8",
       rest({{"body_base64", "//57"}}),
       {"c", Secret::from("s"), "u", Secret::from("p")},
       prefix + R"(expected value at line 1 column 1: \xFF\xFE{)"},
      {"server failure",
       rest({{"status", 503}, {"body", "down"}}),
       {"c", Secret::from("s"), "u", Secret::from("p")},
       prefix + "UnexpectedResponse { status: 503, body: down }"},
      {"token no header can carry",
       {{"kind", "token"}, {"answer", with_token(grant, "Cq\tPw")}},
       {"c", Secret::from("s"), "u", Secret::from("p")},
       "the token cannot be sent: it holds a tab, which no request header can carry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the script of the case before, which would otherwise still be there to answer the
    // same path.
    ASSERT_TRUE(fake_->reset());
    ASSERT_TRUE(fake_->script(c.script));
    DezClient client = RestTest::client(std::nullopt);
    auto done = client.authenticate({c.credentials});
    ASSERT_FALSE(done);
    // The expected text also decides the expected kind, so a case with another error is checked by
    // its text alone.
    if (c.error.starts_with(prefix)) {
      EXPECT_TRUE(std::holds_alternative<Error::OAuth2>(done.error().kind));
    }
    EXPECT_EQ(done.error().text(), c.error);
    EXPECT_FALSE(client.access_token);
  }
}

TEST_F(AuthTest, ReportsAnUnreachableTokenEndpoint) {
  DezClient client = RestTest::client(std::nullopt);
  // Replaces the address after the client was made, so the endpoint must be derived from this
  // field at the time of the login.
  client.api_http_url = *utils::http::Url::parse("https://127.0.0.1:1");
  auto done =
      client.authenticate({AuthCredentials::OAuth2Password{"c", Secret::from("s"), "u", Secret::from("p")}});
  ASSERT_FALSE(done);
  // Only the start is compared, because the reason after "failed: " comes from the connection
  // attempt and may differ between systems.
  EXPECT_THAT(
      done.error().text(),
      StartsWith("OAuth2 error: Impossible to authenticate with OAUTH2: Request { message: \"request to "
                 "https://127.0.0.1:1//oauth/token failed: "));
}

}  // namespace
}  // namespace zembu_common::testing
