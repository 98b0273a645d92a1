// Masking of secrets in what the log shows: header values, JSON members, form and query pairs,
// environment values, and the password of an address. Every line that shows request data goes
// through these.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zembu_common::log {

// What a masked value is shown as.
inline constexpr std::string_view kMask = "******";

// Header names containing one of these (ASCII case ignored) have their values masked. Cookies carry
// sessions, and no header named after a secret or a password should show it.
inline constexpr std::array<std::string_view, 6> kSecretHeaderFragments = {"token",  "auth",     "key",
                                                                           "secret", "password", "cookie"};
// JSON members whose names contain one of these have their values masked, at any depth: besides the
// obvious names, every short form of a password ("pass" covers passphrase), credentials in any
// form, and what an HTTP header or a signed URL would carry.
inline constexpr std::array<std::string_view, 11> kSecretKeyFragments = {
    "password",   "secret",        "token",  "key",    "pass",     "pwd",
    "credential", "authorization", "bearer", "cookie", "signature"};

/// kSecretKeyFragments and `more`: the list of an answer that also holds a secret under a name that
/// does not say so.
template <class... More>
constexpr auto secret_keys_and(More... more) {
  std::array<std::string_view, kSecretKeyFragments.size() + sizeof...(More)> all{};
  std::size_t at = 0;
  for (const std::string_view fragment : kSecretKeyFragments) all[at++] = fragment;
  ((all[at++] = std::string_view(more)), ...);
  return all;
}

/// Whether `name`, lower-cased (ASCII letters), contains one of `fragments`.
bool contains_fragment(std::string_view name, std::span<const std::string_view> fragments);

/// A header's value as the log shows it: kMask under a secret name, "<invalid utf8>" when a byte is
/// neither visible ASCII nor a tab, else the value.
std::string_view shown_header_value(std::string_view name, std::string_view value);

enum class HeaderForm {
  Plain,  // { name: value, name: value }
  Debug,  // {"name": "value", "name": "value"}
};

/// A header list as the log shows it, values masked: names lower-cased, in the order each first
/// appears, each followed by all its values in order, one entry per value. No entry gives "{  }"
/// (plain) or "{}" (debug).
std::string headers_text(std::span<const std::pair<std::string, std::string>> headers, HeaderForm form);

/// Replaces by the string kMask the value (of any type) of every object member, at any depth, whose
/// name contains one of `fragments`, the "value" of every entry of a list under a member named "env";
/// a string is masked as one text (the JSON it holds as mask_text, its addresses as mask_line); Json
/// is nlohmann::json or ordered_json.
template <class Json>
void redact_json(Json& value, std::span<const std::string_view> fragments = kSecretKeyFragments);

/// `pairs` ("a=1&b=2", form-encoded) with the values of secret names replaced by kMask: names
/// (decoded, lower-cased) containing one of kSecretKeyFragments, or equal to code or code_verifier.
/// Everything else is kept byte for byte.
std::string mask_form(std::string_view pairs);

// What the log and the failure texts show reads an address's user information when in doubt: a
// password may hold any character raw ("/", "?", "#", "@", a blank), so in a URL it runs from
// "://" to the last "@" of the text the URL stands in, even when that "@" belongs to a path
// ("https://host/a@b" shows as "https://******@b"); what a view shows of a URL reads it precisely
// instead (zembu_grpc::userinfo). An address written "user:password@host:path" has one reading,
// the views' (zembu_grpc::userinfo::short_form_at): what stands before the "@" of its host, when a
// ":" stands there ("git@host:r.git" and "git@host:team@2024/r.git", with no password, are kept).

/// `url` with its user information (a password, a lone token; when in doubt, as above) and the
/// secret pairs (as mask_form) of its query and fragment replaced by kMask; the rest kept byte for
/// byte.
std::string mask_url(std::string_view url);

/// A command-line argument as the log shows it: one text, blanks included, whose address (the
/// value of "--name=value") is masked as above: a URL as mask_url, else a "user:password@" address.
std::string mask_argument(std::string_view argument);

