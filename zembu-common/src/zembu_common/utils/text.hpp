// Small text helpers shared by the protocol code: ASCII case folding (header names, charset labels,
// secret names) and base64.
#pragma once

#include <string>
#include <string_view>

namespace zembu_common::utils::text {

/// `c` lower-cased if it is an ASCII letter.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// `text` with its ASCII letters lower-cased; every other byte kept.
std::string ascii_lower(std::string_view text);

/// Whether `a` and `b` are equal but for the case of ASCII letters.
bool iequals(std::string_view a, std::string_view b);

/// `bytes` in standard base64 with padding.
std::string base64(std::string_view bytes);
/// `bytes` in URL-safe base64 ("-" and "_") without padding.
std::string base64url(std::string_view bytes);

}  // namespace zembu_common::utils::text
