#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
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

/// The registered forms of the run's secrets, the longest first.
struct Registered {
  std::shared_mutex mutex;
  std::vector<std::string> forms;
  std::atomic<bool> any{false};
};

Registered& registered() {
  static Registered instance;
  return instance;
}

void add_form(std::vector<std::string>& forms, std::string form) {
  if (form.size() < kMinSecretLength || std::ranges::find(forms, form) != forms.end()) return;
  forms.push_back(std::move(form));
}

/// The password of the user information `userinfo` (what follows its first ":"), or the whole of it
/// when it has no ":" (an access token).
std::string_view password_of(std::string_view userinfo) {
  const std::size_t colon = userinfo.find(':');
  return colon == std::string_view::npos ? userinfo : userinfo.substr(colon + 1);
}

}  // namespace

std::vector<std::string> secret_forms(std::string_view value) {
  std::vector<std::string> forms;
  if (value.size() < kMinSecretLength) return forms;
  add_form(forms, std::string(value));
  const std::string quoted = json_quoted(value);
  add_form(forms, quoted.substr(1, quoted.size() - 2));
  std::string encoded;
  utils::url::percent_encode(encoded, value, utils::url::kUserinfoSet.plus("!$&'()*+,%"));
  add_form(forms, std::move(encoded));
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
    if (std::ranges::find(all.forms, form) == all.forms.end()) all.forms.push_back(std::move(form));
  std::ranges::stable_sort(all.forms, std::greater{}, &std::string::size);
  all.any.store(true, std::memory_order_release);
}

void forget_secrets() {
  Registered& all = registered();
  const std::unique_lock lock(all.mutex);
  all.forms.clear();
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

namespace {

/// The bytes of a text from a place on, one at a time, each with where it ends in the text.
struct Bytes {
  std::string_view text;
  std::size_t at;
  bool next(char& c, std::size_t& end) {
    if (at >= text.size()) return false;
    c = text[at++];
    end = at;
    return true;
  }
};

/// The bytes `Source` gives, read as a JSON string's content reads them: an escape ("\u00e4",
/// "\/", "\n", a surrogate pair) gives the bytes of what it stands for, each ending where the
/// escape ends. The bytes end at an escape that is not one.
template <class Source>
class Unescaped {
 public:
  explicit Unescaped(Source source) : source_(source) {}

  bool next(char& c, std::size_t& end) {
    if (held_ == pending_.size() && !read_one()) return false;
    c = pending_[held_++];
    end = end_;
    return true;
  }

 private:
  bool read_one() {
    pending_.clear();
    held_ = 0;
    char c = 0;
    if (!source_.next(c, end_)) return false;
    if (c != '\\') {
      pending_ += c;
      return true;
    }
    if (!source_.next(c, end_)) return false;
    constexpr std::string_view kNamed = "\"\\/bfnrt", kMeant = "\"\\/\b\f\n\r\t";
    if (const std::size_t named = kNamed.find(c); named != std::string_view::npos) {
      pending_ += kMeant[named];
      return true;
    }
    if (c != 'u') return false;
    auto unit = hex_unit();
    if (!unit) return false;
    char32_t point = *unit;
    if (point >= 0xD800 && point <= 0xDBFF) {
      char backslash = 0, u = 0;
      if (!source_.next(backslash, end_) || backslash != '\\' || !source_.next(u, end_) || u != 'u')
        return false;
      const auto low = hex_unit();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      point = 0x10000 + ((point - 0xD800) << 10) + (*low - 0xDC00);
    } else if (point >= 0xDC00 && point <= 0xDFFF) {
      return false;
    }
    zembu_grpc::append_utf8(pending_, point);
    return true;
  }

  /// The four hexadecimal digits after "\u".
  std::optional<char32_t> hex_unit() {
    char32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      char c = 0;
      if (!source_.next(c, end_)) return std::nullopt;
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<char32_t>(digit);
    }
    return unit;
  }

  Source source_;
  std::string pending_;
  std::size_t held_ = 0;
  std::size_t end_ = 0;
};

/// Where `form` ends when `source` gives its bytes first; npos when it does not.
template <class Source>
std::size_t ends_after(Source source, std::string_view form) {
  std::size_t end = std::string_view::npos;
  for (const char want : form) {
    char c = 0;
    if (!source.next(c, end) || c != want) return std::string_view::npos;
  }
  return end;
}

/// Where `form` stands in `text` escaped as a JSON string may escape it ("P\u00e4ss", "a\/b"), or
/// escaped so and then quoted once more (a JSON text quoted inside a string): each place it begins
/// with the place it ends.
std::vector<std::pair<std::size_t, std::size_t>> escaped_occurrences(std::string_view text,
                                                                     std::string_view form) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\\' && text[at] != form.front()) continue;
    std::size_t end = ends_after(Unescaped<Bytes>(Bytes{text, at}), form);
    if (end == std::string_view::npos)
      end = ends_after(Unescaped<Unescaped<Bytes>>(Unescaped<Bytes>(Bytes{text, at})), form);
    if (end != std::string_view::npos) found.emplace_back(at, end);
  }
  return found;
}

}  // namespace

