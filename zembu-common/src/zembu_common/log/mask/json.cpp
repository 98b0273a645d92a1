// The masks of JSON members named like secrets, in a document or wherever JSON stands in a text,
// and the masks of a line and a body, which put every shape together.
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>
#include <zembu_common/log/format.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/log/mask/shapes.hpp>
#include <zembu_common/utils/text.hpp>

namespace zembu_common::log::masking {

/// What the quoted string `quoted` (its quotes included, the closing one perhaps missing) says: read
/// as JSON, or, when it is not JSON (a debug text's escapes, a string cut short), with only its
/// escaped quotes, backslashes and slashes undone.
std::string unquoted(std::string_view quoted) {
  const nlohmann::json value = nlohmann::json::parse(quoted, nullptr, false);
  if (value.is_string()) return value.get<std::string>();
  std::string out;
  for (std::size_t i = 1; i < quoted.size() && quoted[i] != '"'; ++i) {
    if (quoted[i] == '\\' && i + 1 < quoted.size() &&
        std::string_view("\"\\/").find(quoted[i + 1]) != std::string_view::npos)
      ++i;
    out += quoted[i];
  }
  return out;
}

namespace {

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

/// A JSON string that is no member name: when it holds JSON of its own (a refusal's message quoting
/// the request, a debug text quoting that message), that JSON masked as any other.
std::string masked_string(std::string_view quoted, std::span<const std::string_view> fragments) {
  if (quoted.find("\\\"") == std::string_view::npos) return std::string(quoted);
  return changed_string(quoted,
                        [fragments](std::string_view inner) { return mask_json_in_place(inner, fragments); });
}

}  // namespace

/// Masks secret members of the JSON in a text in place, wherever it stands in the text and whether
/// or not it is valid JSON: the value of every member named like a secret (a name holding one of
/// `fragments`), and the values of every list of environment variables.
std::string mask_json_in_place(std::string_view text, std::span<const std::string_view> fragments) {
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
    i = end;
    const std::size_t colon = skip_blanks(text, i);
    if (colon >= text.size() || text[colon] != ':') {
      out += masked_string(quoted, fragments);
      continue;
    }
    out += quoted;
    const std::string name = unquoted(quoted);
    const bool secret = contains_fragment(name, fragments);
    // Inside a list of environment variables their values are secret already: no deeper pass.
    const bool environment = contains_fragment(name, kEnvironmentFragments) &&
                             std::ranges::find(fragments, kEnvironmentValue) == fragments.end();
    if (!secret && !environment) continue;
    const std::size_t value = skip_blanks(text, colon + 1);
    const std::size_t value_stop = value_end(text, value);
    out += text.substr(i, value - i);
    if (secret) {
      fmt::format_to(std::back_inserter(out), "\"{}\"", kMask);
    } else {
      // Environment variables: whatever the user put there, keys and passwords included.
      std::vector<std::string_view> more(fragments.begin(), fragments.end());
      more.push_back(kEnvironmentValue);
      out += mask_json_in_place(text.substr(value, value_stop - value), more);
    }
    i = value_stop;
  }
  return out;
}

namespace {

/// Whether arrays and objects nest deeper than `limit` anywhere in `text` (brackets inside strings
/// not counted). The document reader recurses, and a body is only ever logged, so a deep one is
/// masked as text rather than read.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      i = string_end(text, i);
      continue;
    }
    if ((c == '{' || c == '[') && ++depth > limit) return true;
    if ((c == '}' || c == ']') && depth > 0) --depth;
    ++i;
  }
  return false;
}

/// Masks the value of every entry of a list of environment variables: it is whatever the user put
/// there, keys and passwords included, and the variable's name cannot tell which.
template <class Json>
void redact_environment(Json& list) {
  if (!list.is_array()) return;
  for (Json& entry : list)
    if (entry.is_object() && entry.contains(kEnvironmentValue)) entry[kEnvironmentValue] = std::string(kMask);
}

}  // namespace
}  // namespace zembu_common::log::masking

namespace zembu_common::log {

using namespace masking;
using utils::text::ascii_lower;

template <class Json>
void redact_json(Json& value, std::span<const std::string_view> fragments) {
  if (value.is_array()) {
    for (Json& element : value) redact_json(element, fragments);
  } else if (value.is_object()) {
    for (auto& [name, member] : value.items()) {
      if (contains_fragment(name, fragments)) {
        member = std::string(kMask);
      } else {
        if (contains_fragment(name, kEnvironmentFragments)) redact_environment(member);
        redact_json(member, fragments);
      }
    }
  } else if (value.is_string()) {
    auto& text = value.template get_ref<typename Json::string_t&>();
    // A string is one text: a refusal's message quoting JSON, an address with blanks in it.
    if (text.find('"') != std::string::npos) text = mask_json_in_place(text, fragments);
    text = masked_run(text);
  }
}

template void redact_json(nlohmann::json&, std::span<const std::string_view>);
template void redact_json(nlohmann::ordered_json&, std::span<const std::string_view>);

std::string mask_line(std::string_view line) {
  std::string out = mask_registered(line);
  // Only a text naming a list of environment variables can hold one.
  if (ascii_lower(line).find(kEnvironmentFragments[0]) != std::string::npos)
    out = mask_json_in_place(out, {});
  return masked_addresses(out);
}

std::string mask_text(std::string_view body, std::span<const std::string_view> fragments) {
  const std::size_t first = skip_blanks(body, 0);
  const bool json_like = first < body.size() && (body[first] == '{' || body[first] == '[');
  const std::string members = mask_json_in_place(body, fragments);
  return masked_addresses(json_like ? members : mask_form(members));
}

std::string mask_body(std::string_view body, std::span<const std::string_view> fragments) {
  if (nests_deeper_than(body, kMaxBodyDepth)) return mask_text(body, fragments);
  nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (document.is_discarded()) return mask_text(body, fragments);
  redact_json(document, fragments);
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zembu_common::log
