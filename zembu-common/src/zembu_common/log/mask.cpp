#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <type_traits>
#include <unordered_set>
#include <vector>
#include <zembu_common/log/format.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/text.hpp>
#include <zembu_common/utils/url/percent.hpp>
#include <zembu_grpc/userinfo.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_common::log {
namespace {

// Form and query pairs name their secrets as JSON members do, and also plainly: OAuth2 codes and
// verifiers.
constexpr std::array<std::string_view, 2> kSecretPairNames = {"code", "code_verifier"};
// Pair names that hold a fragment of a secret's name but never a secret: the listing parameters of
// an S3 address, a count of keys and the object name a listing starts after.
constexpr std::array<std::string_view, 2> kPlainPairNames = {"max-keys", "key-marker"};
// Members holding environment variables: "envVars", "env_vars", "env", ...
constexpr std::array<std::string_view, 1> kEnvironmentFragments = {"env"};
// What names the secret of an environment variable's entry.
constexpr std::string_view kEnvironmentValue = "value";

using utils::text::ascii_lower;

bool visible_ascii(std::string_view value) {
  return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

/// Whether the form-encoded name `encoded` names a secret.
bool secret_pair_name(std::string_view encoded) {
  std::string name(encoded);
  std::ranges::replace(name, '+', ' ');
  name = ascii_lower(utils::url::percent_decode(name));
  if (std::ranges::find(kPlainPairNames, name) != kPlainPairNames.end()) return false;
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
    if (equals != std::string_view::npos && secret_pair_name(pair.substr(0, equals))) {
      fmt::format_to(std::back_inserter(out), "{}={}", pair.substr(0, equals), kMask);
      // The text after a value in a sentence is read on, as another pair may stand in it.
      if (const std::size_t value_end = pair_value_end(pair, equals + 1); value_end < pair.size()) {
        start += value_end;
        continue;
      }
    } else {
      out += pair;
    }
    if (end == pairs.size()) return out;
    out += '&';
    start = end + 1;
  }
}

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";
// What ends a word of a line: blanks, quotes, and what frames an address in a text.
constexpr std::string_view kWordEnds = " \t\r\n\f\v\"'<>`\\";
constexpr std::string_view kSchemeSeparator = "://";

bool is_blank(char c) {
  return kBlanks.find(c) != std::string_view::npos;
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

/// `quoted` with what `change` makes of its text, written again as a JSON string when that differs.
template <class Change>
std::string changed_string(std::string_view quoted, Change change) {
  const std::string text = unquoted(quoted);
  const std::string changed = change(text);
  return changed == text ? std::string(quoted) : json_quoted(changed);
}

bool letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool scheme_char(char c) {
  return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

/// Where the scheme of the first URL of `text` starts, and where its "://" stands.
struct UrlStart {
  std::size_t scheme = 0;
  std::size_t separator = 0;
};

std::optional<UrlStart> first_url(std::string_view text) {
  for (std::size_t sep = text.find(kSchemeSeparator); sep != std::string_view::npos;
       sep = text.find(kSchemeSeparator, sep + 1)) {
    std::size_t start = sep;
    while (start > 0 && scheme_char(text[start - 1])) --start;
    while (start < sep && !letter(text[start])) ++start;  // a scheme begins with a letter
    if (start < sep) return UrlStart{start, sep};
  }
  return std::nullopt;
}

/// The user information of the first URL of `text`, read as the log reads it, when in doubt: from
/// just after "://" to the last "@" of the whole text (a password may hold "/", "?", "#", "@" or a
/// blank, all raw), so that an "@" of a path may be taken for its end. Nothing when no "@" follows
/// "://" with something between.
std::optional<std::pair<std::size_t, std::size_t>> logged_userinfo(std::string_view text) {
  const auto url = first_url(text);
  if (!url) return std::nullopt;
  const std::size_t begin = url->separator + kSchemeSeparator.size();
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at <= begin) return std::nullopt;
  return std::pair{begin, at};
}

/// `text` with the user information of its first URL masked (as logged_userinfo reads it).
std::string masked_userinfo(std::string_view text) {
  const auto userinfo = logged_userinfo(text);
  if (!userinfo) return std::string(text);
  return fmt::format("{}{}{}", text.substr(0, userinfo->first), kMask, text.substr(userinfo->second));
}

/// The user information of `text`, an address written "user:password@host:path" (the views'
/// reading, zembu_grpc::userinfo::short_form_at), when it holds a password: what stands before its
/// "@", when a ":" stands there. "git@host:path" has none.
std::optional<std::string_view> short_form_userinfo(std::string_view text) {
  const auto at = zembu_grpc::userinfo::short_form_at(text);
  if (!at || text.substr(0, *at).find(':') == std::string_view::npos) return std::nullopt;
  return text.substr(0, *at);
}

/// `text`, holding no URL, with the user and password of the address it is masked (as
/// short_form_userinfo reads them); a user alone is kept.
std::string masked_scp(std::string_view text) {
  const auto userinfo = short_form_userinfo(text);
  if (!userinfo) return std::string(text);
  return fmt::format("{}{}", kMask, text.substr(userinfo->size()));
}

/// `text`, holding no URL, with each of its blank-separated words masked as masked_scp.
std::string masked_scp_words(std::string_view text) {
  if (text.find('@') == std::string_view::npos) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = std::min(text.find_first_of(kBlanks, i), text.size());
    out += masked_scp(text.substr(i, end - i));
    for (i = end; i < text.size() && is_blank(text[i]); ++i) out += text[i];
  }
  return out;
}

std::string masked_addresses(std::string_view line);

/// One text with the addresses in it masked: the scp-like words before its first URL, and that
/// URL's user information up to the last "@" of the text (no other can follow). A text that holds
/// quoted texts of its own (a request body quoted in a log line) is masked as a line is, each
/// address inside its own quotes: compact JSON has no blank between one string and the next.
std::string masked_run(std::string_view run) {
  if (run.find('@') == std::string_view::npos) return std::string(run);
  if (run.find('"') != std::string_view::npos) return masked_addresses(run);
  const auto url = first_url(run);
  const std::size_t scheme = url ? url->scheme : run.size();
  return masked_scp_words(run.substr(0, scheme)) + masked_userinfo(run.substr(scheme));
}

/// `line` with the user information of its addresses masked. A quoted text (in double quotes, read
/// as a JSON string, or in single quotes) is one text, blanks included; elsewhere a text ends at a
/// blank, a quote or what frames an address ("<", ">", "`", "\").
std::string masked_addresses(std::string_view line) {
  if (line.find('@') == std::string_view::npos) return std::string(line);
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '"') {
      const std::size_t end = string_end(line, i);
      const std::string_view quoted = line.substr(i, end - i);
      out += quoted.find('@') == std::string_view::npos ? std::string(quoted)
                                                        : changed_string(quoted, masked_run);
      i = end;
    } else if (const std::size_t close = line[i] == '\'' ? line.find('\'', i + 1) : std::string_view::npos;
               close != std::string_view::npos) {
      fmt::format_to(std::back_inserter(out), "'{}'", masked_run(line.substr(i + 1, close - i - 1)));
      i = close + 1;
    } else if (const std::size_t stop = std::min(line.find_first_of(kWordEnds, i), line.size()); stop > i) {
      out += masked_run(line.substr(i, stop - i));
      i = stop;
    } else {
      out += line[i++];
    }
  }
  return out;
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

