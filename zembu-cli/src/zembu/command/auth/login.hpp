// The two ways of getting an access token from the configuration's authorization server: the
// password grant in the terminal, and the authorization-code grant with PKCE in the browser.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <zembu/utils/error.hpp>
#include <zembu_common/ai/oauth2.hpp>
#include <zembu_common/config.hpp>
#include <zembu_common/utils/secret.hpp>

namespace zembu::command::auth {

/// What one login needs of a configuration's OAuth2 settings, its addresses checked. Token
/// requests go through an HTTP client of their own, not the platform client's.
struct LoginClient {
  zembu_common::ai::oauth2::Client token_endpoint;
  std::string auth_url;      // as the URL parser wrote it
  std::string redirect_url;  // as configured: the server compares it with what it has on record
  std::string scope;         // one value, sent whole
  std::uint16_t redirect_port = 0;
};

/// The client of `settings`' authorization server; OAuth2 with the URL parser's reason when the
/// authorization, token or redirect address does not parse (checked in that order), before anything
/// is sent.
std::expected<LoginClient, utils::error::Error> make_client(
    const zembu_common::config::ConfigOAuth2& settings);

/// The password grant: asks "User" when no user is given and "Password" when no password is;
/// UserInput for an empty one (the user before the password is asked). The endpoint's refusal or
/// an unusable answer is OAuth2 ("invalid_grant: bad user credentials").
std::expected<zembu_common::utils::secret::Secret, utils::error::Error> login_with_terminal(
    const LoginClient& client, std::optional<std::string> user, std::optional<std::string> password);

/// The authorization-code grant with PKCE (S256) and a random state: listens on
/// 127.0.0.1:redirect_port (Io when it cannot), then starts the browser on the authorization page
/// (UserInput when it cannot start or fails), takes the code from the one redirect it receives
/// (see RedirectListener), checks the state ("State validation failed") and exchanges the code.
std::expected<zembu_common::utils::secret::Secret, utils::error::Error> login_with_browser(
    const LoginClient& client);

}  // namespace zembu::command::auth
