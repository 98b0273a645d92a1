// Putting a token into the client: an OAuth2 password grant, a user access token checked for
// expiry, or a token taken as it is.
#include <fmt/format.h>

#include <chrono>
#include <vector>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/oauth2.hpp>
#include <zembu_common/model/token.hpp>
#include <zembu_common/utils/http.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/debug.hpp>

namespace zembu_common::ai::dez {

using error::Error;
using utils::http::Url;
using utils::secret::Secret;

namespace {

constexpr std::string_view kOAuth2Failure = "Impossible to authenticate with OAUTH2: ";

/// Name { field: "text", ... } of the fields that are present.
std::string debug_record(
    std::string_view name,
    std::initializer_list<std::pair<std::string_view, std::optional<std::string_view>>> fields) {
  std::string out(name);
  out += " {";
  const char* separator = " ";
  for (const auto& [field, value] : fields) {
    if (!value) continue;
    fmt::format_to(std::back_inserter(out), "{}{}: ", separator, field);
    zembu_grpc::debug::write_string(out, *value);
    separator = ", ";
  }
  return out += " }";
}

Error oauth2_failure(std::string_view detail) {
  return Error::OAuth2{fmt::format("{}{}", kOAuth2Failure, detail)};
}

/// The failure of a token request as the client shows it.
Error token_failure(const oauth2::TokenFailure& failure) {
  using F = oauth2::TokenFailure;
  return std::visit(
      [](const auto& kind) {
        using K = std::remove_cvref_t<decltype(kind)>;
        if constexpr (std::same_as<K, F::NoAnswer>) {
          return oauth2_failure(debug_record("Request", {{"message", kind.message}}));
        } else if constexpr (std::same_as<K, F::Refused>) {
          const auto& r = kind.response;
          return oauth2_failure(debug_record(
              "ServerResponse",
              {{"error", r.error}, {"error_description", r.error_description}, {"error_uri", r.error_uri}}));
        } else if constexpr (std::same_as<K, F::Unsendable>) {
          return Error(Error::TokenUnsendable{kind.reason});
        } else if (kind.status >= 200 && kind.status <= 299) {
          return oauth2_failure(fmt::format("{}: {}", kind.reason, utils::util::shown_body(kind.body)));
        } else {
          return oauth2_failure(fmt::format("UnexpectedResponse {{ status: {}, body: {} }}", kind.status,
                                            utils::util::shown_body(kind.body)));
        }
      },
      failure.kind);
}

/// The resource owner password grant against `api_http_url` + "/oauth/token", with the client
/// authenticated by HTTP Basic; the access token of the answer.
std::expected<Secret, Error> password_grant(const DezClient& client,
                                            const AuthCredentials::OAuth2Password& credentials) {
  const std::string base(client.api_http_url.text());
  // The authorization endpoint is part of the client's set-up though a password grant never visits it.
  for (const std::string_view path : {"/oauth/authorize", "/oauth/token"}) {
    if (auto url = Url::parse(base + std::string(path)); !url)
      return std::unexpected(Error::OAuth2{url.error().text()});
  }
  const oauth2::Client oauth{credentials.client_id, credentials.client_secret,
                             std::string(Url::parse(base + "/oauth/token")->text()), client.http_client};
  const std::vector<oauth2::Pair> form = {{"grant_type", "password"},
                                          {"username", credentials.username},
                                          {"password", credentials.password.expose()},
                                          {"scope", "all"}};
  auto token = oauth.request_token(form);
  if (!token) return std::unexpected(token_failure(token.error()));
  return std::move(*token);
}

}  // namespace

std::expected<model::token::AccessTokenClaims, Error> DezClient::get_access_token_claims(
    std::string_view token) {
  auto claims = model::token::read_claims(token);
  if (!claims) return std::unexpected(Error::TokenInvalid{});
  return std::move(*claims);
}

std::expected<void, Error> DezClient::authenticate(AuthCredentials credentials) {
  using Kind = AuthCredentials;
  // A token given as it is and no header can carry is refused before anything else is read of it;
  // the token endpoint's answer is judged as it is read.
  const Secret* given = std::visit(
      []<class K>(const K& kind) -> const Secret* {
        if constexpr (std::same_as<K, Kind::OAuth2Password>) {
          return nullptr;
        } else {
          return &kind.token;
        }
      },
      credentials.kind);
  if (given) {
    if (auto problem = utils::http::token_problem(given->expose()))
      return std::unexpected(Error::TokenUnsendable{std::move(*problem)});
  }
  auto token = std::visit(
      [&](auto& kind) -> std::expected<Secret, Error> {
        using K = std::remove_cvref_t<decltype(kind)>;
        if constexpr (std::same_as<K, Kind::OAuth2Password>) {
          return password_grant(*this, kind);
        } else if constexpr (std::same_as<K, Kind::AccessToken>) {
          auto claims = get_access_token_claims(kind.token.expose());
          if (!claims) return std::unexpected(std::move(claims.error()));
          const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
          // A token is still good during the second it expires in.
          if (claims->exp && now > *claims->exp) return std::unexpected(Error::TokenExpired{});
          return std::move(kind.token);
        } else {
          return std::move(kind.token);
        }
      },
      credentials.kind);
  if (!token) return std::unexpected(std::move(token.error()));
  set_access_token(std::move(*token));
  return {};
}

}  // namespace zembu_common::ai::dez