std::string mask_json_in_place(std::string_view text, std::span<const std::string_view> fragments);

/// A JSON string that is no member name: when it holds JSON of its own (a refusal's message quoting
/// the request, a debug text quoting that message), that JSON masked as any other.
std::string masked_string(std::string_view quoted, std::span<const std::string_view> fragments) {
  if (quoted.find("\\\"") == std::string_view::npos) return std::string(quoted);
  return changed_string(quoted,
                        [fragments](std::string_view inner) { return mask_json_in_place(inner, fragments); });
}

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

std::string mask_url(std::string_view url) {
  std::string out;
  std::size_t rest = 0;  // where the text not yet copied starts
  if (const auto userinfo = logged_userinfo(url)) {
    out = fmt::format("{}{}", url.substr(0, userinfo->first), kMask);
    rest = userinfo->second;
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

std::string mask_argument(std::string_view argument) {
  if (argument.find('@') == std::string_view::npos && argument.find('?') == std::string_view::npos &&
      argument.find('#') == std::string_view::npos)
    return std::string(argument);
  // "--name=value": the address is the value.
  const std::size_t equals = argument.starts_with('-') ? argument.find('=') : std::string_view::npos;
  const std::size_t value = equals == std::string_view::npos ? 0 : equals + 1;
  const std::string_view head = argument.substr(0, value);
  const std::string_view text = argument.substr(value);
  return fmt::format("{}{}", head, first_url(text) ? mask_url(text) : masked_scp(text));
}

namespace {

/// The password of the user information `userinfo` (what follows its first ":"), or the whole of it
/// when it has no ":" (an access token).
std::string_view password_of(std::string_view userinfo) {
  const std::size_t colon = userinfo.find(':');
  return colon == std::string_view::npos ? userinfo : userinfo.substr(colon + 1);
}

void add_form(std::vector<std::string>& forms, std::string form) {
  if (form.size() < kMinSecretLength || std::ranges::find(forms, form) != forms.end()) return;
  forms.push_back(std::move(form));
}

// The registered values are found in every view of a text at once, by one automaton over bytes
// (Aho-Corasick): a view is the text as a reader decodes it, each decoded byte carrying the span of
// the text it was read from, so that a value found in a view masks what spells it in the text.

// What a view's bytes call for: the decoders that would change them.
constexpr unsigned kEscapes = 1;  // "\": JSON escapes
constexpr unsigned kPercent = 2;  // "%" or "+"
constexpr unsigned kRefs = 4;     // "&": character references

constexpr std::array<unsigned char, 256> kCallsFor = [] {
  std::array<unsigned char, 256> calls{};
  calls['\\'] = kEscapes;
  calls['%'] = kPercent;
  calls['+'] = kPercent;
  calls['&'] = kRefs;
  return calls;
}();
constexpr unsigned kAllKinds = kEscapes | kPercent | kRefs;

// What a byte is to a reading in no value, besides the kind of escape it begins (kCallsFor): the
// first byte of a value.
constexpr unsigned char kBeginsValue = 8;
// What a pair of bytes is, a bit for each: the beginning of a value; the first byte an escape of a
// kind (the kind's bit moved up 1); the first byte that of a value and the second an escape of a
// kind, which may spell any byte (the kind's bit moved up 4).
constexpr unsigned char kPairBeginsValue = 1;
constexpr unsigned kEscapeFirst = 1;
constexpr unsigned kEscapeSecond = 4;

/// Where a reading in no value has to stop passing over the bytes of a view: at each escape of the
/// kinds it is made for (those of the decoders reading the view, and those the view has not shown
/// yet), and where a value may begin.
class Filter {
 public:
  Filter(const std::array<unsigned char, 256>& bytes, const unsigned char* pairs, unsigned escapes)
      : bytes_(bytes.data()),
        pairs_(pairs),
        escape_mask_(static_cast<unsigned char>(escapes)),
        byte_mask_(static_cast<unsigned char>(escapes | kBeginsValue)),
        pair_mask_(static_cast<unsigned char>(kPairBeginsValue | escapes << kEscapeFirst |
                                              escapes << kEscapeSecond)) {}

  /// Whether `byte` is an escape.
  [[gnu::always_inline]] bool escape(unsigned char byte) const { return (bytes_[byte] & escape_mask_) != 0; }
  /// Whether `byte` may begin a value or is an escape.
  [[gnu::always_inline]] bool stops(unsigned char byte) const { return (bytes_[byte] & byte_mask_) != 0; }
  /// Whether a value may begin at `first`, followed by `second`, or `first` is an escape.
  [[gnu::always_inline]] bool stops(unsigned char first, unsigned char second) const {
    return (pairs_[static_cast<unsigned>(first) << 8 | second] & pair_mask_) != 0;
  }
  /// The bits of `first` followed by `second` that stop the reading.
  [[gnu::always_inline]] unsigned pair(unsigned char first, unsigned char second) const {
    return pairs_[static_cast<unsigned>(first) << 8 | second] & pair_mask_;
  }
  /// As stops, at one of the first `count` bytes from `at` (`count` + 1 of them read).
  template <std::size_t count>
  [[gnu::always_inline]] bool stops_any(const unsigned char* at) const {
    unsigned any = 0;
    for (std::size_t i = 0; i < count; ++i) any |= pairs_[static_cast<unsigned>(at[i]) << 8 | at[i + 1]];
    return (any & pair_mask_) != 0;
  }

 private:
  const unsigned char* bytes_;
  const unsigned char* pairs_;
  unsigned char escape_mask_;
  unsigned char byte_mask_;
  unsigned char pair_mask_;
};

/// The registered values compiled: the trie of their bytes, each node (a beginning of a value)
/// with its children in order, its failure link (the longest proper end of it that begins a value)
/// and the longest value that ends it. The root's moves are a table.
class Matcher {
 public:
  Matcher() { make_filters(); }

  explicit Matcher(const std::vector<std::string>& values) {
    // The trie, node 0 its root.
    std::vector<std::vector<std::pair<unsigned char, std::uint32_t>>> children(1);
    std::vector<std::uint32_t> ends(1, 0);
    for (const std::string& value : values) {
      std::uint32_t node = 0;
      for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (node == 0 && root_[byte] != 0) {
          node = root_[byte];
          continue;
        }
        auto& kids = children[node];
        const auto found = std::ranges::find(kids, byte, &std::pair<unsigned char, std::uint32_t>::first);
        if (found != kids.end()) {
          node = found->second;
          continue;
        }
        const auto added = static_cast<std::uint32_t>(children.size());
        kids.emplace_back(byte, added);
        if (node == 0) root_[byte] = added;
        children.emplace_back();
        ends.push_back(0);
        node = added;
      }
      ends[node] = static_cast<std::uint32_t>(value.size());
      if (value.size() >= 3) {
        const std::uint32_t triple = triple_of(reinterpret_cast<const unsigned char*>(value.data()));
        triples_[triple >> 6] |= std::uint64_t{1} << (triple & 63);
      } else {
        triples_only_ = false;
      }
      longest_value_ = std::max(longest_value_, value.size());
    }
    // Numbered again breadth first, shallower nodes first, their children side by side.
    std::vector<std::uint32_t> order{0};
    std::vector<std::uint32_t> number(children.size(), 0);
    for (std::size_t i = 0; i < order.size(); ++i) {
      auto& kids = children[order[i]];
      std::ranges::sort(kids);
      for (const auto& kid : kids) {
        number[kid.second] = static_cast<std::uint32_t>(order.size());
        order.push_back(kid.second);
      }
    }
    const std::size_t count = order.size();
    first_.assign(count + 1, 0);
    fail_.assign(count, 0);
    longest_.assign(count, 0);
    root_.fill(0);  // numbered again below
    for (std::size_t i = 0; i < count; ++i) {
      first_[i] = static_cast<std::uint32_t>(label_.size());
      for (const auto& [byte, kid] : children[order[i]]) {
        label_.push_back(byte);
        target_.push_back(number[kid]);
        if (i == 0) root_[byte] = number[kid];
      }
    }
    first_[count] = static_cast<std::uint32_t>(label_.size());
    for (std::size_t i = 0; i < count; ++i)
      for (std::uint32_t e = first_[i]; e < first_[i + 1]; ++e) {
        const std::uint32_t kid = target_[e];
        fail_[kid] = i == 0 ? 0 : step(fail_[i], label_[e]);
        const std::uint32_t ending = ends[order[kid]];
        longest_[kid] = ending > 0 ? ending : longest_[fail_[kid]];
      }
    make_filters();
  }

  /// The node after `node` reads `byte`.
  [[gnu::always_inline]] std::uint32_t step(std::uint32_t node, unsigned char byte) const {
    if (node <= firsts_) return node == 0 ? root_[byte] : after_first(node, byte);
    for (; node != 0; node = fail_[node])
      if (const std::uint32_t next = child(node, byte); next != 0) return next;
    return root_[byte];
  }

  /// Whether a value may begin at `at`, where the view's bytes stand as they are up to an escape of
  /// `filter`: the trie is walked a few bytes from its root, up to the first escape.
  [[gnu::always_inline]] bool may_begin(const unsigned char* at, const unsigned char* end,
                                        const Filter& filter) const {
    // Most often the first three bytes tell.
    if (triples_only_ && end - at >= 3 && !begins_triple(at) && !filter.escape(at[1]) &&
        !filter.escape(at[2]))
      return false;
    return may_begin_walked(at, end, filter);
  }

  /// Whether the first pairs of bytes tell little, most of them beginning some value: what passes
  /// over a text tells by the first three bytes then (may_begin_any).
  bool many() const { return many_; }

  /// Whether a value may begin or an escape stand at one of the first `count` bytes from `at`, as
  /// their first three bytes tell (`count` + 2 of them read); only where many() holds.
  template <std::size_t count>
  [[gnu::always_inline]] bool may_begin_any(const unsigned char* at, const Filter& filter) const {
    unsigned any = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned pair = filter.pair(at[i], at[i + 1]);
      any |=
          (pair & ~unsigned{kPairBeginsValue}) | (pair & (static_cast<unsigned>(begins_triple(at + i)) |
                                                          static_cast<unsigned>(filter.escape(at[i + 2]))));
    }
    return any != 0;
  }

  /// As may_begin, the trie walked.
  bool may_begin_walked(const unsigned char* at, const unsigned char* end, const Filter& filter) const {
    std::uint32_t node = root_[*at];
    if (node == 0) return false;
    if (longest_[node] > 0 || end - at < 4 || filter.escape(at[1]) || filter.escape(at[2]) ||
        filter.escape(at[3]))
      return true;
    node = after_first(node, at[1]);
    if (node <= firsts_) return false;  // no child: the byte alone begins anew
    if (longest_[node] > 0) return true;
    if (!begins_triple(at)) return false;
    node = child(node, at[2]);
    if (node == 0) return false;
    return longest_[node] > 0 || child(node, at[3]) != 0;
  }

  /// The length of the longest value that the bytes read up to `node` end with; 0 for none.
  std::uint32_t longest_ending(std::uint32_t node) const { return longest_[node]; }

  std::size_t longest_value() const { return longest_value_; }

  /// Where a reading in no value stops in a view whose escapes of the kinds `escapes` stop it.
  [[gnu::always_inline]] Filter filter(unsigned escapes) const {
    return Filter(bytes_, pairs_.data(), escapes);
  }

 private:
  /// What each byte and each pair of bytes is to a reading in no value (see Filter).
  void make_filters() {
    firsts_ = first_[1] - first_[0];
    seconds_.assign(std::size_t{firsts_} << 8, 0);
    for (std::uint32_t node = 1; node <= firsts_; ++node)
      for (std::size_t byte = 0; byte < 256; ++byte) {
        const std::uint32_t kid = child(node, static_cast<unsigned char>(byte));
        seconds_[(node - 1) << 8 | byte] = kid != 0 ? kid : root_[byte];
      }
    pairs_.assign(std::size_t{1} << 16, 0);
    // Past a few hundred pairs, most pairs of letters begin a value.
    many_ = triples_only_ && first_[firsts_ + 1] - first_[1] > 256;
    for (std::size_t byte = 0; byte < 256; ++byte)
      bytes_[byte] = static_cast<unsigned char>(kCallsFor[byte] | (root_[byte] != 0 ? kBeginsValue : 0));
    for (std::size_t first = 0; first < 256; ++first) {
      unsigned char* row = &pairs_[first << 8];
      const std::uint32_t node = root_[first];
      if (kCallsFor[first] == 0 && node == 0) continue;
      // A value of one byte begins whatever follows it.
      const bool whole = node != 0 && longest_[node] > 0;
      for (std::size_t second = 0; second < 256; ++second)
        row[second] = static_cast<unsigned char>(
            kCallsFor[first] << kEscapeFirst |
            (node == 0 ? 0 : kCallsFor[second] << kEscapeSecond | (whole ? kPairBeginsValue : 0)));
      if (node != 0)
        for (std::uint32_t e = first_[node]; e < first_[node + 1]; ++e) row[label_[e]] |= kPairBeginsValue;
    }
  }

  /// The node after a first byte `node` reads `byte`: its child, or where the byte alone leads.
  [[gnu::always_inline]] std::uint32_t after_first(std::uint32_t node, unsigned char byte) const {
    return seconds_[(node - 1) << 8 | byte];
  }

  /// Where the first three bytes from `at` stand in triples_.
  static std::uint32_t triple_of(const unsigned char* at) {
    const std::uint32_t bytes = std::uint32_t{at[0]} << 16 | std::uint32_t{at[1]} << 8 | at[2];
    return (bytes * 0x9E3779B1U) >> (32 - kTripleBits);
  }
  /// Whether a value may begin with the three bytes from `at`.
  bool begins_triple(const unsigned char* at) const {
    const std::uint32_t triple = triple_of(at);
    return ((triples_[triple >> 6] >> (triple & 63)) & 1) != 0;
  }

  /// The child of the node `node` (no root) by `byte`; 0 for none.
  [[gnu::always_inline]] std::uint32_t child(std::uint32_t node, unsigned char byte) const {
    const std::uint32_t begin = first_[node], end = first_[node + 1];
    if (end - begin > 8) {
      const auto* found = std::lower_bound(&label_[begin], &label_[end - 1] + 1, byte);
      return found != &label_[end - 1] + 1 && *found == byte ? target_[found - label_.data()] : 0;
    }
    for (std::uint32_t e = begin; e < end; ++e)
      if (label_[e] == byte) return target_[e];
    return 0;
  }

  std::array<std::uint32_t, 256> root_{};
  // The nodes of one byte, 1 to firsts_ (numbered first), each with a table of its moves.
  std::uint32_t firsts_ = 0;
  std::vector<std::uint32_t> seconds_;
  // The first three bytes of the values, hashed: a bit set for each.
  static constexpr unsigned kTripleBits = 19;
  std::vector<std::uint64_t> triples_ = std::vector<std::uint64_t>(std::size_t{1} << (kTripleBits - 6));
  bool triples_only_ = true;  // every value is three bytes long or more
  bool many_ = false;
  std::array<unsigned char, 256> bytes_{};
  std::vector<unsigned char> pairs_;
  std::vector<std::uint32_t> first_{0, 0};  // node i's children: first_[i] to first_[i + 1]
  std::vector<unsigned char> label_;
  std::vector<std::uint32_t> target_;
  std::vector<std::uint32_t> fail_{0};
  std::vector<std::uint32_t> longest_{0};
  std::size_t longest_value_ = 0;
};

constexpr std::size_t kNone = std::string_view::npos;

/// A byte of a view of a text and the span [begin, end) of the text it stands for.
struct Piece {
  unsigned char byte = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};

/// The text as it is, a byte at a time. Every view is read from it through decoders, each a
/// source of pieces like this one: next, clean (it holds nothing read but not yet given) and open
/// (where an escape begins that the end of the text cut short, or kNone).
class Plain {
 public:
  explicit Plain(std::string_view text) : text_(text) {}
  [[gnu::always_inline]] bool next(Piece& piece) {
    if (at_ == text_.size()) return false;
    piece = {static_cast<unsigned char>(text_[at_]), at_, at_ + 1};
    ++at_;
    return true;
  }
  static bool clean() { return true; }
  static std::size_t open() { return kNone; }
  /// Passes over the bytes where no value begins and no escape of the kinds `escapes` stands.
  [[gnu::always_inline]] void skip(const Matcher& matcher, unsigned escapes) {
    const Filter filter = matcher.filter(escapes);
    const unsigned char* at = here();
    const unsigned char* const end = this->end();
    while (true) {
      while (end - at > 10 &&
             (!filter.stops_any<8>(at) || (matcher.many() && !matcher.may_begin_any<8>(at, filter))))
        at += 8;
      while (end - at >= 2 && !filter.stops(at[0], at[1])) ++at;
      if (end - at < 2 || filter.escape(*at) || matcher.may_begin(at, end, filter)) break;
      ++at;
    }
    if (end - at == 1 && !filter.stops(*at)) ++at;
    move_to(at);
  }

  // The text's bytes, for a decoder that passes over them and its own escapes at once.
  const unsigned char* here() const { return data() + at_; }
  const unsigned char* end() const { return data() + text_.size(); }
  void move_to(const unsigned char* at) { at_ = static_cast<std::size_t>(at - data()); }

 private:
  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(text_.data()); }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The longest escape a decoder reads: the longest character reference by name,
// "&DiacriticalGrave;" (a surrogate pair, "\ud83d\ude00", is 12).
constexpr std::size_t kLongestEscape = 18;

/// What the decoders share: reading an escape piece by piece, and when it is none, giving its first
/// byte as it is and reading what followed again, so that a broken escape never ends a view.
template <class Source>
class Decoder {
 public:
  bool clean() const { return idle() && source_.clean(); }
  std::size_t open() const { return std::min(open_, source_.open()); }
  /// The source decoded, for a reading that passes over the escapes of both at once.
  Source& source() { return source_; }

 protected:
  explicit Decoder(Source source) : source_(std::move(source)) {}

  /// Whether it holds nothing read but not given: a reading may pass over its source.
  [[gnu::always_inline]] bool idle() const { return held_ == 0 && given_ == made_; }

  /// Passes over the bytes of its source where no value begins, stopping at every escape of its
  /// own kind `own` and of the kinds `escapes` (of the decoders reading this one).
  [[gnu::always_inline]] void pass(const Matcher& matcher, unsigned escapes, unsigned own) {
    if (idle()) source_.skip(matcher, escapes | own);
  }

  /// The next piece of the source, those given back first.
  [[gnu::always_inline]] bool pull(Piece& piece) {
    if (held_ > 0) {
      piece = back_[--held_];
      return true;
    }
    return source_.next(piece);
  }

  /// A decoded piece not yet given, if any.
  [[gnu::always_inline]] bool take(Piece& piece) {
    if (given_ == made_) return false;
    piece = output_[given_++];
    return true;
  }

  /// Starts an escape at `first`.
  [[gnu::always_inline]] void start(const Piece& first) {
    read_[0] = first;
    reading_ = 1;
    ended_ = false;
  }

  /// `piece` began an escape and is the last of the text: it stands as it is.
  bool cut_short(const Piece& piece) {
    open_ = std::min(open_, piece.begin);
    return true;
  }

  /// Adds `piece`, read already, to the escape.
  void keep(const Piece& piece) { read_[reading_++] = piece; }

  /// The escape's next piece.
  [[gnu::always_inline]] bool more(Piece& piece) {
    if (reading_ == kLongestEscape || !pull(piece)) {
      ended_ = reading_ < kLongestEscape;
      return false;
    }
    read_[reading_++] = piece;
    return true;
  }

  /// `count` digits of `base` read with more(), as a number.
  std::optional<char32_t> digits(int count, int base) {
    char32_t value = 0;
    for (int i = 0; i < count; ++i) {
      Piece piece;
      if (!more(piece)) return std::nullopt;
      const int digit = digit_of(piece.byte, base);
      if (digit < 0) return std::nullopt;
      value = value * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
    }
    return value;
  }

  static int digit_of(unsigned char c, int base) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    return digit < base ? digit : -1;
  }

  /// The escape read was none: its first byte as it is, the rest to be read again.
  bool literal(Piece& piece) {
    if (ended_) open_ = std::min(open_, read_[0].begin);
    for (std::size_t i = reading_; i-- > 1;) back_[held_++] = read_[i];
    piece = read_[0];
    return true;
  }

  /// The escape read ends before its last piece, which is read again: an escape without its end
  /// mark ends at the first piece that cannot continue it.
  void give_back_last() { back_[held_++] = read_[--reading_]; }

  /// The escape read stands for `byte`.
  [[gnu::always_inline]] bool decoded(unsigned char byte, Piece& piece) const {
    piece = {byte, read_[0].begin, read_[reading_ - 1].end};
    return true;
  }

  /// The escape read stands for the character `point`: its UTF-8 bytes, each spanning the escape.
  bool decoded_point(char32_t point, Piece& piece) {
    const auto put = [&](char32_t byte) {
      output_[made_++] = {static_cast<unsigned char>(byte), read_[0].begin, read_[reading_ - 1].end};
    };
    made_ = 0;
    given_ = 0;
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
    return take(piece);
  }

  static bool surrogate(char32_t point) { return point >= 0xD800 && point <= 0xDFFF; }

 private:
  Source source_;
  std::array<Piece, kLongestEscape> back_{};  // read again next, the last first
  std::size_t held_ = 0;
  std::array<Piece, 4> output_{};  // the bytes of a decoded character
  std::size_t made_ = 0, given_ = 0;
  std::array<Piece, kLongestEscape> read_{};
  std::size_t reading_ = 0;
  bool ended_ = false;
  std::size_t open_ = kNone;
};

