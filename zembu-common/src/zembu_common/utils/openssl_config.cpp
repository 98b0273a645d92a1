/*
 * Judges the configuration file named by OPENSSL_CONF, or else OpenSSL's default one, together
 * with the files it includes. judge_configuration picks the starting file and keeps the result;
 * judge passes each file to platform::judge_library_file, which gives back its text, and
 * included_paths finds in that text the paths to judge next. The walk goes depth first and ends at
 * the first refusal, with one set of seen paths shared by all its branches.
 */
#include <openssl/conf.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>
#include <zembu_common/utils/openssl_config.hpp>
#include <zembu_common/utils/platform.hpp>

namespace zembu_common::utils::openssl {

namespace {

namespace fs = std::filesystem;

/// How deep files include one another before the judging stops following: past any real use.
constexpr int kMaxIncludeDepth = 16;

constexpr std::string_view kWhat = "OpenSSL configuration file";

std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r");
  // Without this return a blank text would make substr start at npos, which throws.
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

/// The value after a directive's name: an optional "=", blanks around it, a comment dropped.
std::string_view directive_value(std::string_view rest) {
  // The comment is cut before the "=" is looked at, so "= /a # b" gives "/a".
  rest = trimmed(rest.substr(0, rest.find('#')));
  if (rest.starts_with('=')) rest = trimmed(rest.substr(1));
  return rest;
}

/// The first line of `text`, taken from it, joined as OpenSSL reads it with the lines that follow
/// while it ends in a backslash that no other backslash escapes (the backslash dropped).
std::string continued_line(std::string_view& text) {
  std::string line;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view part = text.substr(0, feed);
    text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
    while (part.ends_with('\r')) part.remove_suffix(1);
    // Carriage returns are already gone, so a backslash before "\r\n" joins lines too: "a = b\"
    // followed by "c" gives "a = bc", while a line ending in two backslashes stands alone.
    const bool goes_on = part.ends_with('\\') && !part.ends_with("\\\\");
    if (goes_on) part.remove_suffix(1);
    line += part;
    if (!goes_on) break;
  }
  return line;
}

/// Whether a file of a folder that is included is read: OpenSSL takes those ending so.
bool read_from_folder(const fs::path& file) {
  const std::string extension = file.extension().string();
  return extension == ".cnf" || extension == ".conf";
}

std::expected<void, std::string> judge(const fs::path& file, std::string_view include_dir, int depth,
                                       std::set<fs::path>& seen) {
  // A path met before counts as passed, which ends the walk when files include one another.
  if (!seen.insert(file).second) return {};
  std::error_code error;
  if (fs::is_directory(file, error)) {
    for (const auto& entry : fs::directory_iterator(file, error)) {
      if (!read_from_folder(entry.path())) continue;
      // The depth stays the same here, since a folder's entries stand in for the one include that
      // named the folder.
      if (auto inner = judge(entry.path(), include_dir, depth, seen); !inner) return inner;
    }
    return {};
  }
  auto text = platform::judge_library_file(kWhat, file);
  if (!text) return std::unexpected(std::move(text.error()));
  // The file at the depth limit is itself judged; only its includes are not followed.
  if (depth >= kMaxIncludeDepth) return {};
  for (const std::string& included : included_paths(*text, include_dir))
    if (auto inner = judge(included, include_dir, depth + 1, seen); !inner) return inner;
  return {};
}

}  // namespace

std::vector<std::string> included_paths(std::string_view text, std::string_view include_dir) {
  std::vector<std::string> paths;
  std::string base(include_dir);
  std::string joined;
  while (!text.empty()) {
    joined = continued_line(text);
    const std::string_view line = trimmed(joined);
    // The name must end the line or be followed by a blank or "=", so ".include=x" matches and
    // ".includes x" does not.
    const auto directive = [&](std::string_view name) {
      return line.starts_with(name) &&
             (line.size() == name.size() ||
              std::string_view(" \t=").find(line[name.size()]) != std::string_view::npos);
    };
    if (directive(".include")) {
      const std::string_view path = directive_value(line.substr(8));
      if (path.empty()) continue;
      // With base "/etc/ssl", "extra.cnf" becomes "/etc/ssl/extra.cnf" and "/opt/a.cnf" stays as
      // it is; without a base a relative path is left relative.
      paths.push_back(base.empty() || path.starts_with('/') ? std::string(path)
                                                            : base + "/" + std::string(path));
    } else if (directive(".pragma")) {
      const std::string_view pragma = directive_value(line.substr(7));
      if (pragma.starts_with("includedir:")) base = trimmed(pragma.substr(11));
    }
  }
  return paths;
}

const std::expected<void, std::string>& judge_configuration() {
  // Worked out at the first call and kept for the life of the process, so later changes to the
  // environment or the files do not alter the answer.
  static const std::expected<void, std::string> judged = []() -> std::expected<void, std::string> {
    std::string file;
    if (const char* named = std::getenv("OPENSSL_CONF"); named && *named) {
      file = named;
    } else {
      char* fallback = CONF_get1_default_config_file();
      if (!fallback) return {};
      // The string belongs to the caller, so it is copied before OPENSSL_free releases it.
      file = fallback;
      OPENSSL_free(fallback);
    }
    const char* include_dir = std::getenv("OPENSSL_CONF_INCLUDE");
    std::set<fs::path> seen;
    return judge(file, include_dir ? include_dir : "", 0, seen);
  }();
  return judged;
}

}  // namespace zembu_common::utils::openssl
