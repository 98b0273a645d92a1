#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>
#include <zembu/config/view.hpp>
#include <zembu/transfer/ignore.hpp>
#include <zembu/transfer/walk.hpp>
#include <zembu_common/data/partial_file.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/local_file.hpp>
#include <zembu_common/utils/platform.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu::transfer::listing {
namespace {

namespace task = zembu_common::utils::task;
namespace partial_file = zembu_common::data::partial_file;
using ignore::IgnoreFile;
using ignore::Match;
using utils::error::Error;
using zembu_common::utils::platform::File;

constexpr zembu_common::log::Logger logger("zembu::command::data::listing");

/// A failure of the system about `path`, as the walk reports it.
std::unexpected<Error> io_error(std::string_view path, int code) {
  return std::unexpected(Error::custom(fmt::format("{}: IO error for operation on {}: {} (os error {})", path,
                                                   path, std::generic_category().message(code), code)));
}

/// A name that cannot become an object name.
std::unexpected<Error> not_utf8(const std::string& path) {
  return std::unexpected(
      Error(zembu_common::utils::local_file::LocalFile::from_path(std::filesystem::path(path)).error()));
}

struct Entry {
  enum class Kind : std::uint8_t { File, Folder, Unreadable };
  std::uint32_t start = 0;   // where its key starts among the folder's keys
  std::uint32_t length = 0;  // its key's length
  Kind kind = Kind::File;
  int error = 0;  // Unreadable: why
};

/// The regular files and folders of one folder, sorted by key: the name, followed by "/" for a
/// folder. The keys lie end to end in one buffer, so that a folder of a hundred thousand files
/// costs little more than its names.
struct FolderEntries {
  std::string keys;
  std::vector<Entry> entries;
  /// Whether the folder holds something named like an ignore file, of whatever kind (a link too).
  bool ignore_file = false;

  std::string_view key(const Entry& entry) const {
    return std::string_view(keys).substr(entry.start, entry.length);
  }
  std::string_view name(const Entry& entry) const {
    const std::string_view whole = key(entry);
    return entry.kind == Entry::Kind::Folder ? whole.substr(0, whole.size() - 1) : whole;
  }
  /// False when the keys would outgrow what an entry can point at.
  bool add(std::string_view name, Entry::Kind kind, int error = 0) {
    const std::size_t length = name.size() + (kind == Entry::Kind::Folder ? 1 : 0);
    if (keys.size() + length > std::numeric_limits<std::uint32_t>::max()) return false;
    entries.push_back(
        {static_cast<std::uint32_t>(keys.size()), static_cast<std::uint32_t>(length), kind, error});
    keys += name;
    if (kind == Entry::Kind::Folder) keys += '/';
    return true;
  }
};

/// The regular files and folders of the folder open as `fd`, sorted by key; links, devices and the
/// like are left out.
std::expected<FolderEntries, int> read_folder(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(errno);
  DIR* folder = ::fdopendir(copy);
  if (!folder) {
    const int code = errno;
    ::close(copy);
    return std::unexpected(code);
  }
  FolderEntries found;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (!entry) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name == kIgnoreFileName) found.ignore_file = true;
    unsigned char type = entry->d_type;
    int unreadable = 0;
    if (type == DT_UNKNOWN) {
      struct stat status {};
      if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        unreadable = errno;
      else if (S_ISREG(status.st_mode))
        type = DT_REG;
      else if (S_ISDIR(status.st_mode))
        type = DT_DIR;
    }
    bool kept = true;
    if (unreadable != 0)
      kept = found.add(name, Entry::Kind::Unreadable, unreadable);
    else if (type == DT_REG)
      kept = found.add(name, Entry::Kind::File);
    else if (type == DT_DIR)
      kept = found.add(name, Entry::Kind::Folder);
    if (!kept) {
      error = EOVERFLOW;
      break;
    }
  }
  ::closedir(folder);
  if (error != 0) return std::unexpected(error);
  std::ranges::sort(found.entries,
                    [&found](const Entry& a, const Entry& b) { return found.key(a) < found.key(b); });
  return found;
}

/// Tells `report` of the unreadable ignore file, or the log when there is no report.
void report_unreadable(ListingReport* report, UnreadableIgnoreFile file) {
  if (report) {
    report->add(std::move(file));
    return;
  }
  logger.warn(fmt::format("{}: the ignore file could not be read: {}", file.path, file.reason));
}

