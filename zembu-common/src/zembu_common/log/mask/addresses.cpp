// The masks of addresses: the user information of URLs and of "user:password@host:path" words, in
// a line, an argument or a URL with its query.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/log/mask/shapes.hpp>
#include <zembu_grpc/userinfo.hpp>

namespace zembu_common::log::masking {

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

namespace {

bool letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool scheme_char(char c) {
  return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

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

namespace {

/// `text` with the user information of its first URL masked (as logged_userinfo reads it).
std::string masked_userinfo(std::string_view text) {
  const auto userinfo = logged_userinfo(text);
  if (!userinfo) return std::string(text);
  return fmt::format("{}{}{}", text.substr(0, userinfo->first), kMask, text.substr(userinfo->second));
}

}  // namespace

/// The user information of `text`, an address written "user:password@host:path" (the views'
/// reading, zembu_grpc::userinfo::short_form_at), when it holds a password: what stands before its
/// "@", when a ":" stands there. "git@host:path" has none.
std::optional<std::string_view> short_form_userinfo(std::string_view text) {
  const auto at = zembu_grpc::userinfo::short_form_at(text);
  if (!at || text.substr(0, *at).find(':') == std::string_view::npos) return std::nullopt;
  return text.substr(0, *at);
}

namespace {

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

}  // namespace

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

}  // namespace zembu_common::log::masking

namespace zembu_common::log {

using masking::first_url;
using masking::logged_userinfo;
using masking::masked_scp;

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

}  // namespace zembu_common::log