/// A JSON string's content decoded: every escape ("\"", "\/", "\n", "\u00e4", a surrogate pair).
template <class Source>
class Json : public Decoder<Source> {
  /// What each byte after "\\" stands for, 0 for none but "u".
  static constexpr std::array<unsigned char, 256> kMeant = [] {
    std::array<unsigned char, 256> meant{};
    constexpr std::string_view kNamed = "\"\\/bfnrt", kStandsFor = "\"\\/\b\f\n\r\t";
    for (std::size_t i = 0; i < kNamed.size(); ++i)
      meant[static_cast<unsigned char>(kNamed[i])] = static_cast<unsigned char>(kStandsFor[i]);
    return meant;
  }();

 public:
  explicit Json(Source source) : Decoder<Source>(std::move(source)) {}

  [[gnu::always_inline]] bool next(Piece& piece) {
    if (this->take(piece)) return true;
    if (!this->pull(piece)) return false;
    if (piece.byte != '\\') return true;
    Piece after;
    if (!this->pull(after)) return this->cut_short(piece);
    if (const unsigned char meant = kMeant[after.byte]; meant != 0) {
      piece = {meant, piece.begin, after.end};
      return true;
    }
    return unicode(piece, after);
  }

  /// Passes over the bytes where no value begins and no escape of the kinds `escapes` stands in
  /// its view, its own escapes whose bytes are neither passed whole. The JSON view and the JSON
  /// view of the JSON view are read straight from the text, a raw byte or an escape at a time;
  /// over another decoder, it stops at each of its escapes.
  [[gnu::always_inline]] void skip(const Matcher& matcher, unsigned escapes) {
    if (!this->idle()) return;
    if constexpr (std::is_same_v<Source, Plain>) {
      Plain& text = this->source();
      text.move_to(pass_once(matcher, escapes, text.here(), text.end()));
    } else if constexpr (std::is_same_v<Source, Json<Plain>>) {
      if (!this->source().clean()) return;
      Plain& text = this->source().source();
      text.move_to(pass_twice(matcher, escapes, text.here(), text.end()));
    } else {
      this->pass(matcher, escapes, kEscapes);
    }
  }

