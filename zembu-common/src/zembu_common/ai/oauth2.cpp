#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <vector>
#include <zembu_common/ai/oauth2.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/fatal.hpp>
#include <zembu_common/utils/http.hpp>
#include <zembu_common/utils/text.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/codec_impl.hpp>  // for the token answers, records of this file only
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::ai::oauth2 {
namespace {

using utils::secret::Secret;
using utils::util::form_urlencode;

constexpr log::Logger logger("zembu_common::ai::oauth2");

/// The part of a successful token answer that is used; the type is required of every answer,
/// though its value does not matter here.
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

/// The error answer as it is read.
struct TokenErrorRecord {
  std::string error;
  std::optional<std::string> error_description;
  std::optional<std::string> error_uri;

  static constexpr std::string_view type_name = "TokenError";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = TokenErrorRecord;
    return zembu_grpc::field_list(
        field<&T::error>(0, "error").json_only(),
        field<&T::error_description>(0, "error_description").json("error_description").json_only(),
        field<&T::error_uri>(0, "error_uri").json("error_uri").json_only());
  }
};

/// The form as it is sent: each name and value form-encoded, pairs joined by "&".
std::string encode_form(std::span<const Pair> form) {
  std::string out;
  for (const auto& [name, value] : form) {
    if (!out.empty()) out += '&';
    out += form_urlencode(name);
    out += '=';
    out += form_urlencode(value);
  }
  return out;
}

/// The access token of the token endpoint's answer, or why there is none.
std::expected<Secret, TokenFailure> read_answer(const utils::http_client::Response& answer) {
  if (answer.body_error) return std::unexpected(TokenFailure{TokenFailure::NoAnswer{*answer.body_error}});
  if (answer.status >= 200 && answer.status <= 299) {
    auto token = zembu_grpc::json::from_json<TokenResponse>(answer.body);
    // The record reader would also take an array of the values; a token answer is an object.
    if (token && zembu_grpc::json::Reader(answer.body).peek() == zembu_grpc::json::Reader::Kind::Object) {
      if (auto problem = utils::http::token_problem(token->access_token.expose()))
        return std::unexpected(TokenFailure{TokenFailure::Unsendable{std::move(*problem)}});
      return std::move(token->access_token);
    }
    std::string reason = token ? "invalid type: sequence, expected struct TokenResponse"
                               : utils::util::shown_reading(std::move(token.error()), answer.body,
                                                            zembu_grpc::json::from_json<TokenResponse>)
                                     .text();
    return std::unexpected(
        TokenFailure{TokenFailure::Unreadable{answer.status, std::move(reason), answer.body}});
  }
  // A refusal's fields are shown: read from the answer as judged for every line (log::mask_answer).
  auto refusal = zembu_grpc::json::from_json<TokenErrorRecord>(log::mask_answer(answer.body));
  if (refusal && zembu_grpc::json::Reader(answer.body).peek() == zembu_grpc::json::Reader::Kind::Object) {
    // Each field is a text of the answer, which may quote what the request sent at any length.
    const auto shown = [](const std::optional<std::string>& field) -> std::optional<std::string> {
      if (!field) return std::nullopt;
      return utils::util::shown_body(*field);
    };
    return std::unexpected(
        TokenFailure{TokenFailure::Refused{{utils::util::shown_body(refusal->error),
                                            shown(refusal->error_description), shown(refusal->error_uri)}}});
  }
  std::string reason = refusal ? "invalid type: sequence, expected struct TokenError"
                               : utils::util::shown_reading(std::move(refusal.error())).text();
  return std::unexpected(
      TokenFailure{TokenFailure::Unreadable{answer.status, std::move(reason), answer.body}});
}

/// `count` random bytes; stops the program when the generator fails, as nothing safe can be drawn.
std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
    utils::fatal("Unexpected error");
  return bytes;
}

}  // namespace

std::expected<Secret, TokenFailure> Client::request_token(std::span<const Pair> form) const {
  if (!http) return std::unexpected(TokenFailure{TokenFailure::NoAnswer{"no HTTP client"}});
  // Each part is form-encoded before the pair is joined, so that a ":" in the id cannot move the split.
  const std::string basic =
      utils::text::base64(form_urlencode(client_id) + ":" + form_urlencode(client_secret.expose()));
  const utils::http_client::Request request{
      .method = "POST",
      .url = token_url,
      .headers = {{"Authorization", "Basic " + basic, true},
                  {"Content-Type", "application/x-www-form-urlencoded"},
                  {"Accept", "application/json"}},
      .body = encode_form(form),
  };
  if (logger.debug.enabled()) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& header : request.headers) headers.emplace_back(header.name, header.value);
    logger.debug(fmt::format("OAuth2 token request POST {}", log::mask_url(request.url)),
                 {{"headers", log::headers_text(headers, log::HeaderForm::Plain)},
                  {"body", log::mask_form(*request.body)}});
  }
  // A refusal is read as whole as a token: its fields are shown, each cut to a line.
  auto answer = http->send(
      request, {.accepted = utils::http_client::bound::kToken, .refused = utils::http_client::bound::kToken});
  if (!answer) {
    logger.debug("OAuth2 token request failed", {{"error", answer.error().message}});
    return std::unexpected(
        TokenFailure{TokenFailure::NoAnswer{std::move(answer.error().message), answer.error().why}});
  }
  if (logger.debug.enabled()) {
    logger.debug(fmt::format("OAuth2 token answer {}", answer->status),
                 {{"body", utils::util::logged_body(answer->body)}});
  }
  return read_answer(*answer);
}

Pkce Pkce::generate() {
  std::string verifier = utils::text::base64url(random_bytes(32));
  std::string challenge = challenge_of(verifier);
  return Pkce{Secret::from(std::move(verifier)), std::move(challenge)};
}

std::string Pkce::challenge_of(std::string_view verifier) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(verifier.data(), verifier.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
    utils::fatal("Unexpected error");
  return utils::text::base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), size));
}

std::string random_token(std::size_t bytes) {
  return utils::text::base64url(random_bytes(bytes));
}

}  // namespace zembu_common::ai::oauth2
