#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>
#include <zembu_common/log/format.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/text.hpp>
#include <zembu_common/utils/url/percent.hpp>
#include <zembu_grpc/userinfo.hpp>

namespace zembu_common::log {
namespace {

// Form and query pairs name their secrets as JSON members do, and also plainly: OAuth2 codes and
// verifiers.
constexpr std::array<std::string_view, 2> kSecretPairNames = {"code", "code_verifier"};
// Members holding environment variables: "envVars", "env_vars", "env", ...
constexpr std::array<std::string_view, 1> kEnvironmentFragments = {"env"};
// What names the secret of an environment variable's entry.
constexpr std::string_view kEnvironmentValue = "value";

using utils::text::ascii_lower;

/// `text` with the whole user information of every URL in it masked.
std::string mask_urls(std::string_view text) {
  return zembu_grpc::userinfo::masked_in_text(text);
}

bool visible_ascii(std::string_view value) {
  return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

/// Whether the form-encoded name `encoded` names a secret.
bool secret_pair_name(std::string_view encoded) {
  std::string name(encoded);
  std::ranges::replace(name, '+', ' ');
  name = ascii_lower(utils::url::percent_decode(name));
  return contains_fragment(name, kSecretKeyFragments) ||
         std::ranges::find(kSecretPairNames, name) != kSecretPairNames.end();
}

}  // namespace

bool contains_fragment(std::string_view name, std::span<const std::string_view> fragments) {
  const std::string lower = ascii_lower(name);
  return std::ranges::any_of(fragments,
                             [&](std::string_view f) { return lower.find(f) != std::string::npos; });
}

std::string_view shown_header_value(std::string_view name, std::string_view value) {
  if (contains_fragment(name, kSecretHeaderFragments)) return kMask;
  return visible_ascii(value) ? value : "<invalid utf8>";
}

std::string headers_text(std::span<const std::pair<std::string, std::string>> headers, HeaderForm form) {
  std::vector<std::string> names;
  for (const auto& header : headers)
    if (std::string name = ascii_lower(header.first); std::ranges::find(names, name) == names.end())
      names.push_back(std::move(name));
  std::vector<std::string> entries;
  for (const std::string& name : names)
    for (const auto& [other, value] : headers)
      if (ascii_lower(other) == name) {
        const std::string_view shown = shown_header_value(name, value);
        entries.push_back(form == HeaderForm::Plain
                              ? fmt::format("{}: {}", name, shown)
                              : fmt::format("{}: {}", json_quoted(name), json_quoted(shown)));
      }
  if (form == HeaderForm::Debug) return fmt::format("{{{}}}", fmt::join(entries, ", "));
  return fmt::format("{{ {} }}", fmt::join(entries, ", "));
}

namespace {

/// Masks the value of every entry of a list of environment variables: it is whatever the user put
/// there, keys and passwords included, and the variable's name cannot tell which.
template <class Json>
void redact_environment(Json& list) {
  if (!list.is_array()) return;
  for (Json& entry : list)
    if (entry.is_object() && entry.contains(kEnvironmentValue)) entry[kEnvironmentValue] = std::string(kMask);
}

}  // namespace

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
    text = mask_urls(text);
  }
}

template void redact_json(nlohmann::json&, std::span<const std::string_view>);
template void redact_json(nlohmann::ordered_json&, std::span<const std::string_view>);

std::string mask_form(std::string_view pairs) {
  std::string out;
  out.reserve(pairs.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(pairs.find('&', start), pairs.size());
    const std::string_view pair = pairs.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && secret_pair_name(pair.substr(0, equals)))
      fmt::format_to(std::back_inserter(out), "{}={}", pair.substr(0, equals), kMask);
    else
      out += pair;
    if (end == pairs.size()) return out;
    out += '&';
    start = end + 1;
  }
}

std::string mask_url(std::string_view url) {
  std::string out;
  std::size_t rest = 0;  // where the text not yet copied starts
  if (const auto userinfo = zembu_grpc::userinfo::find(url)) {
    out = fmt::format("{}{}", url.substr(0, userinfo->begin), kMask);
    rest = userinfo->end;
  }
  // The query and the fragment, each masked as pairs.
  const std::size_t hash = std::min(url.find('#', rest), url.size());
  const std::size_t query = std::min(url.substr(0, hash).find('?', rest), hash);
  for (const auto& [start, end] : {std::pair{query, hash}, std::pair{hash, url.size()}}) {
    if (start >= end) continue;
    out += url.substr(rest, start + 1 - rest);
    out += mask_form(url.substr(start + 1, end - start - 1));
    rest = end;
  }
  out += url.substr(rest);
  return out;
}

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

/// The JSON string `quoted` with the user information of its URLs masked: decoded and written
/// again when it holds such a URL, else as it stands.
std::string masked_string(std::string_view quoted) {
  if (quoted.find('@') == std::string_view::npos) return std::string(quoted);
  try {
    const std::string text = nlohmann::json::parse(quoted).get<std::string>();
    const std::string masked = mask_urls(text);
    return masked == text ? std::string(quoted) : json_quoted(masked);
  } catch (const nlohmann::json::exception&) {
    return mask_urls(quoted);  // a URL written in it ends at its quote or a backslash
  }
}

/// Masks secret members of a JSON-looking text in place, tolerating text that is not valid JSON.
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
      out += masked_string(quoted);
      continue;
    }
    out += quoted;
    const std::string name = key_name(quoted);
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

}  // namespace

std::string mask_text(std::string_view body, std::span<const std::string_view> fragments) {
  const std::size_t first = skip_blanks(body, 0);
  const bool json_like = first < body.size() && (body[first] == '{' || body[first] == '[');
  return json_like ? mask_json_in_place(body, fragments) : mask_urls(mask_form(body));
}

std::string mask_body(std::string_view body, std::span<const std::string_view> fragments) {
  if (nests_deeper_than(body, kMaxBodyDepth)) return mask_text(body, fragments);
  nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (document.is_discarded()) return mask_text(body, fragments);
  redact_json(document, fragments);
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zembu_common::log
