/*
 * Helpers for mapping JSON to messages: they word the errors for bad text and unknown names, find
 * the table row of a key, and read a float from text. The error builders only join strings, while
 * the row search carries a position from one call to the next through its caller.
 */
#include <cstdlib>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_grpc::json {

std::string invalid_text_message(std::string_view path) {
  std::string out = "failed to encode JSON: ";
  out += path;
  return out += ": invalid string value: data is not UTF-8 encoded";
}

// Names "a" and "b" give `expected one of: ["a", "b"]`; an empty list gives empty brackets.
std::string names_expecting(const std::vector<std::string_view>& names) {
  std::string out = "expected one of: [";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    out += names[i];
    out += '"';
  }
  out += ']';
  return out;
}

std::string unknown_variant(std::string_view found, const std::vector<std::string_view>& names) {
  std::string out = "unknown variant `";
  out += found;
  out += "`, expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

// `next` is the position after the last match, so keys arriving in table order are found at the
// first comparison. Any other key costs a scan from the start; an unknown one returns -1 and
// leaves `next` unchanged.
int detail::search_row(std::span<const detail::KeyRow> keys, std::string_view key, std::size_t& next) {
  if (next < keys.size() && same_short_text(keys[next].key, key)) return keys[next++].row;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (same_short_text(keys[i].key, key)) {
      next = i + 1;
      return keys[i].row;
    }
  }
  return -1;
}

std::expected<float, std::string> parse_float(std::string_view text) {
  const std::unexpected<std::string> invalid("invalid float literal");
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  auto is_word = [&](std::string_view word) {
    // Setting bit 0x20 lowers ASCII capitals, so "INF" and "Inf" match too; `word` itself must be
    // in lower case.
    return body.size() == word.size() &&
           std::equal(body.begin(), body.end(), word.begin(), [](char a, char b) { return (a | 0x20) == b; });
  };
  if (is_word("inf") || is_word("infinity")) return negative ? -HUGE_VALF : HUGE_VALF;
  if (is_word("nan")) return std::nanf("");
  // Digits with an optional point and exponent; at least one digit before or after the point.
  std::size_t i = 0, digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  // "5." and ".5" pass, while a lone "." or an empty text stops here.
  if (digits == 0) return invalid;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exponent_digits;
    if (exponent_digits == 0) return invalid;
  }
  // Refuses trailing characters, and with them forms strtof would take, such as "0x10".
  if (i != body.size()) return invalid;
  // strtof rounds to the nearest float and gives infinity or zero beyond the range, as wanted.
  std::string copy(text);
  // strtof needs a terminating null, which a string_view does not promise; the copy has one.
  return std::strtof(copy.c_str(), nullptr);
}

}  // namespace zembu_grpc::json
