// Ignore files in the format users know from git: one pattern per line, "#" comments, "!" to
// re-include, a trailing "/" for folders only, "*", "?", "[...]" and "**". A pattern with a "/" at
// its start or in its middle is anchored to the file's folder; one without matches an entry's name
// at any depth below it. Matching is byte-wise and case-sensitive.
//
// A line that cannot be a pattern (an unclosed "[", an unknown "[:class:]", a "\" with nothing
// after it) could never match anything; it is left out and reported as a problem of its file.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zembu::transfer::ignore {

/// What the lines of one file say of an entry.
enum class Match {
  None,     ///< no line matches
  Exclude,  ///< the last matching line excludes it
  Include,  ///< the last matching line re-includes it ("!")
};

/// A line that is not a valid pattern.
struct LineProblem {
  std::size_t line = 0;  ///< 1-based
  std::string pattern;   ///< the line as written, trailing blanks removed
  std::string reason;
  bool operator==(const LineProblem&) const = default;
};

/// Whether `text` matches `pattern`, where "*", "?" and "[...]" never match a "/" and "**" as a
/// whole path component matches any number of components (none included). A malformed pattern
/// matches nothing.
bool wildmatch(std::string_view pattern, std::string_view text);

namespace detail {
/// `wildmatch` with what is found on the way kept and used again (`remember`), or found again each
/// time: the same answer either way, the first in time proportional to the pattern times the text.
bool wildmatch_remembering(std::string_view pattern, std::string_view text, bool remember);
}  // namespace detail

/// Why `pattern` is not a valid pattern, or nothing when it is.
std::string invalid_reason(std::string_view pattern);

class IgnoreFile {
 public:
  /// The most bytes of an ignore file that are read: far more than any list of patterns, far less
  /// than could hurt the run.
  static constexpr std::size_t kMaxBytes = 1024 * 1024;

  /// The patterns of `text`, lines that are not patterns left out and listed in problems().
  static IgnoreFile parse(std::string_view text);
  /// The patterns of the file at `path`, read through a link as the file it names; why not when it
  /// cannot be read as a regular file (a FIFO is opened without waiting for a writer, and is no
  /// file) or holds more than kMaxBytes ("larger than 1 MiB"), whatever size it reports.
  static std::expected<IgnoreFile, std::string> read(const std::string& path);

  /// The verdict of the last line matching the entry at `path` ("/"-separated, relative to the
  /// folder the patterns are anchored to), a folder when `is_dir`.
  Match match(std::string_view path, bool is_dir) const;

  bool empty() const { return patterns_.empty(); }
  const std::vector<LineProblem>& problems() const { return problems_; }

 private:
  struct Pattern {
    std::string glob;       ///< without "!", the leading "/" and the trailing "/"
    bool negated = false;   ///< "!": re-includes
    bool dir_only = false;  ///< trailing "/": folders only
    bool anchored = false;  ///< matched against the whole relative path, else against the name
  };
  std::vector<Pattern> patterns_;
  std::vector<LineProblem> problems_;
};

}  // namespace zembu::transfer::ignore
