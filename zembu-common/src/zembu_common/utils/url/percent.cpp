/*
 * Writes the bytes found in a caller's set as "%XX" and reads such escapes back, treating each
 * byte alone, whatever character it is part of.
 */
#include <zembu_common/utils/url/percent.hpp>

namespace zembu_common::utils::url {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

}  // namespace

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void percent_encode(std::string& out, char byte, const EncodeSet& set) {
  const auto b = static_cast<unsigned char>(byte);
  if (!set.contains(b)) {
    out += byte;
    return;
  }
  out += '%';
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 0xF];
}

void percent_encode(std::string& out, std::string_view bytes, const EncodeSet& set) {
  for (char c : bytes) percent_encode(out, c, set);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the "%"; "%4" and "%zz" are copied as they stand.
    const int high = i + 2 < text.size() && text[i] == '%' ? hex_value(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_value(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      // Both digits are skipped and the output is not read again, so "%2541" gives "%41", not "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace zembu_common::utils::url
