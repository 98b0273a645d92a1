/*
 * Checks, escapes, decodes and writes UTF-8, with no state kept between calls. The byte rules sit
 * in is_valid_utf8: char_length_at reads a length from the lead byte and has that slice checked
 * there, and escape_invalid_utf8 walks arbitrary bytes through char_length_at. The decoder and
 * append_utf8 check nothing, so callers must pass well-formed text and a code point up to
 * U+10FFFF.
 */
#include <cstring>
#include <zembu_grpc/utf8.hpp>

namespace zembu_grpc {

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Most protocol text is ASCII: check eight bytes at a time.
    if (end - p >= 8) {
      std::uint64_t block;
      // Copied rather than read through a cast pointer, since p may stand at any alignment.
      std::memcpy(&block, p, 8);
      if ((block & 0x8080808080808080ull) == 0) {
        p += 8;
        continue;
      }
    }
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    unsigned char low = 0x80, high = 0xbf;  // allowed range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
      if (c == 0xe0) low = 0xa0;   // overlong
      if (c == 0xed) high = 0x9f;  // surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
      if (c == 0xf0) low = 0x90;   // overlong
      if (c == 0xf4) high = 0x8f;  // above U+10FFFF
    } else {
      return false;
    }
    // The character needs extra + 1 bytes. With E2 82 at the end, 2 <= 2 rejects it, which also
    // keeps the reads of p[1] to p[extra] in bounds.
    if (end - p <= extra) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int i = 2; i <= extra; ++i)
      if ((p[i] & 0xc0) != 0x80) return false;
    p += extra + 1;
  }
  return true;
}

// `i` must be below text.size(): the lead byte is read unchecked, and the subtraction below relies
// on it.
std::size_t char_length_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xc2 && lead <= 0xdf ? 2
                             : lead >= 0xe0 && lead <= 0xef ? 3
                             : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                            : 0;
  if (length == 0 || length > text.size() - i || !is_valid_utf8(text.substr(i, length))) return 0;
  return length;
}

std::string escape_invalid_utf8(std::string_view bytes) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (const std::size_t length = char_length_at(bytes, i)) {
      out.append(bytes.substr(i, length));
      i += length;
      continue;
    }
    // One byte is escaped and the scan resumes at the next, so E2 82 41 gives "\xE2\x82A".
    const auto byte = static_cast<unsigned char>(bytes[i++]);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

char32_t next_code_point(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
  // The shifted mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 more bytes. E2 82
  // AC goes 0x2, 0x82, 0x20AC.
  char32_t cp = c & (0x3f >> extra);
  for (int k = 1; k <= extra && i + k < text.size(); ++k) cp = (cp << 6) | (byte(i + k) & 0x3f);
  i += extra + 1;
  return cp;
}

// Each byte after the lead carries six bits under the mark 0x80; U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

}  // namespace zembu_grpc
