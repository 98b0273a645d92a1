// How a server may spell a text it quotes back (JSON escapes, percent-encoding, character
// references, one over another) and how a reader reads a text back, for tests that check what the
// program masks. Written apart from the program's own decoders, so that a fault there is not
// repeated here, and with no library at all: the fuzz targets build it in their own configuration.
// Every decoder leaves what is no escape as it stands: a broken escape, a lone surrogate, a number
// past the last character.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zembu::testing::spellings {

/// The case of the hexadecimal digits a writer spells.
enum class Case { Lower, Upper };

namespace detail {

inline bool ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline int hex_digit(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

/// The number `digits` spells in `base` (10 or 16), when it is one of one to eight digits.
inline std::optional<unsigned long> number_in(std::string_view digits, unsigned base) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  unsigned long value = 0;
  for (const char c : digits) {
    const int digit = base == 16 ? hex_digit(c) : c >= '0' && c <= '9' ? c - '0' : -1;
    if (digit < 0) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
  }
  return value;
}

/// The number of exactly `count` hexadecimal digits at `at` of `text`, if they stand there.
inline std::optional<unsigned long> hex_at(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  return number_in(text.substr(at, count), 16);
}

/// `value` in hexadecimal, at least `width` digits.
inline std::string hex_of(unsigned long value, std::size_t width, Case digits) {
  const std::string_view kDigits = digits == Case::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  for (; value != 0 || out.size() < width; value >>= 4) out.insert(out.begin(), kDigits[value & 0xF]);
  return out;
}

inline bool surrogate(unsigned long point) {
  return point >= 0xD800 && point <= 0xDFFF;
}

inline void append_utf8(std::string& out, unsigned long point) {
  const auto byte = [&](unsigned long bits) { out += static_cast<char>(bits); };
  if (point < 0x80) {
    byte(point);
  } else if (point < 0x800) {
    byte(0xC0 | point >> 6), byte(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    byte(0xE0 | point >> 12), byte(0x80 | (point >> 6 & 0x3F)), byte(0x80 | (point & 0x3F));
  } else {
    byte(0xF0 | point >> 18), byte(0x80 | (point >> 12 & 0x3F)), byte(0x80 | (point >> 6 & 0x3F)),
        byte(0x80 | (point & 0x3F));
  }
}

/// The character of `text` at `at` and its length when valid UTF-8 stands there (no overlong form,
/// no surrogate, nothing past U+10FFFF); else the byte there and 1.
inline std::pair<char32_t, std::size_t> utf8_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80         ? 1
                             : lead >> 5 == 0x6  ? 2
                             : lead >> 4 == 0xE  ? 3
                             : lead >> 3 == 0x1E ? 4
                                                 : 0;
  if (length <= 1 || at + length > text.size()) return {lead, 1};
  char32_t point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {lead, 1};
    point = point << 6 | (next & 0x3F);
  }
  constexpr std::array<char32_t, 5> kLeast = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kLeast[length] || point > 0x10FFFF || surrogate(point)) return {lead, 1};
  return {point, length};
}

/// The HTML names of the ASCII characters that have one, by character; the first of each is the
/// one a writer spells. Case counts.
struct HtmlName {
  char32_t character;
  std::string_view name;
};
inline constexpr std::array<HtmlName, 45> kHtmlNames = {{
    {'\t', "Tab"},         {'\n', "NewLine"},
    {'!', "excl"},         {'"', "quot"},
    {'"', "QUOT"},         {'#', "num"},
    {'$', "dollar"},       {'%', "percnt"},
    {'&', "amp"},          {'&', "AMP"},
    {'\'', "apos"},        {'(', "lpar"},
    {')', "rpar"},         {'*', "ast"},
    {'*', "midast"},       {'+', "plus"},
    {',', "comma"},        {'.', "period"},
    {'/', "sol"},          {':', "colon"},
    {';', "semi"},         {'<', "lt"},
    {'<', "LT"},           {'=', "equals"},
    {'>', "gt"},           {'>', "GT"},
    {'?', "quest"},        {'@', "commat"},
    {'[', "lsqb"},         {'[', "lbrack"},
    {'\\', "bsol"},        {']', "rsqb"},
    {']', "rbrack"},       {'^', "Hat"},
    {'_', "lowbar"},       {'_', "UnderBar"},
    {'`', "grave"},        {'`', "DiacriticalGrave"},
    {'{', "lcub"},         {'{', "lbrace"},
    {'|', "verbar"},       {'|', "vert"},
    {'|', "VerticalLine"}, {'}', "rcub"},
    {'}', "rbrace"},
}};

/// The names an HTML reader also reads without their ";".
inline constexpr std::array<std::string_view, 8> kBareNames = {"quot", "QUOT", "amp", "AMP",
                                                               "lt",   "LT",   "gt",  "GT"};

}  // namespace detail

// The writers: `text` as a server may spell it.

