#include <algorithm>
#include <zembu_grpc/userinfo.hpp>

namespace zembu_grpc::userinfo {
namespace {

constexpr std::string_view kSeparator = "://";
// What ends a URL written in a text.
constexpr std::string_view kUrlEnds = " \t\r\n\f\v\"'<>`\\";

bool letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool scheme_char(char c) {
  return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

/// Whether `text` is a scheme: a letter, then letters, digits, "+", "-" or ".".
bool is_scheme(std::string_view text) {
  if (text.empty() || !letter(text.front())) return false;
  for (const char c : text)
    if (!scheme_char(c)) return false;
  return true;
}

/// Whether `authority` (holding no "@") reads as a host, a bracketed IPv6 address included, with an
/// optional ":" and port number.
bool host_and_port(std::string_view authority) {
  std::size_t port = authority.find(':');
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    port = close + 1 == authority.size() ? std::string_view::npos : close + 1;
    if (port != std::string_view::npos && authority[port] != ':') return false;
  }
  if (port == std::string_view::npos) return true;
  const std::string_view digits = authority.substr(port + 1);
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

/// `text` with `change` applied to every URL in it.
template <class Change>
std::string each_url(std::string_view text, Change change) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;  // where the text not yet copied starts
  std::size_t from = 0;    // where the next "://" is looked for
  for (std::size_t sep; (sep = text.find(kSeparator, from)) != std::string_view::npos;) {
    from = sep + kSeparator.size();
    std::size_t start = sep;
    while (start > copied && scheme_char(text[start - 1])) --start;
    while (start < sep && !letter(text[start])) ++start;  // a scheme begins with a letter
    if (start == sep) continue;
    const std::size_t end = std::min(text.find_first_of(kUrlEnds, sep), text.size());
    out += text.substr(copied, start - copied);
    out += change(text.substr(start, end - start));
    copied = from = end;
  }
  out += text.substr(copied);
  return out;
}

}  // namespace

std::optional<std::size_t> short_form_at(std::string_view address) {
  // An "@" that ends user information is followed by a host (no "/", "@" or ":") and a ":".
  const auto before_host = [&](std::size_t at) {
    const std::size_t colon = address.find(':', at + 1);
    return colon != std::string_view::npos && colon > at + 1 &&
           address.substr(at + 1, colon - at - 1).find_first_of("/@") == std::string_view::npos;
  };
  const std::size_t first = address.find('@');
  if (first == std::string_view::npos) return std::nullopt;
  // A password may hold "@" and ":" alike, so it runs to the last such "@"; a user alone ends at
  // the first one, and the path after it may hold "@" and ":".
  const bool password = address.substr(0, first).find(':') != std::string_view::npos;
  std::optional<std::size_t> found;
  for (std::size_t at = first; at != std::string_view::npos; at = address.find('@', at + 1)) {
    if (!before_host(at)) continue;
    found = at;
    if (!password) break;
  }
  const std::size_t at = found ? *found : address.rfind('@');
  if (at == 0) return std::nullopt;
  return at;
}

std::string masked_address(std::string_view address) {
  if (address.find(kSeparator) != std::string_view::npos) return masked(address);
  const auto at = short_form_at(address);
  if (!at || address.substr(0, *at).find(':') == std::string_view::npos) return std::string(address);
  return std::string(kMask) + std::string(address.substr(*at));
}

std::optional<Range> find(std::string_view url) {
  const std::size_t sep = url.find(kSeparator);
  if (sep == std::string_view::npos || !is_scheme(url.substr(0, sep))) return std::nullopt;
  const std::size_t begin = sep + kSeparator.size();
  const std::size_t authority_end = std::min(url.find_first_of("/?#", begin), url.size());
  std::size_t at = url.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < begin) {
    // No "@" before the first "/", "?" or "#": either there is no user information, or its
    // password holds one of them raw, and what comes before it then is no host and port.
    if (host_and_port(url.substr(begin, authority_end - begin))) return std::nullopt;
    at = url.rfind('@');
  }
  if (at == std::string_view::npos || at <= begin) return std::nullopt;
  return Range{begin, at};
}

std::string masked(std::string_view url) {
  const auto range = find(url);
  if (!range) return std::string(url);
  std::string out(url.substr(0, range->begin));
  out += kMask;
  out += url.substr(range->end);
  return out;
}

std::string removed(std::string_view url) {
  const auto range = find(url);
  if (!range) return std::string(url);
  std::string out(url.substr(0, range->begin));
  out += url.substr(range->end + 1);
  return out;
}

std::string removed_in_text(std::string_view text) {
  if (text.find(kSeparator) == std::string_view::npos) return std::string(text);
  return each_url(text, removed);
}

}  // namespace zembu_grpc::userinfo