/// The ignore file of the folder at walk path `folder` (ending with the separator) that holds one,
/// when it has patterns; an unreadable one is reported and applies no pattern.
std::optional<IgnoreFile> folder_ignore(const std::string& folder, ListingReport* report) {
  std::string path = folder + std::string(kIgnoreFileName);
  auto file = IgnoreFile::read(path);
  if (!file) {
    report_unreadable(report, {folder, std::move(path), std::move(file.error())});
    return std::nullopt;
  }
  if (file->empty()) return std::nullopt;
  return std::move(*file);
}

/// One folder's ignore file, anchored where it lies.
struct IgnoreLevel {
  std::string rel;  // the folder's path below the root, ending with "/" ("" for the root)
  const std::optional<IgnoreFile>* ignore;
};

/// The ignore file of a level.
const std::optional<IgnoreFile>& ignore_of(const IgnoreLevel& level) {
  return *level.ignore;
}

/// Whether the entry at `rel` below the root, at `path` in the walk, is left out, the folders on its
/// way from the root down being `levels` (each with its `rel` and its ignore_of): the nearest
/// ignore file with a matching line decides, then the global one.
template <class Levels>
bool excluded_by(const Levels& levels, const std::optional<IgnoreFile>& global, std::string_view rel,
                 std::string_view path, bool folder) {
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    const std::optional<IgnoreFile>& ignore = ignore_of(*level);
    if (!ignore) continue;
    const Match match = ignore->match(rel.substr(level->rel.size()), folder);
    if (match != Match::None) return match == Match::Exclude;
  }
  if (!global) return false;
  if (path.starts_with("./")) path.remove_prefix(2);
  return global->match(path, folder) == Match::Exclude;
}

/// One folder on the way down, with the entries still to take.
struct Frame {
  std::string path;  // its walk path text, ending with the separator
  std::string rel;   // its path below the root, ending with "/" ("" for the root)
  std::optional<IgnoreFile> ignore;
  FolderEntries found;
  std::size_t next = 0;
  File folder{-1};  // the folder read, open
};

const std::optional<IgnoreFile>& ignore_of(const Frame& frame) {
  return frame.ignore;
}

class Walk {
 public:
  Walk(const std::string& root, std::optional<IgnoreFile> global, const std::optional<std::string>& within,
       bool exact, const task::Sender<LocalFileItem>& sender, ListingReport* report)
      : root_(root),
        global_(std::move(global)),
        within_(within),
        exact_(exact),
        sender_(sender),
        report_(report) {}

