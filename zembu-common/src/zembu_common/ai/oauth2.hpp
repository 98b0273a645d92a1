// The client side of OAuth2 as the program logs in: the authorization request of the code grant with
// PKCE, and the token requests of the password and authorization-code grants, the client
// authenticated by HTTP Basic. A token request's failure comes back classified, not worded: the
// client core and the login each show it in their own terms.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include <zembu_common/utils/http_client.hpp>
#include <zembu_common/utils/secret.hpp>

namespace zembu_common::ai::oauth2 {

/// One pair of a form or a query, neither encoded yet.
using Pair = std::pair<std::string, std::string>;

/// The error answer of a token endpoint (RFC 6749, section 5.2).
struct TokenErrorResponse {
  std::string error;
  std::optional<std::string> error_description;
  std::optional<std::string> error_uri;
  bool operator==(const TokenErrorResponse&) const = default;
};

/// Why a token request gave no token.
struct TokenFailure {
  /// No answer came, or its body broke off.
  struct NoAnswer {
    std::string message;
    utils::http_client::Failure::Why why = utils::http_client::Failure::Why::other;
  };
  /// The endpoint answered with an OAuth2 error: each field as utils::util::shown_body shows it.
  struct Refused {
    TokenErrorResponse response;
  };
  /// The answer is neither a token (status 2xx) nor an OAuth2 error (any other status). `body` is
  /// the answer as received: show it through utils::util::shown_body.
  struct Unreadable {
    std::uint16_t status = 0;
    std::string reason;
    std::string body;
  };
  /// The endpoint answered a token that no request header can carry (`reason`, from
  /// utils::http::token_problem): it could never be sent, so it is not handed on.
  struct Unsendable {
    std::string reason;
  };
  std::variant<NoAnswer, Refused, Unreadable, Unsendable> kind;
};

/// The client of one authorization server.
struct Client {
  std::string client_id;
  utils::secret::Secret client_secret;
  std::string token_url;
  std::shared_ptr<utils::http_client::HttpClient> http;

  /// Posts `form` to the token endpoint, the client authenticated by HTTP Basic (id and secret each
  /// form-encoded, joined by ":", in base64), and returns the answer's access token, refused when
  /// it could never be sent. The request
  /// and the answer are logged at debug level, the form through mask_form and the answer through
  /// mask_body, so no password, code or token shows.
  std::expected<utils::secret::Secret, TokenFailure> request_token(std::span<const Pair> form) const;
};

/// A PKCE pair (RFC 7636, method S256): a verifier of 43 characters drawn from 32 random bytes, and
/// its challenge, the base64url of its SHA-256.
struct Pkce {
  utils::secret::Secret verifier;
  std::string challenge;

  static Pkce generate();
  /// The challenge of `verifier`.
  static std::string challenge_of(std::string_view verifier);
};

/// `bytes` random bytes in base64url without padding: an anti-forgery state.
std::string random_token(std::size_t bytes = 16);

}  // namespace zembu_common::ai::oauth2
