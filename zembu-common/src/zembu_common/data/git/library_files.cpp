#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/data/git/library_files.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/error_kind.hpp>
#include <zembu_common/utils/platform.hpp>
#include <zembu_common/utils/text.hpp>

namespace zembu_common::data::git {

namespace {

namespace fs = std::filesystem;

constexpr log::Logger logger("zembu_common::data::git");

using Config = Owned<git_config, git_config_free>;

/// How deep configuration files include one another before libgit2 stops following: its own bound.
constexpr int kMaxIncludeDepth = 10;

GitResult<std::string> judged(std::string_view what, const fs::path& file) {
  auto text = utils::platform::judge_library_file(what, file);
  if (!text) return std::unexpected(GitFailure::own(std::move(text.error())));
  return std::move(*text);
}

/// The folders of libgit2's search path for `level`, in its order.
std::vector<fs::path> search_path(git_config_level_t level) {
  git_buf buffer = GIT_BUF_INIT;
  if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &buffer) < 0) return {};
  const std::string list(buffer.ptr ? buffer.ptr : "", buffer.size);
  git_buf_dispose(&buffer);
  // Separated by ":", save one that a backslash escapes.
  std::vector<fs::path> folders;
  for (std::size_t begin = 0; begin <= list.size();) {
    std::size_t end = begin;
    while (end < list.size() && (list[end] != ':' || (end > begin && list[end - 1] == '\\'))) ++end;
    if (end > begin) folders.emplace_back(list.substr(begin, end - begin));
    begin = end + 1;
  }
  return folders;
}

/// The file `name` in the first folder of the search path for `level` that holds something by that
/// name, as libgit2 looks for it; none when no folder does.
std::optional<fs::path> on_search_path(git_config_level_t level, std::string_view name) {
  for (const fs::path& folder : search_path(level))
    if (fs::path file = folder / name; ::access(file.c_str(), F_OK) == 0) return file;
  return std::nullopt;
}

std::string_view trimmed_left(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

/// A configuration value as written after its "=": quotes joined, escapes undone, a comment and
/// the blanks that end it outside quotes dropped.
std::string config_value(std::string_view raw) {
  std::string out;
  std::size_t kept = 0;
  bool quoted = false;
  for (std::size_t at = 0; at < raw.size(); ++at) {
    const char c = raw[at];
    if (!quoted && (c == '#' || c == ';')) break;
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && at + 1 < raw.size()) {
      const char next = raw[++at];
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'b' ? '\b' : next;
    } else {
      out += c;
      if (quoted || (c != ' ' && c != '\t' && c != '\r')) kept = out.size();
      continue;
    }
    kept = out.size();
  }
  out.resize(kept);
  return out;
}

/// What libgit2 keeps of a value's line: the line without its comment (a "#" or ";" outside quotes)
/// and the blanks that end it. `quoted`: whether a quote is open where the line begins, and then
/// where it ends.
std::string_view value_text(std::string_view line, bool& quoted) {
  std::size_t end = line.size();
  for (std::size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '\\') {
      ++at;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == '#' || c == ';')) {
      end = at;
      break;
    }
  }
  line = line.substr(0, end);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                           line.back() == '\v' || line.back() == '\f'))
    line.remove_suffix(1);
  return line;
}

/// Whether a value's line ends in a backslash that escapes nothing: the value goes on.
bool continued(std::string_view value) {
  const std::size_t last = value.find_last_not_of('\\');
  const std::size_t backslashes = value.size() - (last == std::string_view::npos ? 0 : last + 1);
  return backslashes % 2 == 1;
}

/// Judges the configuration file `file`, then every file it includes, as libgit2 finds them: "~/"
/// in the first folder of the user's search path, a relative path beside the including file.
GitResult<void> judge_config(const fs::path& file, int depth, std::set<fs::path>& seen) {
  if (!seen.insert(file).second) return {};
  auto text = judged("git configuration file", file);
  if (!text) return std::unexpected(std::move(text.error()));
  if (depth >= kMaxIncludeDepth) return {};
  for (const std::string& path : included_paths(*text)) {
    fs::path included;
    if (path.starts_with("~/")) {
      const auto home = search_path(GIT_CONFIG_LEVEL_GLOBAL);
      if (home.empty()) continue;
      included = home.front() / path.substr(2);
    } else {
      included = file.parent_path() / path;
    }
    if (auto inner = judge_config(included, depth + 1, seen); !inner) return inner;
  }
  return {};
}

/// Refuses the checkout of a symbolic link as an attributes or ignore file, naming it.
int refuse_linked_rule_file(git_checkout_notify_t, const char* path, const git_diff_file*,
                            const git_diff_file* target, const git_diff_file*, void*) {
  if (target == nullptr || target->mode != GIT_FILEMODE_LINK) return 0;
  const std::string_view name = fs::path(path).filename().native();
  if (name != ".gitattributes" && name != ".gitignore") return 0;
  return GitFailure::refuse(fmt::format(
      "the git {} file {} of the store is a symbolic link: the git library would read what it leads to, "
      "outside the working copy",
      name == ".gitignore" ? "ignore" : "attributes", path));
}

}  // namespace

void refuse_linked_rule_files(git_checkout_options& options) {
  options.notify_flags |= GIT_CHECKOUT_NOTIFY_UPDATED;
  options.notify_cb = refuse_linked_rule_file;
}