  void run() {
    if (!zembu_grpc::is_valid_utf8(root_)) {
      unreadable_name(root_);
      return;
    }
    struct stat status {};
    if (::stat(root_.c_str(), &status) != 0) {
      if (errno == ENOENT || errno == ENOTDIR)
        report(root_, std::generic_category().message(errno), std::unexpected(no_such_root(root_)));
      else
        unreadable(root_, errno);
      return;
    }
    if (S_ISREG(status.st_mode)) {
      if (wanted(root_, Entry::Kind::File)) sender_.send(root_);
      return;
    }
    if (!S_ISDIR(status.st_mode)) return;
    if (!enter(root_.ends_with('/') ? root_ : root_ + "/", "", root_, -1)) return;

    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next == top.found.entries.size()) {
        stack_.pop_back();
        continue;
      }
      const Entry& entry = top.found.entries[top.next++];
      const std::string_view name = top.found.name(entry);
      std::string path = top.path;
      path += name;
      if (!wanted(path, entry.kind)) continue;
      if (entry.kind == Entry::Kind::Unreadable) {
        // The system's failure would carry the name's bytes raw into the error's text.
        const bool sent = zembu_grpc::is_valid_utf8(name) ? unreadable(std::move(path), entry.error)
                                                          : unreadable_name(std::move(path));
        if (!sent) return;
        continue;
      }
      std::string rel = top.rel;
      rel += name;
      const bool folder = entry.kind == Entry::Kind::Folder;
      // A download's unfinished file (one being written, or left by a process that was killed) is
      // not the user's data; a file of the user's merely named like one is.
      if (!folder && partial_file::is_partial_file(path)) continue;
      if (excluded(rel, path, folder)) continue;
      if (!zembu_grpc::is_valid_utf8(name)) {
        if (!unreadable_name(std::move(path))) return;
        continue;
      }
      if (!folder) {
        if (!sender_.send(std::move(path))) return;
        continue;
      }
      if (sender_.is_closed()) return;
      std::string error_path = path;
      const int above = top.folder.fd();
      if (!enter(std::move(path) + "/", std::move(rel) + "/", error_path, above)) return;
    }
  }

 private:
  /// Reads the folder at `path` and puts it on the stack; an unreadable folder becomes an error
  /// item. False once the reader has gone. The root is opened by its path (`above` -1), any other
  /// folder from the folder `above` it: something that is no folder by then (a link put in its
  /// place) is not entered, and is an entry that could not be read.
  bool enter(std::string path, std::string rel, std::string_view error_path, int above) {
    const std::string_view name = std::string_view(error_path).substr(error_path.rfind('/') + 1);
    File folder(above < 0 ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : ::openat(above, std::string(name).c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (folder.fd() < 0 || ::fstat(folder.fd(), &status) != 0)
      return unreadable(std::string(error_path), errno == ELOOP ? ENOTDIR : errno);
    if (report_) report_->saw_folder(path, {status.st_dev, status.st_ino});
    auto entries = read_folder(folder.fd());
    if (!entries) return unreadable(std::string(error_path), entries.error());
    Frame frame{std::move(path), std::move(rel), std::nullopt, std::move(*entries), 0, std::move(folder)};
    if (frame.found.ignore_file) frame.ignore = folder_ignore(frame.path, report_);
    stack_.push_back(std::move(frame));
    return true;
  }

  /// Sends the error item of the entry at `path` that could not be read for the system's `code`, and
  /// reports it. False once the reader has gone.
  bool unreadable(std::string path, int code) {
    auto item = io_error(path, code);
    return report(std::move(path), std::generic_category().message(code), std::move(item));
  }
  /// The same for an entry whose name is not UTF-8 text: no object name can be made of it.
  bool unreadable_name(std::string path) {
    auto item = not_utf8(path);
    return report(std::move(path), "its name is not UTF-8 text", std::move(item));
  }
  bool report(std::string path, std::string reason, std::unexpected<Error> item) {
    if (report_) report_->add(UnreadableEntry{std::move(path), std::move(reason), item.error().text()});
    return sender_.send(std::move(item));
  }

  /// Whether the entry at `path` in the walk can hold what the walk is to give: without `within_`
  /// everything; with it a file whose path begins with it (is it, when `exact_`), and a folder
  /// inside it (not when `exact_`) or on the way to it (an entry that could not be read counts as
  /// a folder).
  bool wanted(std::string_view path, Entry::Kind kind) const {
    if (!within_) return true;
    if (kind == Entry::Kind::File) return exact_ ? path == *within_ : path.starts_with(*within_);
    if (!exact_ && path.starts_with(*within_)) return true;
    return within_->size() > path.size() && within_->starts_with(path) && (*within_)[path.size()] == '/';
  }

  /// Whether the entry at `rel` below the root, at `path` in the walk, is left out.
  bool excluded(std::string_view rel, std::string_view path, bool folder) const {
    return excluded_by(stack_, global_, rel, path, folder);
  }

  const std::string& root_;
  std::optional<IgnoreFile> global_;
  const std::optional<std::string>& within_;
  bool exact_;
  const task::Sender<LocalFileItem>& sender_;
  ListingReport* report_;
  std::vector<Frame> stack_;
};

/// The global ignore file at `path` when something is there, its problems logged; one that cannot
/// be read is reported as applying to every path.
std::optional<IgnoreFile> read_global(const std::string& path, ListingReport* report) {
  struct stat status {};
  if (path.empty() || ::lstat(path.c_str(), &status) != 0) return std::nullopt;
  auto file = IgnoreFile::read(path);
  if (!file) {
    report_unreadable(report, {"", path, std::move(file.error())});
    return std::nullopt;
  }
  for (const ignore::LineProblem& problem : file->problems())
    logger.warn(fmt::format("{}: line {}: invalid pattern \"{}\": {}", path, problem.line, problem.pattern,
                            problem.reason));
  if (file->empty()) return std::nullopt;
  return std::move(*file);
}

}  // namespace

Error no_such_root(std::string_view root) {
  return Error::custom("no such file or folder: " + std::string(root));
}

std::string folder_key(std::string_view path) {
  std::string key = std::filesystem::path(path).lexically_normal().generic_string();
  while (key.size() > 1 && key.ends_with('/')) key.pop_back();
  return key;
}

bool ListingReport::saw_folder(std::string_view path, FolderId id) {
  std::string key = folder_key(path);
  const std::lock_guard lock(mutex_);
  const auto [found, added] = folders_.try_emplace(std::move(key), id);
  return added || found->second == id;
}