 private:
  // Eight escaped backslashes: a run of them is passed eight bytes at a time.
  static constexpr std::uint64_t kBackslashes = 0x5C5C5C5C5C5C5C5C;

  static bool backslashes(const unsigned char* at, const unsigned char* end) {
    if (end - at < 8) return false;
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word == kBackslashes;
  }

  /// Whether one of the UTF-8 bytes of `point` stops `filter`.
  static bool stops_point(const Filter filter, char32_t point) {
    if (point < 0x80) return filter.stops(static_cast<unsigned char>(point));
    const auto stops = [&](char32_t byte) { return filter.stops(static_cast<unsigned char>(byte)); };
    if (point < 0x800) return stops(0xC0 | (point >> 6)) || stops(0x80 | (point & 0x3F));
    return stops(0xE0 | (point >> 12)) || stops(0x80 | ((point >> 6) & 0x3F)) || stops(0x80 | (point & 0x3F));
  }

  /// The character of the "\\u" escape at `at`; none for another escape, a broken one or a
  /// surrogate, which are read the slow way.
  static std::optional<char32_t> unicode_at(const unsigned char* at, const unsigned char* end) {
    static constexpr std::array<unsigned char, 256> kHex = [] {
      std::array<unsigned char, 256> hex{};
      hex.fill(16);
      for (unsigned char c = 0; c < 10; ++c) hex['0' + c] = c;
      for (unsigned char c = 0; c < 6; ++c) hex['a' + c] = hex['A' + c] = static_cast<unsigned char>(10 + c);
      return hex;
    }();
    if (end - at < 6 || at[0] != '\\' || at[1] != 'u') return std::nullopt;
    const unsigned a = kHex[at[2]], b = kHex[at[3]], c = kHex[at[4]], d = kHex[at[5]];
    if ((a | b | c | d) > 15) return std::nullopt;
    const auto point = static_cast<char32_t>(a << 12 | b << 8 | c << 4 | d);
    if (Decoder<Source>::surrogate(point)) return std::nullopt;
    return point;
  }

