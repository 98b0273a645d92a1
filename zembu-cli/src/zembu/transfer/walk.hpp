// The local side of an upload, and of a download's deletions: the regular files below one root,
// as a stream in byte order of their whole path texts.
//
// Each folder's entries are sorted by the bytes of their names, a folder keyed as its name
// followed by "/", so that a file "model.pt" comes before the files of a folder "model": the
// stream is then ordered exactly as the path texts compare, which is the order the listings of a
// store give and the order in which the two sides are paired.
//
// Which files take part is decided by the ignore files: a `.zembuignore` in any folder of the tree
// (its patterns anchored to that folder, applying to everything below it) and the user's global
// `<home>/.config/zembu/ignore`. The nearest `.zembuignore` with a line matching an entry decides,
// by its last matching line; only when none matches does the global file decide; an entry no line
// matches is included. An excluded folder is not entered. The global file has no folder of its
// own: its anchored patterns are matched against the entry's whole path text as the walk gives it
// (the root as written, one leading "./" removed).
//
// An ignore file is read through a link, as the file it names. One that exists but cannot be read
// (a dangling link, a folder or a FIFO of that name, a file without read permission) leaves out
// nothing, and the walk cannot tell what it would have left out: it goes to the walk's report, so
// that nothing at or below its folder is deleted and the user is told.
//
// Symbolic links below the root are neither followed nor listed; a root that is a link is
// followed. Each folder is opened from the descriptor of the folder above it, never followed when
// it is a link by then, and which folder it was (its device and inode) goes to the walk's report:
// every change the run later makes below the root goes to the folder the walk read there, or to
// none. A root that is a regular file gives exactly itself. Folders and entries that cannot be
// read, and names that are not UTF-8 text, are error items in the stream, at their place, and go
// to the walk's report; the walk goes on after them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu/transfer/ignore.hpp>
#include <zembu/utils/error.hpp>
#include <zembu_common/utils/task.hpp>

namespace zembu::transfer::listing {

/// One item of a walk: the path text of a regular file, or why a part of the tree was left out.
using LocalFileItem = std::expected<std::string, utils::error::Error>;

/// The name of the ignore files of the tree.
inline constexpr std::string_view kIgnoreFileName = ".zembuignore";

/// An ignore file that exists but could not be read.
struct UnreadableIgnoreFile {
  /// The walk path text of its folder, ending with "/"; empty for the global ignore file, which
  /// applies to every path.
  std::string folder;
  std::string path;
  std::string reason;
  /// Whether `path` (a walk path text) lies at or below the folder the file applies to.
  bool covers(std::string_view path) const { return path.starts_with(folder); }
  bool operator==(const UnreadableIgnoreFile&) const = default;
};

/// An entry of the tree that a walk could not read: a folder it could not open, an entry it could
/// not look at, a name that is not UTF-8 text. What lies at or below it is unknown.
struct UnreadableEntry {
  std::string path;  // its walk path text
  std::string reason;
  /// The text of the walk's error item for it.
  std::string error;
  /// Whether `path` (a walk path text) is the entry or lies below it.
  bool covers(std::string_view path) const {
    return path.starts_with(this->path) &&
           (path.size() == this->path.size() || path[this->path.size()] == '/');
  }
  bool operator==(const UnreadableEntry&) const = default;
};

/// Which folder a path named: its device and inode.
struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderId&) const = default;
  auto operator<=>(const FolderId&) const = default;
};

/// The key under which the run knows the folder at the path text `path`: its empty, "." and ".."
/// components resolved as text, without a final "/".
std::string folder_key(std::string_view path);

/// What the walks of one transfer could not read, each once, in the order met: ignore files and
/// entries of the tree. Filled by the walks' threads, read by the decision stage and at the end of
/// the run.
///
/// Beside them, the folders the run found below its places, each by the first look the run took
/// at it (the walk's, the decision's, or the making of a folder): a change is made in a folder only
/// once it is known to be that one, so that a folder swapped for another, or for a link, since the
/// look never leads a change elsewhere.
class ListingReport {
 public:
  /// Notes that the folder at `path` is `id`, when the run has not looked at that path yet; false
  /// when it found another folder there before.
  bool saw_folder(std::string_view path, FolderId id);
  void add(UnreadableIgnoreFile file);
  void add(UnreadableEntry entry);
  std::vector<UnreadableIgnoreFile> files() const;
  std::vector<UnreadableEntry> entries() const;
  /// Whether something the walks could not read may speak for `path`: an ignore file that applies
  /// to it, or an entry at or above it.
  bool covers(std::string_view path) const;
  /// Whether `error` is the error item of an entry the walks could not read: the walk went on.
  bool is_unreadable_entry(const utils::error::Error& error) const;

