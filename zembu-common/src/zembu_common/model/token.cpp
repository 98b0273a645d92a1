#include <zembu_common/model/token.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::model::token {
namespace {

/// The 6-bit value of a URL-safe base64 character, -1 for any other.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> decode_base64url(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int value = sextet(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  // Bits beyond the last whole byte must be zero, so that each byte string has one encoding.
  if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;
  return out;
}

std::optional<AccessTokenClaims> read_claims(std::string_view token) {
  const std::size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view rest = token.substr(first + 1);
  const auto payload = decode_base64url(rest.substr(0, rest.find('.')));
  if (!payload) return std::nullopt;
  // The record reader would also take an array of the values; a payload is an object.
  if (zembu_grpc::json::Reader(*payload).peek() != zembu_grpc::json::Reader::Kind::Object)
    return std::nullopt;
  auto claims = zembu_grpc::json::from_json<AccessTokenClaims>(*payload);
  if (!claims) return std::nullopt;
  return std::move(*claims);
}

}  // namespace zembu_common::model::token
