// Where the git back end keeps its working copies, and the lock that lets one operation at a time
// work on a copy: a mutex per copy for the threads of this program (the sync engine uploads from
// several at once) and a lock file under ".git" for other programs.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <zembu_common/data/git/handles.hpp>

namespace zembu_common::data::git {

/// The folder of the working copies: $XDG_CACHE_HOME/zembu/git, else ~/.cache/zembu/git; none
/// without a home folder.
std::optional<std::filesystem::path> working_copies_folder();

/// The working copy of the repository at `url`: the copies folder (the system's temporary folder
/// without one) joined with the SHA-1 of the URL in hexadecimal.
std::filesystem::path default_working_directory(std::string_view url);

/// Holds a working copy for one operation.
class WorkingCopyLock {
 public:
  /// Waits until no other thread of the program holds the copy at `directory`.
  explicit WorkingCopyLock(const std::filesystem::path& directory);
  ~WorkingCopyLock();
  WorkingCopyLock(const WorkingCopyLock&) = delete;
  WorkingCopyLock& operator=(const WorkingCopyLock&) = delete;

  /// Also waits for other programs, through the lock file `git_dir`/zembu.lock.
  GitResult<void> lock_file(const std::filesystem::path& git_dir);

 private:
  std::unique_lock<std::mutex> thread_lock_;
  int fd_ = -1;
};

}  // namespace zembu_common::data::git