std::string mask_registered(std::string_view text) {
  Registered& all = registered();
  std::string out(text);
  if (!all.any.load(std::memory_order_acquire)) return out;
  // Every occurrence of every form is found in the text as given, and what they cover together is
  // masked: masking one form first could break an occurrence of another that overlaps it, and leave
  // the rest of that one in clear.
  std::vector<std::pair<std::size_t, std::size_t>> found;
  // An answer may escape a secret as JSON allows in any way, not only the registered one.
  const bool escapes = text.find('\\') != std::string_view::npos;
  {
    const std::shared_lock lock(all.mutex);
    for (const std::string& form : all.forms) {
      // Occurrences of one form that overlap are kept as one already: a text of one repeated
      // character holds one at every place.
      std::size_t last = found.size();
      for (std::size_t at = text.find(form); at != std::string_view::npos; at = text.find(form, at + 1)) {
        if (last < found.size() && at < found[last].second) {
          found[last].second = at + form.size();
        } else {
          last = found.size();
          found.emplace_back(at, at + form.size());
        }
      }
      if (escapes) std::ranges::copy(escaped_occurrences(text, form), std::back_inserter(found));
    }
  }
  if (found.empty()) return out;
  std::ranges::sort(found);
  out.clear();
  std::size_t copied = 0;
  for (std::size_t i = 0; i < found.size();) {
    const std::size_t begin = found[i].first;
    std::size_t end = found[i].second;
    for (++i; i < found.size() && found[i].first < end; ++i) end = std::max(end, found[i].second);
    out += text.substr(copied, begin - copied);
    out += kMask;
    copied = end;
  }
  out += text.substr(copied);
  return out;
}

namespace {

/// The length of the longest end of `text` that is a beginning of `form` shorter than the whole of
/// it, found as the Knuth-Morris-Pratt matcher finds it (`border`: borders(form)).
std::size_t begun_at_end(std::string_view text, std::string_view form,
                         const std::vector<std::size_t>& border) {
  std::size_t matched = 0;
  // Only an end shorter than the form can be a proper beginning of it.
  for (const char c : text.substr(text.size() - std::min(text.size(), form.size() - 1))) {
    while (matched > 0 && form[matched] != c) matched = border[matched - 1];
    if (form[matched] == c) ++matched;
  }
  return matched;
}

/// For each k, the length of the longest proper border of the first k + 1 bytes of `form`.
std::vector<std::size_t> borders(std::string_view form) {
  std::vector<std::size_t> border(form.size(), 0);
  for (std::size_t i = 1, k = 0; i < form.size(); ++i) {
    while (k > 0 && form[i] != form[k]) k = border[k - 1];
    if (form[i] == form[k]) ++k;
    border[i] = k;
  }
  return border;
}

}  // namespace

std::string mask_registered_cut(std::string_view text) {
  Registered& all = registered();
  if (!all.any.load(std::memory_order_acquire)) return std::string(text);
  std::size_t kept = text.size();
  {
    const std::shared_lock lock(all.mutex);
    std::vector<std::vector<std::size_t>> border;
    border.reserve(all.forms.size());
    for (const std::string& form : all.forms) border.push_back(borders(form));
    // Cutting back may leave the beginning of another secret (or of another occurrence of the
    // same one) at the new end: cut again until none begins there.
    for (bool cut = true; cut;) {
      cut = false;
      for (std::size_t i = 0; i < all.forms.size(); ++i) {
        const std::size_t begun = begun_at_end(text.substr(0, kept), all.forms[i], border[i]);
        if (begun > 0) {
          kept -= begun;
          cut = true;
        }
      }
    }
  }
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
