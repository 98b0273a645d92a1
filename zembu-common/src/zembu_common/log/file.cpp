#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <zembu_common/log/file.hpp>

namespace zembu_common::log {
namespace {

namespace fs = std::filesystem;
using utils::platform::File;
using utils::platform::FileError;
using utils::platform::Unsafe;

constexpr std::string_view kFileName = "zembu.log";

std::unexpected<FileError> failure(const fs::path& path, std::error_code code) {
  return std::unexpected(FileError{path, code});
}

std::error_code last_error() {
  return {errno, std::system_category()};
}

/// Why an entry that is not of `type` is refused.
std::error_code wrong_kind(mode_t type) {
  if (type == S_IFDIR) return std::make_error_code(std::errc::not_a_directory);
  return make_error_code(Unsafe::NotRegularFile);
}

/// Opens `path` (relative to the folder `at`) with `flags`, no symbolic link followed and nothing
/// waited for, and checks that it is the user's and of `type`, then narrows its mode to `mode`.
std::expected<File, std::error_code> open_owned(int at, const fs::path& path, int flags, mode_t type,
                                                mode_t mode) {
  // Without O_NONBLOCK, opening a FIFO would wait for its other end before its kind is seen.
  const int fd = ::openat(at, path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) {
    struct stat st {};
    // A link fails as "too many levels" or "not a directory", a FIFO opened for writing with no
    // reader as "no such device": name the real reason.
    if ((errno == ELOOP || errno == ENOTDIR || errno == ENXIO) &&
        ::fstatat(at, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return std::unexpected(make_error_code(Unsafe::SymbolicLink));
      if ((st.st_mode & S_IFMT) != type) return std::unexpected(wrong_kind(type));
    }
    return std::unexpected(last_error());
  }
  File file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  if ((st.st_mode & S_IFMT) != type) return std::unexpected(wrong_kind(type));
  if (st.st_uid != ::geteuid()) return std::unexpected(make_error_code(Unsafe::ForeignOwner));
  if ((st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) return std::unexpected(last_error());
  return file;
}

/// The log file of `context_uuid` opened with `flags` inside its checked folder, which is first
/// created when `create`.
std::expected<File, FileError> open_log(std::string_view context_uuid, int flags, bool create) {
  auto path = log_file_path(context_uuid);
  if (!path) return std::unexpected(path.error());
  const fs::path folder = path->parent_path();
  if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failure(folder, last_error());
  auto opened = open_owned(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY, S_IFDIR, 0700);
  if (!opened) return failure(folder, opened.error());
  // Opened inside the checked folder, so the folder cannot be swapped for another in between.
  auto file = open_owned(opened->fd(), kFileName, flags, S_IFREG, 0600);
  if (!file) return failure(*path, file.error());
  return std::move(*file);
}

}  // namespace

std::expected<fs::path, FileError> log_file_path(std::string_view context_uuid) {
  auto temp = utils::platform::user_temp_dir();
  if (!temp) return std::unexpected(temp.error());
  if (context_uuid.empty() || context_uuid == "." || context_uuid == ".." ||
      context_uuid.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return failure(*temp / context_uuid, std::make_error_code(std::errc::invalid_argument));
  return *temp / context_uuid / kFileName;
}

std::expected<File, FileError> open_log_file(std::string_view context_uuid) {
  return open_log(context_uuid, O_WRONLY | O_APPEND | O_CREAT, true);
}

std::expected<File, FileError> open_log_for_reading(std::string_view context_uuid) {
  return open_log(context_uuid, O_RDONLY, false);
}

}  // namespace zembu_common::log
