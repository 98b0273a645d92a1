// The masks of header values and of form and query pairs.
#include <fmt/format.h>

#include <algorithm>
#include <vector>
#include <zembu_common/log/format.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/text.hpp>
#include <zembu_common/utils/url/percent.hpp>

namespace zembu_common::log {
namespace {

// Form and query pairs name their secrets as JSON members do, and also plainly: OAuth2 codes and
// verifiers.
constexpr std::array<std::string_view, 2> kSecretPairNames = {"code", "code_verifier"};
// Pair names that hold a fragment of a secret's name but never a secret: the listing parameters of
// an S3 address, a count of keys and the object name a listing starts after.
constexpr std::array<std::string_view, 2> kPlainPairNames = {"max-keys", "key-marker"};

using utils::text::ascii_lower;

bool visible_ascii(std::string_view value) {
  return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

/// Whether the form-encoded name `encoded` names a secret.
bool secret_pair_name(std::string_view encoded) {
  std::string name(encoded);
  std::ranges::replace(name, '+', ' ');
  name = ascii_lower(utils::url::percent_decode(name));
  // In a sentence the name holds the words before it: the pair's own name is the last.
  const std::string_view own = std::string_view(name).substr(name.find_last_of(" \t\r\n\f\v") + 1);
  if (std::ranges::find(kPlainPairNames, own) != kPlainPairNames.end()) return false;
  return contains_fragment(name, kSecretKeyFragments) ||
         std::ranges::find(kSecretPairNames, name) != kSecretPairNames.end();
}

/// Where the value of a pair that begins at `pair[from]` ends. Form-encoded, a value never holds a
/// blank; written in a sentence, it is the word after the "=" (blanks before it skipped), or the
/// whole of a quoted text, and what follows is the sentence's again.
std::size_t pair_value_end(std::string_view pair, std::size_t from) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  from = std::min(pair.find_first_not_of(kBlanks, from), pair.size());
  if (from < pair.size() && (pair[from] == '"' || pair[from] == '\'')) {
    const std::size_t close = pair.find(pair[from], from + 1);
    return close == std::string_view::npos ? pair.size() : close + 1;
  }
  return std::min(pair.find_first_of(kBlanks, from), pair.size());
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

// A text that is no form may quote a pair in a sentence: a value ends at "&", or at the blank after
// its word (after its quoted text), and the rest of the sentence is read on. The S3 listing's
// max-keys and key-marker name no secret.
std::string mask_form(std::string_view pairs) {
  std::string out;
  out.reserve(pairs.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(pairs.find('&', start), pairs.size());
    const std::string_view pair = pairs.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    // The text after a value in a sentence is read on, as another pair may stand in it.
    const std::size_t value_end =
        equals == std::string_view::npos ? pair.size() : pair_value_end(pair, equals + 1);
    if (equals != std::string_view::npos && secret_pair_name(pair.substr(0, equals))) {
      fmt::format_to(std::back_inserter(out), "{}={}", pair.substr(0, equals), kMask);
    } else {
      out += pair.substr(0, value_end);
    }
    if (value_end < pair.size()) {
      start += value_end;
      continue;
    }
    if (end == pairs.size()) return out;
    out += '&';
    start = end + 1;
  }
}

}  // namespace zembu_common::log
