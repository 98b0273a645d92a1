// The semantic versions of releases, as the upgrade check reads them from the release server.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembu::command::upgrade {

/// A semantic version: major.minor.patch, then optionally "-" and dot-separated pre-release
/// identifiers, then optionally "+" and dot-separated build identifiers.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;

  /// The version written exactly as `text`, or nothing: no white space, no "v", no leading zeros in
  /// numbers or numeric pre-release identifiers, no empty identifier, only [0-9A-Za-z-] in them.
  static std::optional<Version> parse(std::string_view text);
  /// The canonical text: "1.2.3", "1.2.3-rc.1", "1.2.3-rc.1+build.5".
  std::string text() const;

  /// Semantic-version precedence: the numbers, then the pre-release (a release sorts after its
  /// pre-releases; numeric identifiers by value and before alphanumeric ones, which sort by ASCII;
  /// a shorter list before a longer one it begins), then the build metadata, so that only equal
  /// texts are equal (none first; numeric identifiers by value, then with fewer leading zeros first,
  /// before alphanumeric ones; a shorter list first).
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

}  // namespace zembu::command::upgrade
