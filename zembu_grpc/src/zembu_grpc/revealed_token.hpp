// Display record of a new application token, beside the protocol package.
#pragma once

#include <string_view>
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc {

/// A token shown with its value in clear. Every other view of a token masks the value; the commands
/// that create or renew a token print this one, once, so that the user can copy the new value. Its
/// table and description are the token's, and so are its JSON and YAML: it is the token itself,
/// with the token's field table, under a name of its own.
struct RevealedToken : ai::v1::Token {
  static constexpr std::string_view package = "";
  static constexpr std::string_view type_name = "RevealedToken";
};

}  // namespace zembu_grpc

/// Every message of this header, once. Their codecs are compiled in revealed_token_codecs.cpp only.
#define ZEMBU_REVEALED_TOKEN_MESSAGES(X) X(zembu_grpc::RevealedToken)
ZEMBU_REVEALED_TOKEN_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_REVEALED_TOKEN_MESSAGES(ZEMBU_DECLARE_VIEW)