  // A "\\u" escape passed is passed again unread where it stands again, as in a text of one
  // language: its six bytes, read as a word of eight, held in the low bytes.
  static constexpr std::uint64_t kSixBytes = (std::uint64_t{1} << 48) - 1;
  static constexpr std::uint64_t kNoEscape = ~std::uint64_t{0};
  static std::uint64_t six_bytes(const unsigned char* at, const unsigned char* end) {
    if (end - at < 8) return kNoEscape;
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return std::endian::native == std::endian::little ? word & kSixBytes : kNoEscape;
  }

  /// The JSON view of the text from `at`, where no escape is read in part: the first place where a
  /// value may begin in it or an escape of the kinds `escapes` stands (or one it reads the slow
  /// way: a surrogate, a broken escape).
  static const unsigned char* pass_once(const Matcher& matcher, unsigned escapes, const unsigned char* at,
                                        const unsigned char* end) {
    const Filter raw = matcher.filter(escapes | kEscapes);
    const Filter decoded = matcher.filter(escapes);
    std::uint64_t passed = kNoEscape;
    while (end - at >= 2) {
      if (!raw.stops(at[0], at[1])) {
        ++at;
        continue;
      }
      if (at[0] != '\\') {
        if (raw.escape(at[0]) || matcher.may_begin(at, end, raw)) break;
        ++at;
        continue;
      }
      if (const unsigned char meant = kMeant[at[1]]; meant != 0) {
        if (decoded.stops(meant)) break;
        at += 2;
        if (meant == '\\')
          while (backslashes(at, end)) at += 8;
        continue;
      }
      const std::uint64_t escape = six_bytes(at, end);
      if (escape == kNoEscape || escape != passed) {
        if (const auto point = unicode_at(at, end); !point || stops_point(decoded, *point)) break;
        passed = escape;
      }
      at += 6;
    }
    if (end - at == 1 && !raw.stops(*at)) ++at;
    return at;
  }