/// Which characters json_spelled escapes, beyond quote, backslash and controls: none (Short);
/// every character past ASCII as "\uXXXX", a surrogate pair past the first plane (Unicode); those
/// and "/" as "\/" (Slashes); every character as "\uXXXX" (Every).
enum class JsonStyle { Short, Unicode, Slashes, Every };

/// `text` inside a JSON string, escaped by `style` with hexadecimal `digits`. Bytes that are no
/// UTF-8 stay as they are.
inline std::string json_spelled(std::string_view text, JsonStyle style = JsonStyle::Short,
                                Case digits = Case::Lower) {
  std::string out;
  const auto unit = [&](unsigned long value) { out += "\\u" + detail::hex_of(value, 4, digits); };
  for (std::size_t at = 0; at < text.size();) {
    const auto [point, length] = detail::utf8_at(text, at);
    const std::string_view bytes = text.substr(at, length);
    at += length;
    if (length == 1 && point >= 0x80) {
      out += bytes;
    } else if (style == JsonStyle::Every || (style != JsonStyle::Short && point >= 0x80)) {
      if (point >= 0x10000) {
        unit(0xD800 + ((point - 0x10000) >> 10));
        unit(0xDC00 + ((point - 0x10000) & 0x3FF));
      } else {
        unit(point);
      }
    } else if (point == '"' || point == '\\') {
      out += '\\';
      out += bytes;
    } else if (point == '/' && style == JsonStyle::Slashes) {
      out += "\\/";
    } else if (point < 0x20) {
      unit(point);
    } else {
      out += bytes;
    }
  }
  return out;
}

/// The characters an address leaves unencoded besides letters and digits.
inline constexpr std::string_view kUnreserved = "-._~";

/// How percent_spelled encodes: the case of its hexadecimal digits, a blank as "+" (a form's
/// field), and the characters besides ASCII letters and digits it leaves as they are.
struct PercentStyle {
  Case digits = Case::Upper;
  bool plus = false;
  std::string_view kept = {};
};

/// `text` percent-encoded by `style`, byte by byte.
inline std::string percent_spelled(std::string_view text, PercentStyle style = {}) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (detail::ascii_alnum(byte) || style.kept.find(c) != std::string_view::npos)
      out += c;
    else if (style.plus && c == ' ')
      out += '+';
    else
      out += '%' + detail::hex_of(byte, 2, style.digits);
  }
  return out;
}

/// Which characters xml_spelled writes as references: those of the five XML names by name (Named);
/// every ASCII character with an HTML name by it (Html); every character but an ASCII letter or
/// digit by its decimal (Decimal) or upper-case hexadecimal (Hex) number, or by its hexadecimal
/// number without ";" wherever no hexadecimal digit follows it (HexBare; the last one keeps it, as
/// whatever follows the text could continue it).
enum class XmlStyle { Named, Decimal, Hex, Html, HexBare };

/// `text` with character references by `style`. Bytes that are no UTF-8 stay as they are.
inline std::string xml_spelled(std::string_view text, XmlStyle style) {
  static constexpr std::array<std::pair<char32_t, std::string_view>, 5> kNames = {
      {{'"', "&quot;"}, {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\'', "&apos;"}}};
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto [point, length] = detail::utf8_at(text, at);
    const std::string_view bytes = text.substr(at, length);
    at += length;
    const auto named = std::ranges::find(kNames, point, &std::pair<char32_t, std::string_view>::first);
    const auto html = std::ranges::find(detail::kHtmlNames, point, &detail::HtmlName::character);
    if (style == XmlStyle::Named)
      out += named != kNames.end() ? named->second : bytes;
    else if (style == XmlStyle::Html)
      out += html != detail::kHtmlNames.end() ? "&" + std::string(html->name) + ";" : std::string(bytes);
    else if ((length == 1 && point >= 0x80) || detail::ascii_alnum(point))
      out += bytes;
    else if (style == XmlStyle::Decimal)
      out += "&#" + std::to_string(point) + ";";
    else if (style == XmlStyle::HexBare && at < text.size() && detail::hex_digit(text[at]) < 0)
      out += "&#x" + detail::hex_of(point, 1, Case::Upper);
    else
      out += "&#x" + detail::hex_of(point, 1, Case::Upper) + ";";
  }
  return out;
}

// The decoders: `text` as a reader reads it back.