// The secrets this run holds (environment values it sends, passwords, tokens, keys, the user
// information of the addresses it opens) are masked by value, wherever they show and whatever
// stands around them: a refusal may quote a value in any shape. A value shorter than
// kMinSecretLength is left out: "true", "1234" or "tok" would mask pieces of every line.

/// The shortest value that is registered as a secret.
inline constexpr std::size_t kMinSecretLength = 6;

/// The values that register_secret masks for `value`: the value as given, as the log's JSON lines
/// show it when it is no UTF-8 (its broken bytes replaced), and each of its lines of
/// kMinSecretLength or more, and the value as a reader decodes what in it reads as an escape ("%41",
/// "&amp;"), once to three times; none for a shorter value. Each is found however a text spells it
/// (see mask_registered).
std::vector<std::string> secret_forms(std::string_view value);

/// From now on mask_line shows every occurrence of each of secret_forms(value) as kMask. Safe from
/// any thread; registering many values one after another costs no more than registering them at
/// once.
void register_secret(std::string_view value);

/// Forgets every registered secret: for a test or a fuzz target that stands for many runs in one
/// process.
void forget_secrets();

/// Registers the password of `address` (a URL, read as the log reads it when in doubt, or
/// "user:password@host:path", read as the views read it), or the access token standing alone
/// before a URL's "@", in both their encoded and decoded forms. "git@host:path" registers nothing.
void register_address(std::string_view address);

/// `text` with every place a registered value stands replaced by kMask, places that overlap as
/// one. A value stands where the text spells it in any way its readers decode, up to three layers
/// deep in any order and with the kinds mixed in each: string escapes of JSON, Python and C ("\"",
/// "\'", "\u00e4", a surrogate pair, "\x22", "\042", "\U0001F600"); percent-encoding in either
/// case of hexadecimal, "+" read as a blank and as itself; XML and HTML character references (every
/// name HTML knows, numbers with any leading zeros, with or without ";"). An escape that is none
/// reads as it stands. One pass over each reading finds every value at once, whatever their number,
/// and a reading is made only of a text that holds an escape for it.
std::string mask_registered(std::string_view text);

/// `text`, the part a read bound kept of a longer text, as what follows may show it: cut back to where
/// no registered secret can begin that runs on past the cut (its beginning would stand unmasked), in
/// any reading of mask_registered, nor an escape that the cut splits, with kMask in place of what was
/// cut back, and the rest masked as mask_registered.
std::string mask_registered_cut(std::string_view text);

/// A line of the log or a failure text as shown: the registered secrets (mask_registered) and the
/// values of every list of environment variables
/// in it (in JSON, wherever it stands, a JSON string's escaped JSON included) and the user
/// information of every address in it masked. A quoted text (a JSON string, read as such, or one in
/// single quotes) is one text, blanks included; elsewhere an address ends at a blank, a quote, "<",
/// ">", "`" or "\".
std::string mask_line(std::string_view line);

/// The deepest nesting of arrays and objects that mask_body reads as a document.
inline constexpr std::size_t kMaxBodyDepth = 127;

/// `body` masked as text, without reading it as a document: wherever JSON stands in it (the whole
/// text, a part of it, or escaped in a JSON string), the value of every member named like a secret
/// (a name holding one of `fragments`, or "value" below an "env" member) becomes "******" where it
/// stands, and every other byte is kept, broken JSON included; a text that does not open like JSON
/// ("{" or "[") is masked as mask_form too; addresses as mask_line.
std::string mask_text(std::string_view body,
                      std::span<const std::string_view> fragments = kSecretKeyFragments);

/// A request body as the log shows it: one JSON document of at most kMaxBodyDepth levels comes back
/// compact with its members in ascending name order (the last of a repeated name kept) and secret
/// members masked (redact_json with `fragments`); any other text, deeper or trailed JSON included, as
/// mask_text gives it, so that no body is ever shown in clear.
std::string mask_body(std::string_view body,
                      std::span<const std::string_view> fragments = kSecretKeyFragments);

}  // namespace zembu_common::log