  /// A byte of the JSON view read straight from the text at `at`: a raw byte or a short escape; no
  /// length where the quick reading stops (a "\u" escape, a broken one, the end).
  struct Unit {
    unsigned char byte = 0;
    std::size_t length = 0;
  };
  static Unit unit(const unsigned char* at, const unsigned char* end) {
    if (at == end) return {};
    if (*at != '\\') return {*at, 1};
    if (end - at < 2 || kMeant[at[1]] == 0) return {};
    return {kMeant[at[1]], 2};
  }

  /// As pass_once, for the JSON view of the JSON view: its short escapes spelled with short escapes.
  static const unsigned char* pass_twice(const Matcher& matcher, unsigned escapes, const unsigned char* at,
                                         const unsigned char* end) {
    const Filter inner = matcher.filter(escapes | kEscapes);
    const Filter decoded = matcher.filter(escapes);
    std::uint64_t passed = kNoEscape;
    while (true) {
      const Unit first = unit(at, end);
      if (first.length == 0) {
        // A character of the first decoding, spelled "\\u": passed when it is no escape of the second.
        const std::uint64_t escape = six_bytes(at, end);
        if (escape == kNoEscape || escape != passed) {
          const auto point = unicode_at(at, end);
          if (!point || *point == '\\' || stops_point(inner, *point)) break;
          passed = escape;
        }
        at += 6;
        continue;
      }
      const Unit second = unit(at + first.length, end);
      if (first.byte != '\\') {
        if (inner.stops(first.byte) && (second.length == 0 || inner.stops(first.byte, second.byte))) break;
        at += first.length;
        continue;
      }
      const unsigned char meant = second.length == 0 ? 0 : kMeant[second.byte];
      if (meant == 0 || decoded.stops(meant)) break;
      at += first.length + second.length;
      if (meant == '\\')
        while (backslashes(at, end)) at += 8;
    }
    return at;
  }

  /// "\\" and `after` read, which is no short escape.
  bool unicode(Piece& piece, const Piece& after) {
    this->start(piece);
    this->keep(after);
    if (after.byte != 'u') return this->literal(piece);
    const auto unit = this->digits(4, 16);
    if (!unit) return this->literal(piece);
    if (*unit < 0xD800 || *unit > 0xDBFF)
      return this->surrogate(*unit) ? this->literal(piece) : this->decoded_point(*unit, piece);
    Piece backslash, u;
    if (!this->more(backslash) || backslash.byte != '\\' || !this->more(u) || u.byte != 'u')
      return this->literal(piece);
    const auto low = this->digits(4, 16);
    if (!low || *low < 0xDC00 || *low > 0xDFFF) return this->literal(piece);
    return this->decoded_point(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00), piece);
  }
};

/// Percent-encoding decoded, in either case of hexadecimal, with "+" for a blank.
template <class Source>
class Percent : public Decoder<Source> {
 public:
  explicit Percent(Source source) : Decoder<Source>(std::move(source)) {}

  [[gnu::always_inline]] void skip(const Matcher& matcher, unsigned escapes) {
    this->pass(matcher, escapes, kPercent);
  }

  [[gnu::always_inline]] bool next(Piece& piece) {
    if (!this->pull(piece)) return false;
    if (piece.byte == '+') {
      piece.byte = ' ';
      return true;
    }
    if (piece.byte != '%') return true;
    this->start(piece);
    const auto byte = this->digits(2, 16);
    return byte ? this->decoded(static_cast<unsigned char>(*byte), piece) : this->literal(piece);
  }
};

/// XML and HTML character references decoded: by name (HTML's names of ASCII characters, XML's
/// five among them), decimal and hexadecimal. As an HTML reader reads them, the names older pages
/// wrote bare and the numbers also stand without their ";", ending at the first byte that cannot
/// continue them, which is read again; at the end of the text such a reference stays as it stands
/// (a byte to come could continue it).
template <class Source>
class Xml : public Decoder<Source> {
 public:
  explicit Xml(Source source) : Decoder<Source>(std::move(source)) {}

