/*
 * Builds a URL's text from its components in one left-to-right pass, noting where each part starts
 * or ends, so that the getters later slice that one text and hold no copies. The host, query and
 * fragment getters rest on these positions, with separate marks for a part that is absent.
 * Appending to the path edits the text in place and shifts the positions behind it. Two constant
 * tables supply the wording of refusals and the default ports of special schemes.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <zembu_common/utils/url/record.hpp>

namespace zembu_common::utils::url {
namespace {

struct ReasonInfo {
  ParseReason reason;
  std::string_view name;
  std::string_view text;
};

constexpr std::array<ReasonInfo, 10> kReasons = {{
    {ParseReason::EmptyHost, "EmptyHost", "empty host"},
    {ParseReason::InvalidInternationalDomainName, "InvalidInternationalDomainName",
     "invalid international domain name"},
    {ParseReason::InvalidPort, "InvalidPort", "invalid port number"},
    {ParseReason::InvalidIpv4Address, "InvalidIpv4Address", "invalid IPv4 address"},
    {ParseReason::InvalidIpv6Address, "InvalidIpv6Address", "invalid IPv6 address"},
    {ParseReason::InvalidDomainCharacter, "InvalidDomainCharacter", "invalid domain character"},
    {ParseReason::RelativeUrlWithoutBase, "RelativeUrlWithoutBase", "relative URL without a base"},
    {ParseReason::RelativeUrlWithCannotBeABaseBase, "RelativeUrlWithCannotBeABaseBase",
     "relative URL with a cannot-be-a-base base"},
    {ParseReason::SetHostOnCannotBeABaseUrl, "SetHostOnCannotBeABaseUrl",
     "a cannot-be-a-base URL doesn\u2019t have a host to set"},
    {ParseReason::Overflow, "Overflow", "URLs more than 4 GB are not supported"},
}};

// The enumerator's value is the row index, with no bounds check and no look at the row's own
// `reason`, so kReasons must keep the order of ParseReason.
const ReasonInfo& info(ParseReason reason) {
  return kReasons[static_cast<std::size_t>(reason)];
}

constexpr std::array<SpecialScheme, 6> kSpecialSchemes = {{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

}  // namespace

std::string_view reason_text(ParseReason reason) {
  return info(reason).text;
}
std::string_view reason_name(ParseReason reason) {
  return info(reason).name;
}

// The comparison is exact, so "HTTP" is not found. For "file" the result holds a scheme whose port
// is empty, which differs from the empty result of an unknown scheme.
std::optional<SpecialScheme> special_scheme(std::string_view scheme) {
  auto found = std::ranges::find(kSpecialSchemes, scheme, &SpecialScheme::name);
  if (found == kSpecialSchemes.end()) return std::nullopt;
  return *found;
}

std::expected<UrlRecord, ParseReason> UrlRecord::serialize(const Components& url) {
  UrlRecord out;
  std::string& text = out.text_;
  // Each append is followed by taking its end position; the overflow test at the end covers all.
  const auto here = [&text] { return static_cast<std::uint32_t>(text.size()); };
  text = url.scheme;
  out.scheme_end_ = here();
  text += ':';
  // Without a host both spans stay empty just behind the colon, {7, 7} for "mailto:a@b", so their
  // getters return empty text.
  out.username_ = out.password_ = {here(), here()};
  if (url.host) {
    text += "//";
    out.username_ = {here(), here() + static_cast<std::uint32_t>(url.username.size())};
    text += url.username;
    out.password_ = {here(), here()};
    if (!url.password.empty()) {
      text += ':';
      out.password_ = {here(), here() + static_cast<std::uint32_t>(url.password.size())};
      text += url.password;
    }
    if (!url.username.empty() || !url.password.empty()) text += '@';
    out.host_ = Span{here(), here() + static_cast<std::uint32_t>(url.host->size())};
    text += *url.host;
    // Whatever port is set gets written, so a scheme's default has to be left out of `url`
    // beforehand.
    if (url.port) fmt::format_to(std::back_inserter(text), ":{}", *url.port);
    out.port_ = url.port;
  } else if (!url.opaque_path && url.path.size() > 1 && url.path[0].empty()) {
    // Without "/." the path "//x" would read back as the host x.
    text += "/.";
  }
  // Taken after the "/." guard, which therefore stays out of path(): scheme "a" with segments ""
  // and "x" gives "a:/.//x", start 4 and path "//x".
  out.path_start_ = here();
  out.opaque_path_ = url.opaque_path.has_value();
  if (url.opaque_path) {
    text += *url.opaque_path;
  } else {
    // Every segment brings its own slash, so no segments give an empty path and a single empty one
    // gives "/".
    for (const auto& segment : url.path) (text += '/') += segment;
  }
  if (url.query) {
    out.query_start_ = here();
    (text += '?') += *url.query;
  }
  if (url.fragment) {
    out.fragment_start_ = here();
    (text += '#') += *url.fragment;
  }
  // The casts above may have wrapped for a longer text, but that record is dropped here. A size
  // equal to kAbsent is refused too, which keeps real positions distinct from the mark.
  if (text.size() >= kAbsent) return std::unexpected(ParseReason::Overflow);
  return out;
}

std::optional<std::string_view> UrlRecord::host() const {
  if (!host_) return std::nullopt;
  return slice(host_->start, host_->end);
}

std::optional<std::string_view> UrlRecord::query() const {
  if (query_start_ == kAbsent) return std::nullopt;
  // The stored position is that of the "?", hence the + 1; a bare "?" gives an empty query, not an
  // absent one.
  return slice(query_start_ + 1, fragment_start_ == kAbsent ? text_end() : fragment_start_);
}

std::optional<std::string_view> UrlRecord::fragment() const {
  if (fragment_start_ == kAbsent) return std::nullopt;
  return slice(fragment_start_ + 1, text_end());
}

std::uint32_t UrlRecord::path_end() const {
  // An absent part holds the largest 32-bit value, so the minimum passes over it without a test.
  return std::min({query_start_, fragment_start_, text_end()});
}

void UrlRecord::append_to_path(std::string_view text) {
  // Read before the insertion, while the positions still match the text. A query or fragment
  // starting exactly here moves back with the rest. The insertion may reallocate, so views taken
  // earlier must not be used afterwards.
  const std::uint32_t at = path_end();
  const auto added = static_cast<std::uint32_t>(text.size());
  text_.insert(at, text);
  if (query_start_ != kAbsent) query_start_ += added;
  if (fragment_start_ != kAbsent) fragment_start_ += added;
}

}  // namespace zembu_common::utils::url
