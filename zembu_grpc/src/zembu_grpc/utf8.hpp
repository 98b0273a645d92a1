#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zembu_grpc {

/// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

/// The length in bytes of the well-formed character that starts at `text[i]`; 0 when none does.
std::size_t char_length_at(std::string_view text, std::size_t i);

/// Decodes the code point at `text[i]` of well-formed UTF-8 and advances `i` past it.
char32_t next_code_point(std::string_view text, std::size_t& i);

/// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);

}  // namespace zembu_grpc