bool nothing_at(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

void ListingReport::add(UnreadableIgnoreFile file) {
  const std::lock_guard lock(mutex_);
  if (std::ranges::find(files_, file.path, &UnreadableIgnoreFile::path) == files_.end())
    files_.push_back(std::move(file));
}

void ListingReport::add(UnreadableEntry entry) {
  const std::lock_guard lock(mutex_);
  if (std::ranges::find(entries_, entry.path, &UnreadableEntry::path) == entries_.end())
    entries_.push_back(std::move(entry));
}

std::vector<UnreadableIgnoreFile> ListingReport::files() const {
  const std::lock_guard lock(mutex_);
  return files_;
}

std::vector<UnreadableEntry> ListingReport::entries() const {
  const std::lock_guard lock(mutex_);
  return entries_;
}

bool ListingReport::covers(std::string_view path) const {
  const std::lock_guard lock(mutex_);
  return std::ranges::any_of(files_, [&](const UnreadableIgnoreFile& file) { return file.covers(path); }) ||
         std::ranges::any_of(entries_, [&](const UnreadableEntry& entry) { return entry.covers(path); });
}

bool ListingReport::is_unreadable_entry(const Error& error) const {
  const std::string text = error.text();
  const std::lock_guard lock(mutex_);
  return std::ranges::any_of(entries_, [&](const UnreadableEntry& entry) { return entry.error == text; });
}

IgnoreRules::IgnoreRules(std::string root, std::string global_ignore, ListingReport* report)
    : root_(std::move(root)), global_(read_global(global_ignore, report)), report_(report) {
  if (!root_.ends_with('/')) root_ += '/';
}

const std::optional<IgnoreFile>& IgnoreRules::folder(const std::string& rel) {
  auto found = folders_.find(rel);
  if (found != folders_.end()) return found->second;
  const std::string path = root_ + rel;
  std::optional<IgnoreFile> ignore;
  // Only where something of the name is there, as the walk reads it.
  if (struct stat status{}; ::lstat((path + std::string(kIgnoreFileName)).c_str(), &status) == 0)
    ignore = folder_ignore(path, report_);
  return folders_.emplace(rel, std::move(ignore)).first->second;
}

bool IgnoreRules::excludes(std::string_view rel) {
  std::vector<IgnoreLevel> levels;
  for (std::size_t slash = 0;; ++slash) {
    const std::string folder_rel(rel.substr(0, slash));
    levels.push_back({folder_rel, &folder(folder_rel)});
    slash = rel.find('/', slash);
    const bool is_folder = slash != std::string_view::npos;
    const std::string_view entry = rel.substr(0, is_folder ? slash : rel.size());
    if (excluded_by(levels, global_, entry, root_ + std::string(entry), is_folder)) return true;
    if (!is_folder) return false;
  }
}

std::string global_ignore_file() {
  return (config::config_dir() / "ignore").string();
}

void list_local_files(const std::string& root, const std::string& global_ignore,
                      const task::Sender<LocalFileItem>& sender, const std::optional<std::string>& within,
                      bool exact, ListingReport* report) {
  Walk(root, read_global(global_ignore, report), within, exact, sender, report).run();
}

LocalFileStream list_local_files_alphabetic_order_recursively(std::string root, std::string global_ignore,
                                                              std::optional<std::string> within, bool exact,
                                                              std::shared_ptr<ListingReport> report) {
  auto [sender, receiver] = task::channel<LocalFileItem>(kWalkCapacity);
  auto walk = task::spawn(
      [exact](std::string root, std::string global_ignore, std::optional<std::string> within,
              task::Sender<LocalFileItem> sender, std::shared_ptr<ListingReport> report) {
        list_local_files(root, global_ignore, sender, within, exact, report.get());
      },
      std::move(root), std::move(global_ignore), std::move(within), std::move(sender), std::move(report));
  return LocalFileStream(std::move(receiver), std::move(walk));
}

LocalFileStream list_local_files_within(std::string root, std::optional<std::string> within, bool exact,
                                        std::shared_ptr<ListingReport> report) {
  return list_local_files_alphabetic_order_recursively(std::move(root), global_ignore_file(),
                                                       std::move(within), exact, std::move(report));
}

LocalFileStream list_local_files_alphabetic_order_recursively(std::string root,
                                                              std::shared_ptr<ListingReport> report) {
  return list_local_files_within(std::move(root), std::nullopt, false, std::move(report));
}

}  // namespace zembu::transfer::listing