 private:
  mutable std::mutex mutex_;
  std::vector<UnreadableIgnoreFile> files_;
  std::vector<UnreadableEntry> entries_;
  std::map<std::string, FolderId, std::less<>> folders_;
};

/// The error item of a root at which nothing is (a dangling link included). The walk reports the
/// root as an entry it could not read, so that a run goes on with its other roots and deletes
/// nothing at or below it.
utils::error::Error no_such_root(std::string_view root);
/// Whether nothing is at `path`, following links: no entry, a dangling link, or a file on the way.
bool nothing_at(const std::string& path);

/// How far a walk may run ahead of its reader.
inline constexpr std::size_t kWalkCapacity = 32;

/// A walk running on a thread of its own. Dropping the stream before its end stops the walk at
/// its next item and waits for its thread.
class LocalFileStream {
 public:
  LocalFileStream(zembu_common::utils::task::Receiver<LocalFileItem> receiver,
                  zembu_common::utils::task::JoinHandle<void> walk)
      : walk_(std::move(walk)), receiver_(std::move(receiver)) {}
  LocalFileStream(LocalFileStream&&) noexcept = default;
  LocalFileStream& operator=(LocalFileStream&& other) noexcept {
    receiver_ = std::move(other.receiver_);  // the old walk sees its reader gone before it is joined
    walk_ = std::move(other.walk_);
    return *this;
  }

  /// The next item; nothing once the walk is over.
  std::optional<LocalFileItem> recv() { return receiver_.recv(); }

 private:
  // Declared first so that it is joined last, once the receiver has let the walk go.
  zembu_common::utils::task::JoinHandle<void> walk_;
  zembu_common::utils::task::Receiver<LocalFileItem> receiver_;
};

/// The user's global ignore file: the configuration folder's "ignore"; the program stops when no
/// home folder is known.
std::string global_ignore_file();

/// Starts the walk of `root` with the user's global ignore file, its unreadable ignore files going
/// to `report` when there is one.
LocalFileStream list_local_files_alphabetic_order_recursively(
    std::string root, std::shared_ptr<ListingReport> report = nullptr);
/// The same walk, with `within` only the part of the tree whose path texts begin with it, or with
/// `exact` too only the file of exactly that path text (see list_local_files).
LocalFileStream list_local_files_within(std::string root, std::optional<std::string> within,
                                        bool exact = false, std::shared_ptr<ListingReport> report = nullptr);
/// Starts the walk of `root` with `global_ignore` as the global ignore file.
LocalFileStream list_local_files_alphabetic_order_recursively(
    std::string root, std::string global_ignore, std::optional<std::string> within = std::nullopt,
    bool exact = false, std::shared_ptr<ListingReport> report = nullptr);

/// The walk itself: sends the items of `root` on `sender` and returns at the end, or as soon as
/// the receiving side has gone. `global_ignore` is used when something exists at that path; a line
/// of it that is not a pattern is logged as a warning and the rest applies. The lines of a
/// `.zembuignore` that are not patterns are passed over without a word. An ignore file that exists
/// but cannot be read goes to `report` (logged as a warning without one).
///
/// With `within`, only the files whose path texts begin with it (with `exact`, the file whose
/// path text is it) are sent, and only the folders on the way to it or inside it are read: the rest
/// of the tree is neither listed nor reported. The ignore files of the folders on the way still
/// apply, as they do to the whole walk.
void list_local_files(const std::string& root, const std::string& global_ignore,
                      const zembu_common::utils::task::Sender<LocalFileItem>& sender,
                      const std::optional<std::string>& within = std::nullopt, bool exact = false,
                      ListingReport* report = nullptr);

/// What the ignore files of a walk of `root` say of paths below it, whether or not anything is
/// there: the verdicts the walk would give, read from the same files (and, for those that cannot
/// be read, reported the same way). Each folder's ignore file is read once.
class IgnoreRules {
 public:
  IgnoreRules(std::string root, std::string global_ignore, ListingReport* report = nullptr);
  /// Whether the walk leaves out the file at `rel` ("/"-separated, below the root), or one of the
  /// folders on its way.
  bool excludes(std::string_view rel);

 private:
  /// The ignore file of the folder at `rel` below the root ("" or ending with "/").
  const std::optional<ignore::IgnoreFile>& folder(const std::string& rel);

  std::string root_;  // ending with "/"
  std::optional<ignore::IgnoreFile> global_;
  ListingReport* report_;
  std::map<std::string, std::optional<ignore::IgnoreFile>> folders_;
};

}  // namespace zembu::transfer::listing
