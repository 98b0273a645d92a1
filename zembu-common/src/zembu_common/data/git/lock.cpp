/*
 * Picks the directory that holds a repository's working copy and serialises the operations on it.
 * Constructing a WorkingCopyLock blocks on the copy's in-process mutex; lock_file then adds an
 * flock inside the git folder, a separate step because that folder must exist first. The
 * destructor body closes the descriptor before the mutex member is released, so the file lock goes
 * first.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <zembu_common/data/git/lock.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/platform.hpp>

namespace zembu_common::data::git {

namespace {

/// The mutex of the copy at `directory`, the same for every spelling of the path; mutexes live
/// as long as the program.
std::mutex& copy_mutex(const std::filesystem::path& directory) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> registry;
  std::error_code ignored;
  const std::string key =
      std::filesystem::weakly_canonical(std::filesystem::absolute(directory), ignored).string();
  // Guards the map alone: the caller locks the returned mutex after this is released, so waiting
  // for one copy does not block lookups of others.
  const std::lock_guard lock(registry_mutex);
  auto& slot = registry[key.empty() ? directory.string() : key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace

std::optional<std::filesystem::path> working_copies_folder() {
  // An empty or relative value counts as unset.
  if (const char* cache = std::getenv("XDG_CACHE_HOME");
      cache && *cache && std::filesystem::path(cache).is_absolute())
    return std::filesystem::path(cache) / "zembu" / "git";
  if (const auto home = zembu_grpc::platform::home_dir()) return *home / ".cache" / "zembu" / "git";
  return std::nullopt;
}

std::filesystem::path default_working_directory(std::string_view url) {
  std::error_code ignored;
  const auto folder = working_copies_folder();
  return (folder ? *folder : std::filesystem::temp_directory_path(ignored)) / utils::util::sha1(url);
}

WorkingCopyLock::WorkingCopyLock(const std::filesystem::path& directory)
    : thread_lock_(copy_mutex(directory)) {}

WorkingCopyLock::~WorkingCopyLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
}

GitResult<void> WorkingCopyLock::lock_file(const std::filesystem::path& git_dir) {
  if (fd_ >= 0) return {};
  const std::filesystem::path path = git_dir / "zembu.lock";
  // O_CLOEXEC keeps a spawned program from inheriting the descriptor, which would hold the flock
  // after our close.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return std::unexpected(
        GitFailure::own("could not open the lock file " + path.string() + ": " + std::strerror(errno)));
  int rc;
  while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(GitFailure::own("could not lock " + path.string() + ": " + std::strerror(error)));
  }
  // Stored only once locked, so a failed call can be repeated.
  fd_ = fd;
  return {};
}

}  // namespace zembu_common::data::git
