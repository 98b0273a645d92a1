#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>
#include <zembu_common/log/format.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/text.hpp>
#include <zembu_common/utils/url/percent.hpp>

namespace zembu_common::log {
namespace {

// Form and query pairs name their secrets more loosely than JSON does: OAuth2 codes and verifiers,
// and signatures that let anyone replay a presigned URL.
constexpr std::array<std::string_view, 5> kSecretPairFragments = {"password", "secret", "token", "key",
                                                                  "signature"};
constexpr std::array<std::string_view, 2> kSecretPairNames = {"code", "code_verifier"};

using utils::text::ascii_lower;

bool visible_ascii(std::string_view value) {
  return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

/// Whether the form-encoded name `encoded` names a secret.
bool secret_pair_name(std::string_view encoded) {
  std::string name(encoded);
  std::ranges::replace(name, '+', ' ');
  name = ascii_lower(utils::url::percent_decode(name));
  return contains_fragment(name, kSecretPairFragments) ||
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

// Members holding environment variables: "envVars", "env_vars", "env", ...
constexpr std::array<std::string_view, 1> kEnvironmentFragments = {"env"};

/// Masks the value of every entry of a list of environment variables: it is whatever the user put
/// there, keys and passwords included, and the variable's name cannot tell which.
template <class Json>
void redact_environment(Json& list) {
  if (!list.is_array()) return;
  for (Json& entry : list)
    if (entry.is_object() && entry.contains("value")) entry["value"] = std::string(kMask);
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
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    const std::size_t host = scheme + 3;
    const std::size_t host_end = std::min(url.find_first_of("/?#", host), url.size());
    const std::size_t at = url.substr(0, host_end).rfind('@');
    const std::size_t colon = at == std::string_view::npos ? at : url.substr(0, at).find(':', host);
    if (colon != std::string_view::npos && colon + 1 < at) {
      out = fmt::format("{}{}", url.substr(0, colon + 1), kMask);
      rest = at;
    }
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

std::string mask_body(std::string_view body) {
  nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (document.is_discarded()) return mask_form(body);
  redact_json(document);
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zembu_common::log
