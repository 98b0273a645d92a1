/*
 * Gets an access token for the current configuration by password or through the browser, and
 * stores it. run() resolves the password, obtain_token() picks the way, and both ways end in
 * request_token(), which turns a failure into text for the user. The context is changed only once
 * a token is in hand, and is then saved. keep_run_token() is the separate path for a token the
 * user already has: it is tried on the platform before it is kept.
 */
#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <vector>
#include <zembu/command/auth/auth.hpp>
#include <zembu/command/auth/browser.hpp>
#include <zembu/command/auth/login.hpp>
#include <zembu/command/auth/redirect.hpp>
#include <zembu/config/context.hpp>
#include <zembu/config/view.hpp>
#include <zembu/opts/help_pages.hpp>
#include <zembu/opts/secret.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/ai/account.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/url/parser.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu::command::auth {
namespace {

namespace oauth2 = zembu_common::ai::oauth2;
using utils::error::Error;
using utils::ui::printer::Printer;
using zembu_common::utils::secret::Secret;

/// Shown after the first login that went through the menu.
constexpr std::string_view kWhatNext = R"(# What to do next?

## Run a Docker image on a GPU instance.
```
> zembu job run --help
> zembu job run --gpu 4 <docker-image>
> zembu job list
```

## Manage jobs
```
> zembu help job
```

## Upload and download data
```
> zembu help data
```

## Manage registries
```
> zembu help registry
```
)";

}  // namespace

// All three addresses are parsed before anything is sent, so a malformed one is refused here with
// the parser's reason.
std::expected<LoginClient, Error> make_client(const zembu_common::config::ConfigOAuth2& settings) {
  std::array<std::string, 3> parsed;
  // The order fixes the indexes used below: 0 is the authorization address, 1 the token endpoint,
  // 2 the redirect.
  const std::array<const std::string*, 3> texts = {&settings.auth_url, &settings.token_url,
                                                   &settings.redirect_url};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto url = zembu_common::utils::url::parse(*texts[i]);
    if (!url)
      return std::unexpected(Error::oauth2(std::string(zembu_common::utils::url::reason_text(url.error()))));
    parsed[i] = std::string(url->text());
  }
  // The first two addresses go on in their parsed form, but the redirect keeps the configured
  // text, since OAuth2 servers compare redirect addresses as exact strings.
  return LoginClient{
      .token_endpoint = {settings.client_id, Secret::from(settings.client_secret), parsed[1],
                         zembu_common::utils::http_client::HttpClient::make()},
      .auth_url = parsed[0],
      .redirect_url = settings.redirect_url,
      .scope = settings.scope,
      .redirect_port = settings.redirect_port,
  };
}

namespace {

/// A failed token request to `endpoint` as the user sees it: the endpoint's error code with its
/// description and link, the reason an answer could not be read with the answer, or that the
/// request failed, saying why when the endpoint kept silent, redirected it where it may not go or
/// answered past the bound of a token's answer, or that the token it answered could never be sent.
Error token_error(const oauth2::TokenFailure& failure, std::string_view endpoint) {
  using F = oauth2::TokenFailure;
  using Why = zembu_common::utils::http_client::Failure::Why;
  // The visitor has one branch per kind of failure; the last one takes an answer that could not be
  // read as a token.
  return Error::oauth2(std::visit(
      [endpoint](const auto& kind) -> std::string {
        using K = std::remove_cvref_t<decltype(kind)>;
        if constexpr (std::same_as<K, F::NoAnswer>) {
          if (kind.why == Why::timed_out)
            return fmt::format("Request failed: the token endpoint {} did not answer in time",
                               zembu_common::log::mask_url(endpoint));
          // These three reasons bring a message worth showing; any other failure to get an answer
          // gives only the bare text below.
          if (kind.why == Why::redirect_refused || kind.why == Why::too_large || kind.why == Why::silent)
            return "Request failed: " + kind.message;
          return "Request failed";
        } else if constexpr (std::same_as<K, F::Refused>) {
          return refusal_text(kind.response.error, kind.response.error_description, kind.response.error_uri);
        } else if constexpr (std::same_as<K, F::Unsendable>) {
          return fmt::format(
              "the token endpoint {} answered an access token that could never be sent ({}); "
              "it was not kept",
              zembu_common::log::mask_url(endpoint), kind.reason);
        } else {
          // A 502 with no body ends here, as there is nothing to quote. A 200 with no body does
          // not: it falls through to the reason it could not be read.
          if ((kind.status < 200 || kind.status > 299) && kind.body.empty())
            return "Other error: Server returned empty error response";
          return fmt::format("{}: {}", kind.reason, zembu_common::utils::util::shown_body(kind.body));
        }
      },
      failure.kind));
}

// The last step of both ways to log in: the form says which grant is used, and the client supplies
// the endpoint.
std::expected<Secret, Error> request_token(const LoginClient& client, std::span<const oauth2::Pair> form) {
  auto token = client.token_endpoint.request_token(form);
  if (!token) return std::unexpected(token_error(token.error(), client.token_endpoint.token_url));
  return std::move(*token);
}

}  // namespace

// Asks only for what was not given. Both values must be non-empty, and that is checked before any
// request.
std::expected<Secret, Error> login_with_terminal(const LoginClient& client, std::optional<std::string> user,
                                                 std::optional<std::string> password) {
  if (!user) {
    auto typed = Printer::ask_input("User");
    if (!typed) return std::unexpected(Error(typed.error()));
    user = std::move(*typed);
  }
  // This also catches an empty name given by the caller, which skips the question above because
  // the optional is set.
  if (user->empty()) return std::unexpected(Error(Error::UserInput{}));
  if (!password) {
    auto typed = Printer::ask_password("Password");
    if (!typed) return std::unexpected(Error(typed.error()));
    password = std::move(*typed);
  }
  if (password->empty()) return std::unexpected(Error(Error::UserInput{}));
  std::vector<oauth2::Pair> form = {{"grant_type", "password"}, {"username", *user}, {"password", *password}};
  // The scope is left out altogether when none is configured, rather than sent empty.
  if (!client.scope.empty()) form.emplace_back("scope", client.scope);
  return request_token(client, form);
}

