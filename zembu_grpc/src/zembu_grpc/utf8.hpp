#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zembu_grpc {

/// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

/// Whether every byte of `text` is ASCII: the common case, which a writer checks in line before it
/// calls is_valid_utf8.
inline bool is_ascii(std::string_view text) {
  // Eight bytes at a time: the high bit of any byte survives the OR.
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t any = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    any |= word;
  }
  for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
  return (any & 0x8080808080808080ull) == 0;
}

/// The length in bytes of the well-formed character that starts at `text[i]`; 0 when none does.
std::size_t char_length_at(std::string_view text, std::size_t i);

/// `bytes` as text: its well-formed characters as they are, and every byte that is not part of one
/// written "\xNN" (upper-case hexadecimal), nothing after it taken with it.
std::string escape_invalid_utf8(std::string_view bytes);

/// Decodes the code point at `text[i]` of well-formed UTF-8 and advances `i` past it.
char32_t next_code_point(std::string_view text, std::size_t& i);

/// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);

}  // namespace zembu_grpc
