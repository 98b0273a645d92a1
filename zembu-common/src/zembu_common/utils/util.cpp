#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <zembu_common/utils/url/percent.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu_common::utils::util {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::size_t skip_blanks(std::string_view text, std::size_t i) {
  while (i < text.size() && is_blank(text[i])) ++i;
  return i;
}

/// The end of the JSON string that opens at `text[i]` (one past its closing quote, or the end).
std::size_t string_end(std::string_view text, std::size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

/// The end of the JSON value that starts at `text[i]`: a string, a nested object or array
/// (brackets counted, strings skipped), or a bare word up to the next separator.
std::size_t value_end(std::string_view text, std::size_t i) {
  if (i >= text.size()) return i;
  if (text[i] == '"') return string_end(text, i);
  if (text[i] == '{' || text[i] == '[') {
    int depth = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '"') {
        i = string_end(text, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return i;
  }
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && !is_blank(text[i])) ++i;
  return i;
}

/// The decoded name of the JSON string `quoted`, or its raw content when it does not decode.
std::string key_name(std::string_view quoted) {
  try {
    return nlohmann::json::parse(quoted).get<std::string>();
  } catch (const nlohmann::json::exception&) {
    return std::string(quoted.substr(1, quoted.size() >= 2 ? quoted.size() - 2 : 0));
  }
}

/// Masks secret members of a JSON-looking text in place, tolerating text that is not valid JSON.
std::string mask_json_in_place(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      out += text[i++];
      continue;
    }
    const std::size_t end = string_end(text, i);
    const std::string_view quoted = text.substr(i, end - i);
    out += quoted;
    i = end;
    const std::size_t colon = skip_blanks(text, i);
    if (colon >= text.size() || text[colon] != ':' ||
        !log::contains_fragment(key_name(quoted), log::kSecretKeyFragments)) {
      continue;
    }
    const std::size_t value = skip_blanks(text, colon + 1);
    out += text.substr(i, value - i);
    fmt::format_to(std::back_inserter(out), "\"{}\"", log::kMask);
    i = value_end(text, value);
  }
  return out;
}

}  // namespace

std::string cut_text(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t end = limit;
  // Never split a UTF-8 sequence: back up over continuation bytes.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return fmt::format("{}... ({} more bytes)", text.substr(0, end), text.size() - end);
}

std::string shown_body(std::string_view body) {
  const std::size_t first = skip_blanks(body, 0);
  const bool json_like = first < body.size() && (body[first] == '{' || body[first] == '[');
  return cut_text(json_like ? mask_json_in_place(body) : log::mask_form(body));
}

std::string form_urlencode(std::string_view text) {
  // Everything printable but ASCII letters, digits, "*-._" and the space, which becomes "+".
  static constexpr url::EncodeSet kFormSet = url::kC0ControlSet.plus("!\"#$%&'(),/:;<=>?@[\\]^`{|}~+");
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == ' ') {
      out += '+';
    } else {
      url::percent_encode(out, c, kFormSet);
    }
  }
  return out;
}

}  // namespace zembu_common::utils::util
