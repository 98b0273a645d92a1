// What the client reads from an access token: the claims of its payload, without checking the
// signature, which only the platform can.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_common::model::token {

/// The claims of an access token that the client looks at.
struct AccessTokenClaims {
  /// Required, though nothing reads it: a token without it is not one of the platform's.
  std::string project;
  /// Expiry in seconds since the Unix epoch (UTC); absent: never expires as far as we know.
  std::optional<std::int64_t> exp;

  static constexpr std::string_view type_name = "AccessTokenClaims";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(field<&AccessTokenClaims::project>(0, "project"),
                                  field<&AccessTokenClaims::exp>(0, "exp"));
  }
  bool operator==(const AccessTokenClaims&) const = default;
};

/// The bytes of `text` in URL-safe base64 without padding; nothing for "=", a character outside
/// the alphabet, a length of 4n+1 or non-zero bits left over in the last character.
std::optional<std::string> decode_base64url(std::string_view text);

/// The claims of the payload (the second "."-separated part) of `token`; nothing when there is no
/// payload, it does not decode, or it is not exactly one JSON object of the claims.
std::optional<AccessTokenClaims> read_claims(std::string_view token);

}  // namespace zembu_common::model::token

/// The claims read from an access token. Their codecs are compiled in codecs.cpp only.
#define ZEMBU_COMMON_TOKEN_RECORDS(X) X(zembu_common::model::token::AccessTokenClaims)
ZEMBU_COMMON_TOKEN_RECORDS(ZEMBU_DECLARE_CODECS)
