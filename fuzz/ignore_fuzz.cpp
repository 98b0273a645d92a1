// Ignore files against paths: the text before the first NUL byte is the file, each line after it a
// path. Any pattern matches in about linear time (the per-input time limit catches one that
// backtracks), a pattern of escaped bytes matches exactly the text it escapes, and a line that is
// refused is reported as a problem, never matched.
#include <cstdint>
#include <string>
#include <string_view>
#include <zembu/transfer/ignore.hpp>

#include "check.hpp"

namespace {

namespace ignore = zembu::transfer::ignore;

/// `text` with every byte escaped: a pattern that means exactly `text`.
std::string escaped(std::string_view text) {
  std::string pattern;
  for (const char c : text) {
    pattern += '\\';
    pattern += c;
  }
  return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view patterns = input.substr(0, nul);
  std::string_view paths = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  const auto file = ignore::IgnoreFile::parse(patterns);
  std::size_t lines = patterns.empty() ? 0 : 1;
  for (const char c : patterns) lines += c == '\n';
  for (const auto& problem : file.problems()) {
    ZEMBU_FUZZ_CHECK(problem.line >= 1 && problem.line <= lines);
    ZEMBU_FUZZ_CHECK(!problem.reason.empty());
  }

  while (!paths.empty()) {
    const std::size_t end = paths.find('\n');
    const std::string_view path = paths.substr(0, end);
    paths.remove_prefix(end == std::string_view::npos ? paths.size() : end + 1);
    (void)file.match(path, false);
    (void)file.match(path, true);
    // The path read as a pattern, against itself and against the lines of the file.
    ZEMBU_FUZZ_CHECK(ignore::wildmatch(escaped(path), path));
    ZEMBU_FUZZ_CHECK(!ignore::wildmatch(escaped(path) + "x", path));
    ZEMBU_FUZZ_CHECK(ignore::invalid_reason(escaped(path)).empty());
    if (ignore::invalid_reason(path).empty()) (void)ignore::wildmatch(path, patterns);
  }
  return 0;
}