// The authorization code flow with PKCE: the page's address carries only the challenge, and the
// verifier stays in this process until the code is exchanged. Someone who sees the redirect's code
// alone cannot redeem it.
std::expected<Secret, Error> login_with_browser(const LoginClient& client) {
  const oauth2::Pkce pkce = oauth2::Pkce::generate();
  // A fresh value for each login, sent with the page's address and expected back in the redirect.
  const std::string state = oauth2::random_token();
  std::vector<oauth2::Pair> query = {{"response_type", "code"},
                                     {"client_id", client.token_endpoint.client_id},
                                     {"state", state},
                                     {"code_challenge", pkce.challenge},
                                     {"code_challenge_method", "S256"},
                                     {"redirect_uri", client.redirect_url}};
  if (!client.scope.empty()) query.emplace_back("scope", client.scope);
  const std::string url = zembu_common::ai::dez::with_query(client.auth_url, query);
  // Listening before the browser starts: a fast redirect never finds the port closed.
  auto listener = RedirectListener::bind(client.redirect_port);
  if (!listener) return std::unexpected(std::move(listener.error()));
  auto browser = Browser::open(url);
  if (!browser) return std::unexpected(std::move(browser.error()));
  // Only the redirect that brings this state back ends the wait: a request with another state,
  // from whatever made it, is turned away like any stray request.
  auto redirect = listener->receive(state, [&] { return browser->check(); });
  if (!redirect) return std::unexpected(std::move(redirect.error()));
  // The verifier must belong to the challenge sent earlier, and the redirect address must repeat
  // the one in the query, or the server refuses the exchange.
  const std::vector<oauth2::Pair> form = {{"grant_type", "authorization_code"},
                                          {"code", redirect->code},
                                          {"code_verifier", pkce.verifier.expose()},
                                          {"redirect_uri", client.redirect_url}};
  return request_token(client, form);
}

namespace {

/// The token of the login, the way the user chose; `asked` when no password was given.
std::expected<Secret, Error> obtain_token(const opts::Login& options, std::optional<std::string> password) {
  const zembu::config::Config current = zembu::config::Config::get();
  auto client = make_client(current.config.oauth2);
  if (!client) return std::unexpected(std::move(client.error()));
  // A password given up front settles the way without a menu; a missing user name is then still
  // asked for.
  if (password) return login_with_terminal(*client, options.username, std::move(password));
  // The position matters: the test below takes index 0 as the terminal, and anything else as the
  // browser.
  const std::array<std::string, 2> ways = {"Terminal (login directly inside this terminal)",
                                           "Browser (open a login page on your browser)"};
  auto way = Printer::ask_select("How do you want to login", ways);
  if (!way) return std::unexpected(Error(way.error()));
  // The menu's terminal way asks for the user again, whatever --username said.
  if (*way == 0) return login_with_terminal(*client, std::nullopt, std::nullopt);
  return login_with_browser(*client);
}

}  // namespace

// The order keeps a failed login from touching the store: password, token, then the changes to the
// context and the save.
dispatch::Done run(const opts::Login& options, dispatch::Env& env) {
  config::Context& context = env.context;
  auto password = opts::secret::resolve(options.password);
  if (!password) return std::unexpected(std::move(password.error()));
  // Worked out now because the password is moved into obtain_token() below, yet the answer is
  // needed again after the login.
  const bool asked = !password->has_value();
  if (asked)
    Printer::print_help(opts::page_markdown(opts::HelpPage::Login),
                        context.is_toggle(config::Toggle::HelpLogin));

  auto token = obtain_token(options, std::move(*password));
  if (!token) return std::unexpected(std::move(token.error()));
  // The old login is cleared before the new token is set; the other way round, the clearing could
  // take the new token with it.
  context.logout(true);
  context.set_access_token(std::move(*token));
  if (auto saved = context.save(); !saved) return std::unexpected(Error(std::move(saved.error())));
  print_outcome("You are now logged in.");

  if (asked) {
    // The switch is read for this page before toggle() changes it, so the pages before and after
    // the login go by the same setting.
    Printer::print_help(kWhatNext, context.is_toggle(config::Toggle::HelpLogin));
    if (auto toggled = context.toggle(config::Toggle::HelpLogin); !toggled)
      return std::unexpected(Error(std::move(toggled.error())));
  }
  // Logging in as a user ends the use of a kept application token.
  if (context.drop_app_token()) {
    // The store is written a second time only when drop_app_token() reports true; otherwise the
    // save above was the last.
    if (auto saved = context.save(); !saved) return std::unexpected(zembu::Error(std::move(saved.error())));
  }
  return {};
}

// The builder is a parameter, so a caller can supply another way to make the client; the default
// is the one the commands use.
dispatch::Done keep_run_token(dispatch::Env& env, dispatch::ClientBuilder build) {
  auto client = build(env.context);
  if (!client) return std::unexpected(std::move(client.error()));
  if (auto proved = zembu_common::ai::dez::me(*client); !proved)
    return std::unexpected(zembu::Error(std::move(proved.error())));
  // Reached only after the platform has answered who the token belongs to, so a refused token
  // leaves the context and its file as they were.
  env.context.keep_run_token();
  if (auto saved = env.context.save(); !saved) return std::unexpected(zembu::Error(std::move(saved.error())));
  return {};
}

}  // namespace zembu::command::auth
