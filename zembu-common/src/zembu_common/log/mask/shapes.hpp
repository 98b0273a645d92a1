// What the masks of shapes (pairs, addresses, JSON members) share: reading blanks, JSON strings and
// addresses, and the masks one shape asks of another.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <zembu_common/log/format.hpp>

namespace zembu_common::log::masking {

// Members holding environment variables: "envVars", "env_vars", "env", ...
constexpr std::array<std::string_view, 1> kEnvironmentFragments = {"env"};
// What names the secret of an environment variable's entry.
constexpr std::string_view kEnvironmentValue = "value";

constexpr std::string_view kBlanks = " \t\r\n\f\v";

bool is_blank(char c);
std::size_t skip_blanks(std::string_view text, std::size_t i);

/// The end of the JSON string that opens at `text[i]` (one past its closing quote, or the end).
std::size_t string_end(std::string_view text, std::size_t i);

/// What the quoted string `quoted` (its quotes included, the closing one perhaps missing) says: read
/// as JSON, or, when it is not JSON (a debug text's escapes, a string cut short), with only its
/// escaped quotes, backslashes and slashes undone.
std::string unquoted(std::string_view quoted);

/// `quoted` with what `change` makes of its text, written again as a JSON string when that differs.
template <class Change>
std::string changed_string(std::string_view quoted, Change change) {
  const std::string text = unquoted(quoted);
  const std::string changed = change(text);
  return changed == text ? std::string(quoted) : json_quoted(changed);
}

/// Where the scheme of the first URL of `text` starts, and where its "://" stands.
struct UrlStart {
  std::size_t scheme = 0;
  std::size_t separator = 0;
};

/// Where the first URL of `text` starts, if any: a scheme beginning with a letter, and "://".
std::optional<UrlStart> first_url(std::string_view text);

/// The user information of the first URL of `text`, read as the log reads it, when in doubt: from
/// just after "://" to the last "@" of the whole text (a password may hold "/", "?", "#", "@" or a
/// blank, all raw), so that an "@" of a path may be taken for its end. Nothing when no "@" follows
/// "://" with something between.
std::optional<std::pair<std::size_t, std::size_t>> logged_userinfo(std::string_view text);

/// The user information of `text`, an address written "user:password@host:path" (the views'
/// reading, zembu_grpc::userinfo::short_form_at), when it holds a password: what stands before its
/// "@", when a ":" stands there. "git@host:path" has none.
std::optional<std::string_view> short_form_userinfo(std::string_view text);

/// One text with the addresses in it masked: the scp-like words before its first URL, and that
/// URL's user information up to the last "@" of the text (no other can follow). A text that holds
/// quoted texts of its own (a request body quoted in a log line) is masked as a line is, each
/// address inside its own quotes: compact JSON has no blank between one string and the next.
std::string masked_run(std::string_view run);

/// `line` with the user information of its addresses masked. A quoted text (in double quotes, read
/// as a JSON string, or in single quotes) is one text, blanks included; elsewhere a text ends at a
/// blank, a quote or what frames an address ("<", ">", "`", "\").
std::string masked_addresses(std::string_view line);

/// Masks secret members of the JSON in a text in place, wherever it stands in the text and whether
/// or not it is valid JSON: the value of every member named like a secret (a name holding one of
/// `fragments`), and the values of every list of environment variables.
std::string mask_json_in_place(std::string_view text, std::span<const std::string_view> fragments);

}  // namespace zembu_common::log::masking
