/*
 * Parses, prints and orders version numbers of the form major.minor.patch with optional
 * pre-release and build parts. Parsing peels the optional parts off the end before reading the
 * three numbers, and gives nothing at all if any part is malformed. Identifiers are kept as text,
 * so printing a parsed version gives back the same string. The ordering takes in every part, the
 * build included, and the upgrade check relies on it to decide whether the latest version is newer
 * than the running one.
 */
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <tuple>
#include <zembu/command/version.hpp>

namespace zembu::command::upgrade {
namespace {

// True for empty text as well, so both parsers rule that out themselves.
bool is_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

/// A number of the core: "0", or digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || !is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits can still overflow: 18446744073709551616 is one past the 64-bit maximum and is refused
  // rather than wrapped.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// The dot-separated identifiers of `text`, none empty, each of [0-9A-Za-z-]; in a pre-release
/// (`numeric_without_zeros`), a numeric one may not start with 0 unless it is "0".
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text, bool numeric_without_zeros) {
  std::vector<std::string> identifiers;
  for (std::size_t start = 0;;) {
    // With no further dot, the end of the text closes the last identifier. For "rc.1" the first
    // pass takes "rc" and restarts at 3, and the second takes "1" and returns. A trailing dot, as
    // in "rc.", leaves an empty identifier, which is refused.
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view identifier = text.substr(start, dot - start);
    if (identifier.empty() || !std::ranges::all_of(identifier, is_identifier_char)) return std::nullopt;
    // In a pre-release "01" is refused, while "0" and "01a" pass; build identifiers may be "01".
    if (numeric_without_zeros && is_digits(identifier) && identifier.size() > 1 && identifier[0] == '0')
      return std::nullopt;
    identifiers.emplace_back(identifier);
    if (dot == text.size()) return identifiers;
    start = dot + 1;
  }
}

/// Digits compared as the numbers they write, whatever their length, then with fewer leading
/// zeros first.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // Text made only of zeros strips down to nothing, which sorts below any other number.
  const std::string_view a_value = a.substr(std::min(a.find_first_not_of('0'), a.size()));
  const std::string_view b_value = b.substr(std::min(b.find_first_not_of('0'), b.size()));
  // Without leading zeros the longer number is the larger, so "10" beats "9" and no conversion
  // that could overflow is needed. Equal lengths compare correctly as text.
  if (auto order = a_value.size() <=> b_value.size(); order != 0) return order;
  if (auto order = a_value <=> b_value; order != 0) return order;
  // Reached when the values match: "7" sorts before "007", so two different spellings never count
  // as equal.
  return a.size() <=> b.size();
}

/// Identifier lists: numeric identifiers before alphanumeric ones, each kind in its own order; a
/// list that begins another sorts first.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool a_numeric = is_digits(a[i]), b_numeric = is_digits(b[i]);
    // "2" sorts before "10" as numbers, and "10" before "rc" because numeric identifiers come
    // first. Two alphanumeric ones compare by character code, which puts "RC" before "alpha".
    std::strong_ordering order = a_numeric && b_numeric ? compare_numeric(a[i], b[i])
                                 : a_numeric            ? std::strong_ordering::less
                                 : b_numeric            ? std::strong_ordering::greater
                                                        : a[i] <=> b[i];
    if (order != 0) return order;
  }
  // All shared positions were equal, so "rc" sorts before "rc.1".
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& identifiers) {
  std::string text;
  for (const auto& identifier : identifiers) {
    if (!text.empty()) text += '.';
    text += identifier;
  }
  return text;
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  Version version;
  // The build part must come off first because it may hold a dash: in "1.2.3+a-b", looking for the
  // dash first would take "b" for a pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  // Cuts at the first dash, so later ones belong to the identifiers: "1.2.3-a-b" has the single
  // pre-release identifier "a-b".
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = parse_identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    version.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  const std::size_t first = text.find('.');
  const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = parse_number(text.substr(0, first));
  auto minor = parse_number(text.substr(first + 1, second - first - 1));
  auto patch = parse_number(text.substr(second + 1));  // a third dot makes this fail
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

// The result has no line end and parses again as it stands, which the version cache depends on
// when it is read back.
std::string Version::text() const {
  std::string text = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) text += "-" + join(pre);
  if (!build.empty()) text += "+" + join(build);
  return text;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
    return order;
  // A release comes after every pre-release of it.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto order = compare_identifiers(a.pre, b.pre); order != 0) return order;
  // Build parts break the last tie, so 1.2.3 sorts before 1.2.3+1 and the upgrade check treats the
  // latter as newer.
  return compare_identifiers(a.build, b.build);
}

}  // namespace zembu::command::upgrade