  [[gnu::always_inline]] void skip(const Matcher& matcher, unsigned escapes) {
    this->pass(matcher, escapes, kRefs);
  }

  [[gnu::always_inline]] bool next(Piece& piece) {
    if (this->take(piece)) return true;
    if (!this->pull(piece)) return false;
    return piece.byte != '&' || reference(piece);
  }

 private:
  struct Name {
    std::string_view name;
    char meant;
    bool bare = false;  // also read without its ";"
  };
  // Case counts, as in HTML: "QUOT" is a name, "Quot" none.
  static constexpr std::array<Name, 45> kNames = {{
      {"Tab", '\t'},         {"NewLine", '\n'},
      {"excl", '!'},         {"quot", '"', true},
      {"QUOT", '"', true},   {"num", '#'},
      {"dollar", '$'},       {"percnt", '%'},
      {"amp", '&', true},    {"AMP", '&', true},
      {"apos", '\''},        {"lpar", '('},
      {"rpar", ')'},         {"ast", '*'},
      {"midast", '*'},       {"plus", '+'},
      {"comma", ','},        {"period", '.'},
      {"sol", '/'},          {"colon", ':'},
      {"semi", ';'},         {"lt", '<', true},
      {"LT", '<', true},     {"equals", '='},
      {"gt", '>', true},     {"GT", '>', true},
      {"quest", '?'},        {"commat", '@'},
      {"lsqb", '['},         {"lbrack", '['},
      {"bsol", '\\'},        {"rsqb", ']'},
      {"rbrack", ']'},       {"Hat", '^'},
      {"lowbar", '_'},       {"UnderBar", '_'},
      {"grave", '`'},        {"DiacriticalGrave", '`'},
      {"lcub", '{'},         {"lbrace", '{'},
      {"verbar", '|'},       {"vert", '|'},
      {"VerticalLine", '|'}, {"rcub", '}'},
      {"rbrace", '}'},
  }};

  static const Name* named(std::string_view name) {
    const auto* found = std::ranges::find(kNames, name, &Name::name);
    return found == kNames.end() ? nullptr : found;
  }

  /// "&" read.
  bool reference(Piece& piece) {
    this->start(piece);
    Piece after;
    if (!this->more(after)) return this->literal(piece);
    if (after.byte == '#') return number(piece);
    std::array<char, kLongestEscape> name{};
    std::size_t length = 0;
    while (after.byte != ';') {
      name[length++] = static_cast<char>(after.byte);
      const std::string_view read(name.data(), length);
      if (std::ranges::none_of(kNames, [&](const Name& known) { return known.name.starts_with(read); })) {
        // A bare name ends at the byte that continues no name.
        if (const Name* bare = named(read.substr(0, length - 1)); bare != nullptr && bare->bare) {
          this->give_back_last();
          return this->decoded(static_cast<unsigned char>(bare->meant), piece);
        }
        return this->literal(piece);
      }
      if (!this->more(after)) return this->literal(piece);
    }
    if (const Name* known = named(std::string_view(name.data(), length)); known != nullptr)
      return this->decoded(static_cast<unsigned char>(known->meant), piece);
    return this->literal(piece);
  }

  /// "&#" read: a decimal or hexadecimal reference, its ";" or the first byte that is no digit of
  /// its base ending it.
  bool number(Piece& piece) {
    Piece after;
    if (!this->more(after)) return this->literal(piece);
    int base = 10;
    int longest = 7;  // digits: 1114111 or 10FFFF
    if (after.byte == 'x' || after.byte == 'X') {
      base = 16;
      longest = 6;
      if (!this->more(after)) return this->literal(piece);
    }
    char32_t point = 0;
    int count = 0;
    for (; after.byte != ';'; ++count) {
      const int digit = this->digit_of(after.byte, base);
      if (digit < 0) {
        if (count == 0) return this->literal(piece);
        this->give_back_last();
        break;
      }
      if (count == longest) return this->literal(piece);
      point = point * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
      if (!this->more(after)) return this->literal(piece);
    }
    if (count == 0 || point > 0x10FFFF || this->surrogate(point)) return this->literal(piece);
    return this->decoded_point(point, piece);
  }
};

/// The values of the run's secrets, and the matcher made of them when first needed after one was
/// added: registering many values one after another compiles them once.
struct Registered {
  std::shared_mutex mutex;
  std::vector<std::string> values;
  std::unordered_set<std::string> known;
  Matcher matcher;
  bool stale = false;
  std::atomic<bool> any{false};
};

Registered& registered() {
  static Registered instance;
  return instance;
}

/// A shared hold on the registered values, their matcher made.
std::shared_lock<std::shared_mutex> compiled(Registered& all) {
  while (true) {
    std::shared_lock hold(all.mutex);
    if (!all.stale) return hold;
    hold.unlock();
    const std::unique_lock lock(all.mutex);
    if (all.stale) {
      all.matcher = Matcher(all.values);
      all.stale = false;
    }
  }
}

/// The spans of the text where registered values stand; spans that overlap are one.
class Spans {
 public:
  void add(std::size_t begin, std::size_t end) {
    if (!spans_.empty() && begin >= spans_.back().first && begin < spans_.back().second) {
      spans_.back().second = std::max(spans_.back().second, end);
      return;
    }
    spans_.emplace_back(begin, end);
  }

  /// `text` with kMask in place of each span.
  std::string masked(std::string_view text) {
    std::string out;
    std::ranges::sort(spans_);
    std::size_t copied = 0;
    for (std::size_t i = 0; i < spans_.size();) {
      const std::size_t begin = spans_[i].first;
      std::size_t end = spans_[i].second;
      for (++i; i < spans_.size() && spans_[i].first < end; ++i) end = std::max(end, spans_[i].second);
      out += text.substr(copied, begin - copied);
      out += kMask;
      copied = end;
    }
    out += text.substr(copied);
    return out;
  }

  bool empty() const { return spans_.empty(); }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

/// The places of a text where a view of it can be cut without cutting a value that begins before
/// them (no beginning of a value pending there, no escape read in part), in every view read.
class Cuts {
 public:
  explicit Cuts(std::size_t size) : votes_(size + 1, 0) {}

  void view() {
    ++views_;
    ++votes_[0];
    last_ = 0;
  }
  void at(std::size_t place) {
    if (place == last_) return;
    ++votes_[place];
    last_ = place;
  }
  void open(std::size_t place) { limit_ = std::min(limit_, place); }

