#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_grpc::debug {

namespace {

/// Characters that do not print: controls, format characters, line and paragraph separators,
/// combining marks, variation selectors, tags, private use and non-characters.
constexpr std::array<std::pair<char32_t, char32_t>, 30> kUnprintable{{
    {0x0000, 0x001f},   {0x007f, 0x009f},   {0x00ad, 0x00ad},     {0x0300, 0x036f},     {0x0600, 0x0605},
    {0x061c, 0x061c},   {0x06dd, 0x06dd},   {0x070f, 0x070f},     {0x180e, 0x180e},     {0x1ab0, 0x1aff},
    {0x1dc0, 0x1dff},   {0x200b, 0x200f},   {0x2028, 0x202e},     {0x2060, 0x2064},     {0x2066, 0x206f},
    {0x20d0, 0x20ff},   {0xd800, 0xdfff},   {0xe000, 0xf8ff},     {0xfe00, 0xfe0f},     {0xfe20, 0xfe2f},
    {0xfeff, 0xfeff},   {0xfff9, 0xfffb},   {0xfffe, 0xffff},     {0x1fffe, 0x1ffff},   {0xe0000, 0xe007f},
    {0xe0100, 0xe01ef}, {0xf0000, 0xffffd}, {0x100000, 0x10fffd}, {0x10fffe, 0x10ffff}, {0x110000, 0x110000},
}};

bool unprintable(char32_t cp) {
  return std::any_of(kUnprintable.begin(), kUnprintable.end(),
                     [cp](const auto& range) { return cp >= range.first && cp <= range.second; });
}

template <class F>
void write_floating(std::string& out, F value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // The shortest digits that read back as the same value, then laid out by magnitude.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int exponent = std::stoi(std::string(text.substr(e + 1)));
  F magnitude = std::fabs(value);
  if (magnitude != 0 && (magnitude < F(1e-4) || magnitude >= F(1e16))) {
    fmt::format_to(std::back_inserter(out), "{}e{}", mantissa, exponent);  // 2.5e-5, 1e16
    return;
  }
  std::string digits;
  for (char c : mantissa) {
    if (c == '-')
      out += '-';
    else if (c != '.')
      digits += c;
  }
  if (value == 0) exponent = 0;
  int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
}

/// The characters of `text`, escaped as write_string escapes them, without quotes. A byte that is
/// no part of a well-formed character is written alone as \xNN: what follows it is read afresh, so
/// that it cannot carry an escape byte or a quote along unescaped.
void write_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    if (static_cast<unsigned char>(text[i]) >= 0x80 && char_length_at(text, i) == 0) {
      fmt::format_to(std::back_inserter(out), "\\x{:02X}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    char32_t cp = next_code_point(text, i);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (unprintable(cp))
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        else
          out.append(text.substr(start, i - start));
    }
  }
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
  out += '"';
  write_escaped(out, text);
  out += '"';
}

void write_float(std::string& out, float value) {
  write_floating(out, value);
}
void write_double(std::string& out, double value) {
  write_floating(out, value);
}
void write_integer(std::string& out, std::int64_t value) {
  fmt::format_to(std::back_inserter(out), "{}", value);
}
void write_unsigned(std::string& out, std::uint64_t value) {
  fmt::format_to(std::back_inserter(out), "{}", value);
}

}  // namespace zembu_grpc::debug
