// What every escape a reader of a text decodes stands for: one grammar of them all, read from
// units (the bytes of a view) one at a time, so that the decoders and the quick passes over a text
// read escapes alike.
//   "\": the string escapes of JSON, Python and C: "\"", "\'", "\\", "\/", "\a", "\b", "\f", "\n",
//        "\r", "\t", "\v", octal ("\0", "\42", "\177"), "\xHH", "\uXXXX" (a surrogate pair as one
//        character), "\u{X}" to "\u{XXXXXX}", "\UXXXXXXXX";
//   "%": percent-encoding in either case of hexadecimal, and "%uXXXX" as older scripts wrote;
//   "&": XML and HTML character references: every name HTML knows, with its ";" or, for the names
//        older pages wrote bare, without it (the longest name read wins), decimal and hexadecimal
//        with any leading zeros and with or without ";".
// An escape is read up to the first unit that cannot continue it, which is read again.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <zembu_common/log/mask/entities.hpp>

namespace zembu_common::log::masking {

/// What an escape stands for, and how many units after its first it spans; no bytes when the
/// units read are no escape.
struct Escape {
  std::array<char, 8> bytes{};
  std::size_t size = 0;
  std::size_t used = 0;

  bool none() const { return size == 0; }
  std::string_view text() const { return {bytes.data(), size}; }
};

namespace escapes {

/// The byte `byte`, spanning `used` units after the first.
inline Escape of_byte(unsigned char byte, std::size_t used) {
  Escape escape;
  escape.bytes[0] = static_cast<char>(byte);
  escape.size = 1;
  escape.used = used;
  return escape;
}

inline bool surrogate(char32_t point) {
  return point >= 0xD800 && point <= 0xDFFF;
}

/// The character `point` in UTF-8; none for a surrogate or past Unicode.
inline Escape of_point(char32_t point, std::size_t used) {
  Escape escape;
  if (surrogate(point) || point > 0x10FFFF) return escape;
  const auto put = [&](char32_t byte) { escape.bytes[escape.size++] = static_cast<char>(byte); };
  if (point < 0x80) {
    put(point);
  } else if (point < 0x800) {
    put(0xC0 | (point >> 6));
    put(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    put(0xE0 | (point >> 12));
    put(0x80 | ((point >> 6) & 0x3F));
    put(0x80 | (point & 0x3F));
  } else {
    put(0xF0 | (point >> 18));
    put(0x80 | ((point >> 12) & 0x3F));
    put(0x80 | ((point >> 6) & 0x3F));
    put(0x80 | (point & 0x3F));
  }
  escape.used = used;
  return escape;
}

inline int digit_of(unsigned char c, int base) {
  const int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
  return digit < base ? digit : -1;
}

/// `count` digits of `base` from `units`, as a number; -1 when one is missing.
template <class Units>
long long number(Units& units, int count, int base) {
  long long value = 0;
  for (int i = 0; i < count; ++i) {
    unsigned char c = 0;
    const int digit = units.next(c) ? digit_of(c, base) : -1;
    if (digit < 0) return -1;
    value = value * base + digit;
  }
  return value;
}

/// What each byte after "\" stands for alone, 0 for none.
constexpr std::array<unsigned char, 256> kShort = [] {
  std::array<unsigned char, 256> meant{};
  constexpr std::string_view kNamed = "\"'\\/abfnrtv", kStandsFor = "\"'\\/\a\b\f\n\r\t\v";
  for (std::size_t i = 0; i < kNamed.size(); ++i)
    meant[static_cast<unsigned char>(kNamed[i])] = static_cast<unsigned char>(kStandsFor[i]);
  return meant;
}();

/// Whether a reading of this thread met "\xHH" or an octal escape past ASCII since it was last
/// cleared: a byte of bytes' repr, or a character of a text's (Python's repr writes U+00A0 as
/// "\xa0"), which a view reads as the character when `points` (backslash).
inline thread_local bool met_high_byte = false;
/// Whether a decoder of this thread met a "\\" right after one a reference decoded, since it
/// was last cleared: read both ways (kPairBelow).
inline thread_local bool met_pair_below = false;
/// Whether a reading of this thread met an octal escape of two digits or more since it was last
/// cleared: to a writer without octal escapes, "\0" and then a digit.
inline thread_local bool met_octal_run = false;

/// "\" read; "\xHH" and octal past ASCII as the character of that number when `points`, else
/// as that byte.
template <class Units>
Escape backslash(Units& units, bool points) {
  const auto byte_or_point = [points](unsigned value, std::size_t used) {
    if (value < 0x80) return of_byte(static_cast<unsigned char>(value), used);
    met_high_byte = true;
    return points ? of_point(value, used) : of_byte(static_cast<unsigned char>(value), used);
  };
  unsigned char c = 0;
  if (!units.next(c)) return {};
  if (kShort[c] != 0) return of_byte(kShort[c], 1);
  if (c >= '0' && c <= '7') {
    // Octal, one to three digits, a byte.
    unsigned value = c - '0';
    std::size_t used = 1;
    for (unsigned char d = 0; used < 3 && units.next(d) && d >= '0' && d <= '7'; ++used)
      value = value * 8 + (d - '0');
    met_octal_run = met_octal_run || used > 1;
    return value > 0xFF ? Escape{} : byte_or_point(value, used);
  }
  if (c == 'x') {
    const long long byte = number(units, 2, 16);
    return byte < 0 ? Escape{} : byte_or_point(static_cast<unsigned>(byte), 3);
  }
  if (c == 'U') {
    const long long point = number(units, 8, 16);
    return point < 0 ? Escape{} : of_point(static_cast<char32_t>(point), 9);
  }
  if (c != 'u') return {};
  unsigned char d = 0;
  if (!units.next(d)) return {};
  if (d == '{') {
    // "\u{1F600}": one to six digits in braces, as Rust's debug form and JavaScript write.
    long long point = 0;
    std::size_t digits = 0;
    unsigned char e = 0;
    while (units.next(e)) {
      const int digit = digit_of(e, 16);
      if (digit < 0 || digits == 6) break;
      point = point * 16 + digit;
      ++digits;
    }
    if (digits == 0 || e != '}') return {};
    return of_point(static_cast<char32_t>(point), digits + 3);
  }
  const long long rest = digit_of(d, 16) < 0 ? -1 : number(units, 3, 16);
  if (rest < 0) return {};
  const long long high = static_cast<long long>(digit_of(d, 16)) << 12 | rest;
  if (high < 0xD800 || high > 0xDBFF) return high < 0 ? Escape{} : of_point(static_cast<char32_t>(high), 5);
  unsigned char b = 0, u = 0;
  if (!units.next(b) || b != '\\' || !units.next(u) || u != 'u') return {};
  const long long low = number(units, 4, 16);
  if (low < 0xDC00 || low > 0xDFFF) return {};
  return of_point(static_cast<char32_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00)), 11);
}

/// "%" read.
template <class Units>
Escape percent(Units& units) {
  unsigned char c = 0;
  if (!units.next(c)) return {};
  if (c == 'u') {
    const long long point = number(units, 4, 16);
    return point < 0 ? Escape{} : of_point(static_cast<char32_t>(point), 5);
  }
  const int high = digit_of(c, 16);
  unsigned char d = 0;
  const int low = high >= 0 && units.next(d) ? digit_of(d, 16) : -1;
  return low < 0 ? Escape{} : of_byte(static_cast<unsigned char>(high << 4 | low), 2);
}

/// "&#" read, `used` units spanned: decimal or hexadecimal, its ";" or the first unit that is no
/// digit of its base ending it.
template <class Units>
Escape numeric(Units& units, std::size_t used) {
  unsigned char c = 0;
  if (!units.next(c)) return {};
  int base = 10;
  if (c == 'x' || c == 'X') {
    base = 16;
    ++used;
    if (!units.next(c)) return {};
  }
  long long point = 0;
  std::size_t digits = 0;
  for (int digit = digit_of(c, base); digit >= 0; digit = units.next(c) ? digit_of(c, base) : -1) {
    point = point * base + digit;
    if (point > 0x10FFFF) return {};
    ++digits;
  }
  if (digits == 0) return {};
  used += digits + (c == ';' ? 1 : 0);
  return of_point(static_cast<char32_t>(point), used);
}

/// "&" read.
template <class Units>
Escape reference(Units& units) {
  unsigned char c = 0;
  if (!units.next(c)) return {};
  if (c == '#') return numeric(units, 1);
  // The longest name read: a name with its ";", or one older pages wrote bare.
  Names names = every_name();
  const Entity* best = nullptr;
  while (true) {
    names = narrowed(names, static_cast<char>(c));
    if (names.empty()) break;
    if (const Entity* known = names.whole(); known != nullptr) best = known;
    if (c == ';' || !units.next(c)) break;
  }
  if (best == nullptr) return {};
  Escape escape;
  for (const char byte : best->value) escape.bytes[escape.size++] = byte;
  escape.used = best->name.size();
  return escape;
}

}  // namespace escapes

/// The escape that `first` begins, read from `units` (a `bool next(unsigned char&)`, false at the
/// end); none for a byte that begins no escape. "\xHH" past ASCII is a character when `points`.
template <class Units>
Escape read_escape(unsigned char first, Units& units, bool points = false) {
  switch (first) {
    case '\\':
      return escapes::backslash(units, points);
    case '%':
      return escapes::percent(units);
    case '&':
      return escapes::reference(units);
    default:
      return {};
  }
}

}  // namespace zembu_common::log::masking
