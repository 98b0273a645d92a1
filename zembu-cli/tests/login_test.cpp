// The two ways of logging in against the fake platform's authorization server, and the local end of
// the browser way: the redirect's request line, the listener and what it writes back.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fake_platform/fake_platform.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <zembu/command/auth/login.hpp>
#include <zembu/command/auth/redirect.hpp>

namespace zembu::command::auth {
namespace {

using nlohmann::json;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

/// What parse_redirect gives, as one text: "code|state" or the error's text.
std::string parsed(std::string_view line) {
  auto redirect = parse_redirect(line);
  return redirect ? redirect->code + "|" + redirect->state : redirect.error().text();
}

TEST(ParseRedirect, TakesCodeAndStateFromTheQueryOfTheRequestLine) {
  constexpr std::string_view kInvalid = "OAuth2 error: Invalid redirection request";
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"GET /?code=c1&state=s1 HTTP/1.1\r\n", "c1|s1"},
      {"GET /?state=s1&code=c1 HTTP/1.1\r\n", "c1|s1"},
      {"GET /?code=c1&state=s1&code=c2 HTTP/1.1\r\n", "c2|s1"},  // a later pair replaces an earlier
      // Split at the first "=" only, then form-decoded.
      {"GET /?code=a=b%2Fc&state=x%3Dy+z HTTP/1.1\r\n", "a=b/c|x=y z"},
      {"GET /?code=&state= HTTP/1.1\n", "|"},
      {"GET /?code=c1&state=s1", "c1|s1"},  // no version, no line end
      {"GET /?state=s1 HTTP/1.1\r\n", kInvalid},
      {"GET /?code=c1 HTTP/1.1\r\n", kInvalid},
      {"GET /?code=c1&state=s1& HTTP/1.1\r\n", kInvalid},  // the empty last part has no "="
      {"GET /?code=c1&flag&state=s1 HTTP/1.1\r\n", kInvalid},
      {"GET /callback?code=c1&state=s1 HTTP/1.1\r\n", kInvalid},  // only the root path works
      {"GET / HTTP/1.1\r\n", kInvalid},
      {"GET  /?code=c1&state=s1 HTTP/1.1\r\n", kInvalid},  // the second field is empty
      {"\r\n", kInvalid},
      {"", kInvalid},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(parsed(line), expected) << line;
}

/// A connection to 127.0.0.1:`port`, or -1. Connecting, sending and each receive give up after 5 s,
/// so that a listener that keeps a connection waiting fails the test rather than holding it.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

/// Connects to 127.0.0.1:`port`, sends `request` and reads until the listener closes.
std::string exchange_with(std::uint16_t port, const std::string& request) {
  const int fd = connect_to(port);
  if (fd < 0) return "connect failed";
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

std::expected<void, utils::error::Error> keep_waiting() {
  return {};
}

/// A check that ends the wait `limit` after it is made, so that a listener that never answers
/// fails the test rather than holding it.
std::function<std::expected<void, utils::error::Error>()> give_up_after(std::chrono::milliseconds limit) {
  return [end = std::chrono::steady_clock::now() + limit]() -> std::expected<void, utils::error::Error> {
    if (std::chrono::steady_clock::now() < end) return {};
    return std::unexpected(utils::error::Error::oauth2("gave up waiting"));
  };
}

TEST(RedirectListener, AnswersTheOneRedirectWithTheFixedPage) {
  auto listener = RedirectListener::bind(0);
  ASSERT_TRUE(listener) << listener.error().text();
  auto reply = std::async(std::launch::async, exchange_with, listener->port(),
                          "GET /?code=c1&state=s1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n");
  auto redirect = listener->receive("s1", keep_waiting);
  ASSERT_TRUE(redirect) << redirect.error().text();
  EXPECT_EQ(*redirect, (Redirect{"c1", "s1"}));
  EXPECT_EQ(reply.get(), kRedirectReply);
  EXPECT_EQ(kRedirectReply.size(), 75u);
}

TEST(RedirectListener, ConnectionsThatSendNoRequestDoNotKeepTheBrowserOut) {
  // One that stays silent past the read limit, one that leaves without a byte: the listener goes
  // back to listening each time, and the browser's redirect that comes after them is served.
  auto listener = RedirectListener::bind(0);
  ASSERT_TRUE(listener) << listener.error().text();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(listener->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  const int leaving = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::connect(leaving, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(leaving);
  auto reply = std::async(std::launch::async, exchange_with, listener->port(),
                          "GET /?code=c1&state=s1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  auto redirect =
      listener->receive("s1", keep_waiting, std::chrono::milliseconds(100), std::chrono::milliseconds(300));
  ::close(silent);
  ASSERT_TRUE(redirect) << redirect.error().text();
  EXPECT_EQ(*redirect, (Redirect{"c1", "s1"}));
  EXPECT_EQ(reply.get(), kRedirectReply);
}

TEST(RedirectListener, ConnectionsHeldOpenDoNotDelayTheRedirectAndTheirNumberIsBounded) {
  using namespace std::chrono_literals;
  auto listener = RedirectListener::bind(0);
  ASSERT_TRUE(listener) << listener.error().text();
  const std::uint16_t port = listener->port();
  auto waited = std::async(std::launch::async, [&] { return listener->receive("s1", give_up_after(10s)); });
  // Closed before the wait is joined, however the test ends.
  struct Held {
    std::vector<int> fds;
    ~Held() {
      for (const int fd : fds) ::close(fd);
    }
  } held;
  // One that sent half a request line, then more silent ones than are read at once, all within
  // their read limit of 10 s.
  held.fds.push_back(connect_to(port));
  ASSERT_GE(held.fds[0], 0);
  ASSERT_EQ(::send(held.fds[0], "GET /?code=c1", 13, MSG_NOSIGNAL), 13);
  for (std::size_t i = 0; i < kMaxConnections + 4; ++i) {
    held.fds.push_back(connect_to(port));
    ASSERT_GE(held.fds.back(), 0) << "connection " << i;
  }
  // The oldest, half a line and all, made room: the listener closed it without a word. The newest
  // are still being read.
  pollfd oldest{held.fds[0], POLLIN, 0};
  ASSERT_EQ(::poll(&oldest, 1, 5000), 1);
  char byte = 0;
  EXPECT_EQ(::recv(held.fds[0], &byte, 1, 0), 0);
  pollfd newest{held.fds.back(), POLLIN, 0};
  EXPECT_EQ(::poll(&newest, 1, 0), 0);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(exchange_with(port, "GET /?state=s1&code=c1 HTTP/1.1\r\n\r\n"), kRedirectReply);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  auto redirect = waited.get();
  ASSERT_TRUE(redirect) << redirect.error().text();
  EXPECT_EQ(*redirect, (Redirect{"c1", "s1"}));
}

TEST(RedirectListener, TurnsAwayWhatIsNotThisLoginsRedirectAndServesTheRedirectAfterIt) {
  // A stray line, a page's icon, a redirect with another state or none, a line over the cap: each
  // is told it is not the redirect, and the wait goes on.
  const std::string strays[] = {
      "hello\n",
      "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET /?code=evil&state=s2 HTTP/1.1\r\n\r\n",
      "GET /?code=evil&state=s1x HTTP/1.1\r\n\r\n",
      "GET /?code=c1 HTTP/1.1\r\n\r\n",
      "GET /?code=c1&state=" + std::string(kMaxRequestLine, 's') + " HTTP/1.1\r\n",
  };
  auto listener = RedirectListener::bind(0);
  ASSERT_TRUE(listener);
  const std::uint16_t port = listener->port();
  auto replies = std::async(std::launch::async, [&] {
    std::vector<std::string> got;
    for (const std::string& stray : strays) got.push_back(exchange_with(port, stray));
    got.push_back(exchange_with(port, "GET /?state=s1&code=c1 HTTP/1.1\r\n\r\n"));
    return got;
  });
  auto redirect = listener->receive("s1", keep_waiting);
  ASSERT_TRUE(redirect) << redirect.error().text();
  EXPECT_EQ(*redirect, (Redirect{"c1", "s1"}));
  const std::vector<std::string> got = replies.get();
  ASSERT_EQ(got.size(), std::size(strays) + 1);
  for (std::size_t i = 0; i < std::size(strays); ++i)
    EXPECT_EQ(got[i], kNotRedirectReply) << strays[i].substr(0, 40);
  EXPECT_EQ(got.back(), kRedirectReply);
}

TEST(RedirectListener, ThisLoginsRedirectWithoutACodeEndsTheWaitAndGetsNothingBack) {
  struct Case {
    std::string request;
    std::string error;
  };
  const Case cases[] = {
      {"GET /?state=s1 HTTP/1.1\r\n\r\n", "OAuth2 error: Invalid redirection request"},
      {"GET /?code=c1&state=s1& HTTP/1.1\r\n\r\n", "OAuth2 error: Invalid redirection request"},
      // A redirect URL configured with another path than the root fails at once, whatever it holds.
      {"GET /callback?code=c1&state=s1 HTTP/1.1\r\n\r\n", "OAuth2 error: Invalid redirection request"},
      {"GET /callback?state=s1&code=c1 HTTP/1.1\r\n\r\n", "OAuth2 error: Invalid redirection request"},
      {"GET /callback?state=s1&error=access_denied HTTP/1.1\r\n\r\n",
       "OAuth2 error: Invalid redirection request"},
      {"GET /?error=access_denied&state=s1 HTTP/1.1\r\n\r\n", "OAuth2 error: access_denied"},
      {"GET /?error=access_denied&error_description=the+user+said+no&error_uri=https%3A%2F%2Fhelp.invalid"
       "&state=s1 HTTP/1.1\r\n\r\n",
       "OAuth2 error: access_denied: the user said no (see https://help.invalid)"},
      // Its fields are masked by shape as any text of an answer is.
      {"GET /?error=access_denied&error_description=refresh_token%3DRf9RedirTok%26x&state=s1 "
       "HTTP/1.1\r\n\r\n",
       "OAuth2 error: access_denied: refresh_token=******&x"},
  };
  for (const Case& c : cases) {
    auto listener = RedirectListener::bind(0);
    ASSERT_TRUE(listener);
    auto reply = std::async(std::launch::async, exchange_with, listener->port(), c.request);
    auto redirect = listener->receive("s1", give_up_after(std::chrono::seconds(5)));
    ASSERT_FALSE(redirect) << c.request;
    EXPECT_EQ(redirect.error().text(), c.error) << c.request;
    EXPECT_EQ(reply.get(), "") << c.request;
  }
}

TEST(RedirectListener, ALineJustUnderTheCapIsTakenAndTheWaitEndsWhenTheCheckFails) {
  const std::string head = "GET /?state=s1&code=";
  const std::string tail = " HTTP/1.1\r\n";
  const std::string line = head + std::string(kMaxRequestLine - head.size() - tail.size(), 'c') + tail;
  ASSERT_EQ(line.size(), kMaxRequestLine);
  auto listener = RedirectListener::bind(0);
  ASSERT_TRUE(listener);
  auto reply = std::async(std::launch::async, exchange_with, listener->port(), line + "Host: x\r\n\r\n");
  auto redirect = listener->receive("s1", keep_waiting);
  ASSERT_TRUE(redirect) << redirect.error().text();
  EXPECT_EQ(redirect->code.size(), kMaxRequestLine - head.size() - tail.size());
  EXPECT_EQ(reply.get(), kRedirectReply);

  auto idle = RedirectListener::bind(0);
  ASSERT_TRUE(idle);
  int checks = 0;
  auto stopped = idle->receive(
      "s1",
      [&]() -> std::expected<void, utils::error::Error> {
        if (++checks < 3) return {};
        return std::unexpected(utils::error::Error(utils::error::Error::UserInput{}));
      },
      std::chrono::milliseconds(5));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "Invalid user input");
}

// ------------------------------------------------------------------------------------------------
// Against the fake platform's authorization server

class LoginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("no_proxy", "*", 1);
    fake_.emplace(fake_platform::FakePlatform::start_for_suite());
  }
  static void TearDownTestSuite() { fake_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(fake_->reset());
    reply_ = std::filesystem::temp_directory_path() /
             ("zembu-browser-reply-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove(reply_);
    ::setenv("BROWSER", FAKE_BROWSER, 1);
    ::setenv("FAKE_BROWSER_REPLY", reply_.c_str(), 1);
    // A port free now: the listener binds it again at once.
    auto probe = RedirectListener::bind(0);
    ASSERT_TRUE(probe);
    port_ = probe->port();
  }
  void TearDown() override {
    EXPECT_EQ(fake_->problems(), "");
    std::filesystem::remove(reply_);
  }

  std::string http() const { return fake_->url(fake_platform::Side::http); }
  std::string redirect_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  zembu_common::config::ConfigOAuth2 settings() const {
    return {.client_id = "zembu-cli",
            .client_secret = "cli-secret",
            .scope = "openid profile",
            .auth_url = http() + "/oauth/authorize",
            .token_url = http() + "/oauth/token",
            .redirect_url = redirect_url(),
            .redirect_port = port_};
  }
  LoginClient client() const {
    auto made = make_client(settings());
    EXPECT_TRUE(made) << made.error().text();
    return std::move(*made);
  }

  static void script(const json& spec) {
    auto id = fake_->script(spec);
    ASSERT_TRUE(id) << id.error();
  }
  /// The authorization endpoint's answer for this test's client, with `extra` keys.
  void script_authorize(json extra = json::object()) const {
    json answer = {{"client_id", "zembu-cli"}, {"redirect_uri", redirect_url()}};
    answer.update(extra);
    script({{"kind", "authorize"}, {"answer", answer}});
  }
  static void script_code_grant() {
    script({{"kind", "token"},
            {"answer",
             {{"client_id", "zembu-cli"},
              {"client_secret", "cli-secret"},
              {"grant", "authorization_code"},
              {"access_token", "browser-token"}}}});
  }
  static json requests(std::string_view kind) {
    auto got = fake_->requests(kind);
    EXPECT_TRUE(got) << got.error();
    return got ? *got : json::array();
  }
  /// What the browser got back from the listener, once it has written it down (the browser is a
  /// process of its own, which a loaded machine may take long to start).
  std::optional<std::string> browser_reply() const {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      if (!std::filesystem::exists(reply_)) continue;
      std::ifstream in(reply_, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    }
    return std::nullopt;
  }

  static std::string outcome(
      const std::expected<zembu_common::utils::secret::Secret, utils::error::Error>& token) {
    return token ? "token " + token->expose() : token.error().text();
  }

  static inline std::optional<fake_platform::FakePlatform> fake_;
  std::filesystem::path reply_;
  std::uint16_t port_ = 0;
};

TEST_F(LoginTest, BrowserLoginExchangesTheCodeWithItsVerifier) {
  script_authorize({{"code", "the-code"}});
  script_code_grant();
  EXPECT_EQ(outcome(login_with_browser(client())), "token browser-token");
  EXPECT_EQ(browser_reply(), std::string(kRedirectReply));

  const json authorize = requests("authorize").at(0);
  std::map<std::string, std::string> query;
  for (const auto& pair : authorize["query_pairs"]) query[pair[0]] = pair[1];
  EXPECT_EQ(query["response_type"], "code");
  EXPECT_EQ(query["client_id"], "zembu-cli");
  EXPECT_EQ(query["redirect_uri"], redirect_url());
  EXPECT_EQ(query["scope"], "openid profile");  // one value, not split at the space
  EXPECT_EQ(query["code_challenge_method"], "S256");
  EXPECT_EQ(query["code_challenge"].size(), 43u);
  EXPECT_GE(query["state"].size(), 16u);

  const json token = requests("token").at(0);
  EXPECT_EQ(token["outcome"], "ok");  // the fake checked the verifier against the challenge
  EXPECT_EQ(token["client_auth"], "basic");
  EXPECT_EQ(token["form"]["code"], "the-code");
  EXPECT_EQ(token["form"]["redirect_uri"], redirect_url());
}

TEST_F(LoginTest, ACodeHoldingEqualsAndAnEncodedSlashIsExchangedDecoded) {
  script_authorize({{"code", "a=b/c"}, {"query", "code=a=b%2Fc&state={state}"}});
  script_code_grant();
  EXPECT_EQ(outcome(login_with_browser(client())), "token browser-token");
  EXPECT_EQ(requests("token").at(0)["form"]["code"], "a=b/c");
}

TEST_F(LoginTest, AnIncompleteOrRefusedRedirectStopsBeforeTheExchange) {
  struct Case {
    json authorize;
    std::string error;
  };
  const Case cases[] = {
      {{{"query", "state={state}"}}, "OAuth2 error: Invalid redirection request"},
      {{{"query", "code=c&state={state}&"}}, "OAuth2 error: Invalid redirection request"},
      {{{"query", "error=access_denied&error_description=no+thanks&state={state}"}},
       "OAuth2 error: access_denied: no thanks"},
  };
  for (const Case& c : cases) {
    SetUp();
    script_authorize(c.authorize);
    EXPECT_EQ(outcome(login_with_browser(client())), c.error) << c.authorize;
    EXPECT_EQ(browser_reply(), "") << c.authorize;
    EXPECT_EQ(requests("token"), json::array());
    EXPECT_EQ(requests("rest"), json::array());
  }
}

TEST_F(LoginTest, TheEndpointsRefusalIsShownWithItsDescriptionAndLink) {
  script_authorize();
  script({{"kind", "rest"},
          {"match", {{"method", "POST"}, {"path", "/oauth/token"}}},
          {"answer",
           {{"status", 400},
            {"json",
             {{"error", "invalid_grant"},
              {"error_description", "code expired"},
              {"error_uri", "https://help.invalid/e"}}}}}});
  EXPECT_EQ(outcome(login_with_browser(client())),
            "OAuth2 error: invalid_grant: code expired (see https://help.invalid/e)");
}

TEST_F(LoginTest, ATakenPortOrABrowserThatFailsEndsTheLoginAndNothingIsSent) {
  auto taken = RedirectListener::bind(port_);
  ASSERT_TRUE(taken);
  EXPECT_THAT(outcome(login_with_browser(client())), StartsWith("IO error: Address already in use"));

  SetUp();
  for (const char* browser : {"/bin/false", "/nonexistent/browser"}) {
    ::setenv("BROWSER", browser, 1);
    EXPECT_EQ(outcome(login_with_browser(client())), "Invalid user input") << browser;
  }
}

TEST_F(LoginTest, UnparsableAddressesAreRefusedBeforeAnythingIsSent) {
  for (auto member :
       {&zembu_common::config::ConfigOAuth2::auth_url, &zembu_common::config::ConfigOAuth2::token_url,
        &zembu_common::config::ConfigOAuth2::redirect_url}) {
    auto bad = settings();
    bad.*member = "not a url";
    auto made = make_client(bad);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text(), "OAuth2 error: relative URL without a base");
  }
}

TEST_F(LoginTest, TerminalLoginRefusalsAndUnusableAnswers) {
  // The user and the password come from the caller: no prompt is asked.
  auto run = [&] { return outcome(login_with_terminal(client(), "ann", "pw")); };
  script({{"kind", "token"},
          {"answer",
           {{"client_id", "zembu-cli"},
            {"client_secret", "cli-secret"},
            {"username", "ann"},
            {"password", "other"}}}});
  EXPECT_EQ(run(), "OAuth2 error: invalid_grant: bad user credentials");

  const auto answer = [](int status, json body) {
    json answer = {{"status", status}};
    if (body.is_string())
      answer["body"] = body;
    else
      answer["json"] = body;
    script({{"kind", "rest"}, {"match", {{"path", "/oauth/token"}}}, {"answer", answer}});
  };
  answer(500, "");
  EXPECT_EQ(run(), "OAuth2 error: Other error: Server returned empty error response");
  answer(200, "not json");
  EXPECT_THAT(run(), AllOf(StartsWith("OAuth2 error: "), EndsWith(": not json")));
  // A token answer without its type is unusable, and the token it carries is not shown.
  answer(200, json{{"access_token", "leaked-token"}});
  EXPECT_THAT(run(), AllOf(StartsWith("OAuth2 error: "), Not(HasSubstr("leaked-token"))));

  auto unreachable = settings();
  unreachable.token_url = "http://127.0.0.1:" + std::to_string(port_) + "/oauth/token";
  EXPECT_EQ(outcome(login_with_terminal(*make_client(unreachable), "ann", "pw")),
            "OAuth2 error: Request failed");
  for (const auto& [user, password] : {std::pair{"", "pw"}, std::pair{"ann", ""}})
    EXPECT_EQ(outcome(login_with_terminal(client(), user, password)), "Invalid user input");

  // An endpoint that takes the request and never answers is named, once the client stops waiting.
  script({{"kind", "rest"}, {"match", {{"path", "/oauth/token"}}}, {"answer", {{"delay_ms", 3000}}}});
  LoginClient impatient = client();
  impatient.token_endpoint.http =
      zembu_common::utils::http_client::HttpClient::make({.total = std::chrono::milliseconds(500)});
  EXPECT_EQ(
      outcome(login_with_terminal(impatient, "ann", "pw")),
      "OAuth2 error: Request failed: the token endpoint " + http() + "/oauth/token did not answer in time");
}

}  // namespace
}  // namespace zembu::command::auth