  /// The last place every view can be cut at.
  std::size_t last() const {
    std::size_t place = std::min(limit_, votes_.size() - 1);
    while (votes_[place] != views_) --place;
    return place;
  }

 private:
  std::vector<std::uint8_t> votes_;
  std::uint8_t views_ = 0;
  std::size_t last_ = 0;
  std::size_t limit_ = kNone;
};

/// Reads `view` through `matcher` once: the span of every value found goes to `spans`, the places
/// it can be cut at to `cuts`, when given. What its bytes call for.
template <class View>
unsigned scan(const Matcher& matcher, View view, Spans* spans, Cuts* cuts) {
  // Where each of the last bytes began in the text, as far back as the longest value.
  const std::size_t ring = std::bit_ceil(std::max<std::size_t>(matcher.longest_value(), 1));
  std::vector<std::size_t> begins(ring);
  const std::size_t wrap = ring - 1;
  unsigned calls = 0;
  std::uint32_t node = 0;
  if (cuts != nullptr) cuts->view();
  Piece piece;
  for (std::size_t index = 0;; ++index) {
    // In no value, the bytes where none begins are passed over, up to the first escape of each
    // kind the view shows (what it calls for).
    if (node == 0 && cuts == nullptr) view.skip(matcher, kAllKinds & ~calls);
    if (!view.next(piece)) break;
    begins[index & wrap] = piece.begin;
    calls |= kCallsFor[piece.byte];
    node = matcher.step(node, piece.byte);
    if (const std::uint32_t length = matcher.longest_ending(node); length > 0 && spans != nullptr)
      spans->add(begins[(index + 1 - length) & wrap], piece.end);
    if (cuts != nullptr && node == 0 && view.clean()) cuts->at(piece.end);
  }
  if (cuts != nullptr) cuts->open(view.open());
  return calls;
}

/// Reads `text` through `read` in each of its views: as it is; JSON escapes decoded, once and twice
/// (JSON quoted inside a string); percent-encoding decoded; character references decoded; and one
/// over another (the percent-encoding of a JSON-escaped value, JSON escapes of a percent-encoded
/// one, a JSON-escaped value in an XML page, a value percent-encoded twice, the percent-encoding of
/// an XML-escaped value, references spelling a percent-encoded one). A view that would be the same as the one
/// it decodes (nothing in it to decode) is not read.
template <class Read>
void each_view(std::string_view text, Read read) {
  const Plain plain(text);
  const unsigned calls = read(plain);
  if ((calls & kEscapes) != 0) {
    const unsigned json = read(Json<Plain>(plain));
    if ((json & kEscapes) != 0) read(Json<Json<Plain>>(Json<Plain>(plain)));
    if ((json & kPercent) != 0) read(Percent<Json<Plain>>(Json<Plain>(plain)));
  }
  if ((calls & kPercent) != 0) {
    const unsigned percent = read(Percent<Plain>(plain));
    if ((percent & kEscapes) != 0) read(Json<Percent<Plain>>(Percent<Plain>(plain)));
    if ((percent & kPercent) != 0) read(Percent<Percent<Plain>>(Percent<Plain>(plain)));
    if ((percent & kRefs) != 0) read(Xml<Percent<Plain>>(Percent<Plain>(plain)));
  }
  if ((calls & kRefs) != 0) {
    const unsigned refs = read(Xml<Plain>(plain));
    if ((refs & kEscapes) != 0) read(Json<Xml<Plain>>(Xml<Plain>(plain)));
    if ((refs & kPercent) != 0) read(Percent<Xml<Plain>>(Xml<Plain>(plain)));
  }
}

}  // namespace

std::vector<std::string> secret_forms(std::string_view value) {
  std::vector<std::string> forms;
  if (value.size() < kMinSecretLength) return forms;
  add_form(forms, std::string(value));
  // What the log's JSON lines show of a value that is no UTF-8: its broken bytes replaced.
  if (!zembu_grpc::is_valid_utf8(value)) {
    const std::string quoted = json_quoted(value);
    add_form(forms, nlohmann::json::parse(quoted).get<std::string>());
  }
  // A key of many lines may show a line at a time.
  for (std::size_t start = 0; start < value.size();) {
    const std::size_t end = std::min(value.find('\n', start), value.size());
    std::string_view piece = value.substr(start, end - start);
    while (!piece.empty() && is_blank(piece.back())) piece.remove_suffix(1);
    if (piece.size() < value.size()) add_form(forms, std::string(piece));
    start = end + 1;
  }
  return forms;
}

void register_secret(std::string_view value) {
  std::vector<std::string> forms = secret_forms(value);
  if (forms.empty()) return;
  Registered& all = registered();
  const std::unique_lock lock(all.mutex);
  for (std::string& form : forms)
    if (all.known.insert(form).second) {
      all.values.push_back(std::move(form));
      all.stale = true;
    }
  all.any.store(true, std::memory_order_release);
}

void forget_secrets() {
  Registered& all = registered();
  const std::unique_lock lock(all.mutex);
  all.values.clear();
  all.known.clear();
  all.matcher = Matcher();
  all.stale = false;
  all.any.store(false, std::memory_order_release);
}

void register_address(std::string_view address) {
  std::string_view secret;
  if (const auto url = first_url(address)) {
    const std::string_view rest = address.substr(url->scheme);
    if (const auto userinfo = logged_userinfo(rest))
      secret = password_of(rest.substr(userinfo->first, userinfo->second - userinfo->first));
  } else if (const auto userinfo = short_form_userinfo(address)) {
    secret = password_of(*userinfo);
  }
  if (secret.empty()) return;
  register_secret(secret);
  register_secret(utils::url::percent_decode(secret));
}

std::string mask_registered(std::string_view text) {
  Registered& all = registered();
  if (!all.any.load(std::memory_order_acquire)) return std::string(text);
  Spans spans;
  {
    const auto hold = compiled(all);
    each_view(text, [&](auto view) { return scan(all.matcher, std::move(view), &spans, nullptr); });
  }
  return spans.empty() ? std::string(text) : spans.masked(text);
}

std::string mask_registered_cut(std::string_view text) {
  Registered& all = registered();
  if (!all.any.load(std::memory_order_acquire)) return std::string(text);
  Cuts cuts(text.size());
  {
    const auto hold = compiled(all);
    each_view(text, [&](auto view) { return scan(all.matcher, std::move(view), nullptr, &cuts); });
  }
  const std::size_t kept = cuts.last();
  std::string out = mask_registered(text.substr(0, kept));
  if (kept < text.size()) out += kMask;
  return out;
}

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