/// `text` with its JSON string escapes decoded: the named ones ("\n", "\/"), "\uXXXX" and a pair of
/// surrogates; a lone surrogate stays as it stands.
inline std::string json_decoded(std::string_view text) {
  constexpr std::string_view kNamed = "\"\\/bfnrt", kMeant = "\"\\/\b\f\n\r\t";
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != '\\' || at + 1 == text.size()) {
      out += text[at++];
      continue;
    }
    if (const std::size_t named = kNamed.find(text[at + 1]); named != std::string_view::npos) {
      out += kMeant[named];
      at += 2;
      continue;
    }
    const auto high = text[at + 1] == 'u' ? detail::hex_at(text, at + 2, 4) : std::nullopt;
    if (high && !detail::surrogate(*high)) {
      detail::append_utf8(out, *high);
      at += 6;
      continue;
    }
    if (high && *high <= 0xDBFF && text.substr(at + 6).starts_with("\\u")) {
      if (const auto low = detail::hex_at(text, at + 8, 4); low && *low >= 0xDC00 && *low <= 0xDFFF) {
        detail::append_utf8(out, 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00));
        at += 12;
        continue;
      }
    }
    out += text[at++];
  }
  return out;
}

/// `text` with its percent-encoding decoded, either case of hexadecimal, "+" a blank.
inline std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = text[at] == '%' ? detail::hex_at(text, at + 1, 2) : std::nullopt;
    if (byte) {
      out += static_cast<char>(*byte);
      at += 3;
    } else {
      out += text[at] == '+' ? ' ' : text[at];
      ++at;
    }
  }
  return out;
}

/// `text` with its XML and HTML character references decoded: the HTML names of ASCII characters
/// followed by ";", and the eight an HTML reader also takes bare, followed by a byte that continues
/// no longer name; a decimal or hexadecimal number ("&#34;", "&#x5C;") of eight characters at most,
/// its "x" counted, that is a character (no surrogate, nothing past U+10FFFF), ended by ";" or by a
/// byte that is no digit of its base (that byte read again). A reference the text's end cuts short
/// of its ";" stays as it stands: a byte to come could continue it.
inline std::string xml_decoded(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("&") && !rest.starts_with("&#")) {
      const auto whole = std::ranges::find_if(detail::kHtmlNames, [&](const detail::HtmlName& entry) {
        return rest.substr(1).starts_with(std::string(entry.name) + ";");
      });
      if (whole != detail::kHtmlNames.end()) {
        detail::append_utf8(out, whole->character);
        at += whole->name.size() + 2;
        continue;
      }
      const auto bare = std::ranges::find_if(detail::kBareNames, [&](std::string_view name) {
        if (!rest.substr(1).starts_with(name) || rest.size() == name.size() + 1) return false;
        const std::string longer = std::string(name) + rest[name.size() + 1];
        return std::ranges::none_of(detail::kHtmlNames, [&](const detail::HtmlName& entry) {
          return (std::string(entry.name) + ";").starts_with(longer);
        });
      });
      if (bare != detail::kBareNames.end()) {
        const auto entry = std::ranges::find(detail::kHtmlNames, *bare, &detail::HtmlName::name);
        detail::append_utf8(out, entry->character);
        at += bare->size() + 1;
        continue;
      }
    }
    if (rest.starts_with("&#")) {
      const bool hex = rest.starts_with("&#x") || rest.starts_with("&#X");
      const std::size_t first = hex ? 3 : 2;
      std::size_t end = first;
      while (end < rest.size() &&
             (hex ? detail::hex_digit(rest[end]) >= 0 : rest[end] >= '0' && rest[end] <= '9'))
        ++end;
      const auto point = end < rest.size() && end <= 10 && end > first
                             ? detail::number_in(rest.substr(first, end - first), hex ? 16 : 10)
                             : std::nullopt;
      if (point && *point <= 0x10FFFF && !detail::surrogate(*point)) {
        detail::append_utf8(out, *point);
        at += rest[end] == ';' ? end + 1 : end;
        continue;
      }
    }
    out += text[at++];
  }
  return out;
}

/// A reading of a text, and its name.
struct View {
  std::string_view name;
  std::string text;
};

/// `text` as each of its readers reads it: as written, JSON escapes decoded once and twice (JSON
/// quoted inside a string), percent-encoding decoded once and twice, character references decoded,
/// and one over another (percent over JSON, JSON over percent, JSON over references, references over
/// percent, percent over references).
inline std::vector<View> decoded_views(std::string_view text) {
  const std::string json = json_decoded(text);
  const std::string percent = percent_decoded(text);
  const std::string xml = xml_decoded(text);
  return {{"as written", std::string(text)},
          {"JSON", json},
          {"JSON twice", json_decoded(json)},
          {"percent over JSON", percent_decoded(json)},
          {"percent", percent},
          {"JSON over percent", json_decoded(percent)},
          {"references", xml},
          {"JSON over references", json_decoded(xml)},
          {"percent twice", percent_decoded(percent)},
          {"references over percent", xml_decoded(percent)},
          {"percent over references", percent_decoded(xml)}};
}

/// Each piece of `secret` of `length` bytes, from each place it can start.
inline std::vector<std::string> pieces_of(std::string_view secret, std::size_t length) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at + length <= secret.size(); ++at) pieces.emplace_back(secret.substr(at, length));
  return pieces;
}

}  // namespace zembu::testing::spellings