std::vector<std::string> included_paths(std::string_view text) {
  std::vector<std::string> paths;
  bool including = false;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = trimmed_left(text.substr(0, feed));
    text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
    if (line.starts_with('[')) {
      // "[include]" alone, and "[includeIf "<condition>"]" (or its dotted form) with any condition;
      // a "]" inside quotes ends nothing.
      const std::size_t name_end = std::min(line.find_first_of(" \t\"]", 1), line.size());
      const std::string name = utils::text::ascii_lower(line.substr(1, name_end - 1));
      const char after = trimmed_left(line.substr(name_end)).substr(0, 1) == "\"" ? '"' : ']';
      including = (name == "include" && after == ']') || (name == "includeif" && after == '"') ||
                  name.starts_with("includeif.");
      std::size_t close = 1;
      for (bool quoted = false; close < line.size() && (quoted || line[close] != ']'); ++close) {
        if (line[close] == '\\')
          ++close;
        else if (line[close] == '"')
          quoted = !quoted;
      }
      line = close < line.size() ? trimmed_left(line.substr(close + 1)) : std::string_view();
    }
    if (!including) continue;
    const std::size_t key_end = std::min(line.find_first_of(" \t="), line.size());
    if (utils::text::ascii_lower(line.substr(0, key_end)) != "path") continue;
    line = trimmed_left(line.substr(key_end));
    if (!line.starts_with('=')) continue;
    bool quoted = false;
    std::string value(value_text(trimmed_left(line.substr(1)), quoted));
    // A value whose line ends in an unescaped backslash goes on on the next line, blank and
    // comment lines passed over, as libgit2 reads it.
    while (continued(value) && !text.empty()) {
      const std::size_t next = text.find('\n');
      const std::string_view more = value_text(text.substr(0, next), quoted);
      text = next == std::string_view::npos ? std::string_view() : text.substr(next + 1);
      if (more.empty()) continue;
      value.pop_back();
      value += more;
    }
    if (std::string path = config_value(value); !path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

GitResult<void> prepare_libgit2(const fs::path& working_copy) {
  if (auto started = ensure_libgit2(); !started) return started;
  // The files of every level, judged before libgit2 reads them into the configuration below, which
  // then says what the attributes and ignore files are.
  struct Level {
    git_config_level_t level;
    std::string_view name;
  };
  constexpr std::array<Level, 4> kLevels = {{{GIT_CONFIG_LEVEL_PROGRAMDATA, "config"},
                                             {GIT_CONFIG_LEVEL_SYSTEM, "gitconfig"},
                                             {GIT_CONFIG_LEVEL_XDG, "config"},
                                             {GIT_CONFIG_LEVEL_GLOBAL, ".gitconfig"}}};
  auto config = make<Config>(git_config_new);
  if (!config) return std::unexpected(std::move(config.error()));
  std::set<fs::path> seen;
  const auto add = [&](const fs::path& file, git_config_level_t level) -> GitResult<void> {
    // libgit2 fails on a folder in a level's place without naming it (an included one it skips).
    if (std::error_code error; fs::is_directory(file, error))
      return std::unexpected(
          GitFailure::own(fmt::format("the git configuration file {} cannot be read: it is a folder",
                                      utils::error_kind::debug_of(file))));
    if (auto judged = judge_config(file, 0, seen); !judged) return judged;
    return check(git_config_add_file_ondisk(config->get(), file.c_str(), level, nullptr, 0));
  };
  for (const Level& level : kLevels)
    if (const auto file = on_search_path(level.level, level.name))
      if (auto added = add(*file, level.level); !added) return added;
  const fs::path own = working_copy / ".git";
  if (const fs::path file = own / "config"; ::access(file.c_str(), F_OK) == 0)
    if (auto added = add(file, GIT_CONFIG_LEVEL_LOCAL); !added) return added;

  struct Named {
    const char* key;
    std::string_view fallback;  // the file of the user's configuration folder when it is unset
    std::string_view what;
    std::string_view own;  // the working copy's own, in .git/info
  };
  constexpr std::array<Named, 2> kNamed = {
      {{"core.attributesFile", "attributes", "git attributes file", "attributes"},
       {"core.excludesFile", "ignore", "git ignore file", "exclude"}}};
  std::vector<std::pair<std::string_view, fs::path>> files;
  for (const Named& named : kNamed) {
    git_buf value = GIT_BUF_INIT;
    const int code = git_config_get_path(&value, config->get(), named.key);
    if (code == 0) {
      files.emplace_back(named.what, fs::path(std::string(value.ptr, value.size)));
    } else if (code == GIT_ENOTFOUND) {
      if (auto file = on_search_path(GIT_CONFIG_LEVEL_XDG, named.fallback))
        files.emplace_back(named.what, *file);
    } else {
      logger.debug(fmt::format("Could not read {}: {}", named.key, GitFailure::last(code).text()));
    }
    git_buf_dispose(&value);
    files.emplace_back(named.what, own / "info" / named.own);
  }
  if (auto file = on_search_path(GIT_CONFIG_LEVEL_SYSTEM, "gitattributes"))
    files.emplace_back("git attributes file", *file);
  for (const auto& [what, file] : files)
    if (auto read = judged(what, file); !read) return std::unexpected(std::move(read.error()));
  return {};
}

}  // namespace zembu_common::data::git
