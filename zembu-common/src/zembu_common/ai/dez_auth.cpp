// Putting a token into the client: an OAuth2 password grant, a user access token checked for
// expiry, or a token taken as it is.
#include <fmt/format.h>
#include <openssl/evp.h>

#include <chrono>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/model/token.hpp>
#include <zembu_common/utils/http_client.hpp>
#include <zembu_common/utils/text.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/codec_impl.hpp>  // for the token answers, records of this file only
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_common::ai::dez {

using error::Error;
using utils::http::Url;
using utils::secret::Secret;

namespace {

using utils::util::form_urlencode;

constexpr std::string_view kOAuth2Failure = "Impossible to authenticate with OAUTH2: ";

/// The part of a successful token answer that the client uses; the type is required of every
/// answer, though its value does not matter here.
struct TokenResponse {
  Secret access_token;
  std::string token_type;

  static constexpr std::string_view type_name = "TokenResponse";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(
        field<&TokenResponse::access_token>(0, "access_token").json("access_token").json_only(),
        field<&TokenResponse::token_type>(0, "token_type").json("token_type").json_only());
  }
};

/// The error answer of a token endpoint.
struct TokenError {
  std::string error;
  std::optional<std::string> error_description;
  std::optional<std::string> error_uri;

  static constexpr std::string_view type_name = "TokenError";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(
        field<&TokenError::error>(0, "error").json_only(),
        field<&TokenError::error_description>(0, "error_description").json("error_description").json_only(),
        field<&TokenError::error_uri>(0, "error_uri").json("error_uri").json_only());
  }
};

using utils::text::base64;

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

/// A body as the failure text shows it: masked text when it is UTF-8, else its byte values.
std::string failure_body(std::string_view body) {
  if (zembu_grpc::is_valid_utf8(body)) return utils::util::shown_body(body);
  const std::string_view head = body.substr(0, utils::util::kShownBodyLimit);
  std::vector<unsigned> values;
  for (const char c : head) values.push_back(static_cast<unsigned char>(c));
  std::string list = fmt::format("[{}]", fmt::join(values, ", "));
  if (head.size() < body.size()) list += fmt::format("... ({} more bytes)", body.size() - head.size());
  return list;
}

/// The access token of the token endpoint's answer, or the failure the user is shown.
std::expected<Secret, Error> read_token_answer(const utils::http_client::Response& answer) {
  if (answer.body_error) {
    return std::unexpected(oauth2_failure(debug_record("Request", {{"message", *answer.body_error}})));
  }
  if (answer.status >= 200 && answer.status <= 299) {
    auto token = zembu_grpc::json::from_json<TokenResponse>(answer.body);
    // The record reader would also take an array of the values; a token answer is an object.
    if (token && zembu_grpc::json::Reader(answer.body).peek() == zembu_grpc::json::Reader::Kind::Object) {
      return std::move(token->access_token);
    }
    const std::string reason =
        token ? "invalid type: sequence, expected struct TokenResponse" : token.error().text();
    return std::unexpected(oauth2_failure(fmt::format("{}: {}", reason, failure_body(answer.body))));
  }
  if (auto refusal = zembu_grpc::json::from_json<TokenError>(answer.body)) {
    return std::unexpected(
        oauth2_failure(debug_record("ServerResponse", {{"error", refusal->error},
                                                       {"error_description", refusal->error_description},
                                                       {"error_uri", refusal->error_uri}})));
  }
  return std::unexpected(oauth2_failure(fmt::format("UnexpectedResponse {{ status: {}, body: {} }}",
                                                    answer.status, failure_body(answer.body))));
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
  const Url token_url = *Url::parse(base + "/oauth/token");
  if (!client.http_client)
    return std::unexpected(oauth2_failure(debug_record("Request", {{"message", "no HTTP client"}})));
  // Each part is form-encoded before the pair is joined, so that a ":" in the id cannot move the split.
  const std::string basic = base64(form_urlencode(credentials.client_id) + ":" +
                                   form_urlencode(credentials.client_secret.expose()));
  utils::http_client::Request request{
      .method = "POST",
      .url = std::string(token_url.text()),
      .headers = {{"Authorization", "Basic " + basic, true},
                  {"Content-Type", "application/x-www-form-urlencoded"},
                  {"Accept", "application/json"}},
      .body =
          fmt::format("grant_type=password&username={}&password={}&scope=all",
                      form_urlencode(credentials.username), form_urlencode(credentials.password.expose())),
  };
  auto answer = client.http_client->send(request);
  if (!answer)
    return std::unexpected(oauth2_failure(debug_record("Request", {{"message", answer.error().message}})));
  return read_token_answer(*answer);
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
