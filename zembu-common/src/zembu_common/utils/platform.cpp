#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <zembu_common/utils/platform.hpp>
#include <zembu_common/utils/private_folder.hpp>

namespace zembu_common::utils::platform {
namespace {

class UnsafeCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "unsafe path"; }
  std::string message(int reason) const override {
    switch (static_cast<Unsafe>(reason)) {
      case Unsafe::SymbolicLink:
        return "is a symbolic link";
      case Unsafe::ForeignOwner:
        return "belongs to another user";
      case Unsafe::OpenPermissions:
        return "is open to other users";
    }
    return "is unsafe";
  }
};

std::error_code last_error() {
  return {errno, std::system_category()};
}

/// The failure `code` about `path`.
std::unexpected<FileError> failure(const std::filesystem::path& path, std::error_code code) {
  return std::unexpected(FileError{path, code});
}

/// `path` opened with `flags`, close-on-exec added.
std::expected<File, std::error_code> open_file(const std::filesystem::path& path, int flags,
                                               mode_t mode = 0) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(last_error());
  return File(fd);
}

/// The folder that holds the per-user temporary folder.
std::filesystem::path temp_base() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
    if (const char* value = std::getenv(name); value && *value) return value;
  return "/tmp";
}

/// Opens the folder `path`, which must exist, belong to the user and be closed to everyone else.
std::expected<File, std::error_code> open_private_folder(const std::filesystem::path& path, bool created) {
  auto folder = open_file(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  struct stat st {};
  // A link to a folder fails as "not a directory": name the real reason.
  if (!folder && folder.error() == std::errc::not_a_directory && ::lstat(path.c_str(), &st) == 0 &&
      S_ISLNK(st.st_mode))
    return std::unexpected(make_error_code(Unsafe::SymbolicLink));
  if (!folder) return folder;
  if (::fstat(folder->fd(), &st) != 0) return std::unexpected(last_error());
  if (st.st_uid != ::geteuid()) return std::unexpected(make_error_code(Unsafe::ForeignOwner));
  if (created) {
    // The umask may have taken the owner's own bits away.
    if (::fchmod(folder->fd(), 0700) != 0) return std::unexpected(last_error());
  } else if ((st.st_mode & 077) != 0) {
    return std::unexpected(make_error_code(Unsafe::OpenPermissions));
  }
  return folder;
}

/// Writes `bytes` to `file`, flushes it, gives it `mode` and closes it.
std::expected<void, std::error_code> fill(File& file, std::string_view bytes, mode_t mode) {
  if (auto written = file.write_all(bytes); !written) return written;
  if (auto synced = file.sync(); !synced) return synced;
  if (::fchmod(file.fd(), mode) != 0) return std::unexpected(last_error());
  return file.close();
}

/// Flushes the entries of the folder `path` (a rename in it, say) to the disk.
std::expected<void, std::error_code> sync_folder(const std::filesystem::path& path) {
  auto folder = open_file(path, O_RDONLY | O_DIRECTORY);
  if (!folder) return std::unexpected(folder.error());
  return folder->sync();
}

/// Where a save of `path` must write: `path` itself, or the file its chain of symbolic links ends
/// at, which need not exist yet. Dotfile managers link the configuration files into a repository;
/// replacing the link would leave that copy stale.
std::expected<std::filesystem::path, std::error_code> link_target(std::filesystem::path path) {
  // As many links as the system itself follows before it gives up with ELOOP.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::unexpected(last_error());
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) return std::unexpected(error);
    path = target.is_absolute() ? std::move(target) : path.parent_path() / target;
  }
  return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

}  // namespace

std::error_code make_error_code(Unsafe reason) {
  static const UnsafeCategory category;
  return {static_cast<int>(reason), category};
}

std::string FileError::text() const {
  return fmt::format("{}: {}", path.string(), code.message());
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() {
  (void)close();
}

std::expected<void, std::error_code> File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::error_code> File::sync() {
  if (::fsync(fd_) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> File::close() {
  if (fd_ < 0) return {};
  // The descriptor is gone whatever close says, so it is never closed twice.
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0 && errno != EINTR) return std::unexpected(last_error());
  return {};
}

std::string ReadError::text() const {
  switch (kind) {
    case Kind::System:
      return code.message();
    case Kind::NotRegularFile:
      return "not a regular file";
    case Kind::TooLarge:
      break;
  }
  constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB;
  if (limit != 0 && limit % kMiB == 0) return fmt::format("larger than {} MiB", limit / kMiB);
  if (limit != 0 && limit % kKiB == 0) return fmt::format("larger than {} KiB", limit / kKiB);
  return fmt::format("larger than {} bytes", limit);
}

bool ReadError::missing() const {
  return kind == Kind::System && code == std::errc::no_such_file_or_directory;
}

namespace {

std::unexpected<ReadError> read_failure(std::error_code code) {
  return std::unexpected(ReadError{.kind = ReadError::Kind::System, .code = code});
}

/// What `fd` gives, `chunk` bytes a read, until its end, a line feed when `line`, or more than
/// `limit` bytes. Whole buffers are asked for when reading to the end, as some files of /proc
/// refuse reads of other sizes.
std::expected<std::string, ReadError> read_bounded(int fd, std::size_t limit, bool line) {
  std::string text;
  char buffer[8192];
  const std::size_t chunk = line ? 1 : sizeof buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return read_failure(last_error());
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > limit)
      return std::unexpected(ReadError{.kind = ReadError::Kind::TooLarge, .limit = limit});
    if (line && buffer[0] == '\n') return text;
  }
}

}  // namespace

std::expected<std::string, ReadError> read_all(int fd, std::size_t limit) {
  return read_bounded(fd, limit, false);
}

std::expected<std::string, ReadError> read_line(int fd, std::size_t limit) {
  return read_bounded(fd, limit, true);
}

std::expected<std::string, ReadError> read_file(const std::filesystem::path& path, std::size_t limit) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; it changes nothing for a file.
  auto file = open_file(path, O_RDONLY | O_NONBLOCK);
  if (!file) return read_failure(file.error());
  struct stat status {};
  if (::fstat(file->fd(), &status) != 0) return read_failure(last_error());
  if (S_ISDIR(status.st_mode)) return read_failure(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(status.st_mode)) return std::unexpected(ReadError{.kind = ReadError::Kind::NotRegularFile});
  return read_all(file->fd(), limit);
}

std::expected<std::filesystem::path, FileError> user_temp_dir() {
  return private_folder(temp_base() / fmt::format("zembu-{}", ::geteuid()));
}

std::expected<std::filesystem::path, FileError> private_folder(const std::filesystem::path& dir) {
  bool created = ::mkdir(dir.c_str(), 0700) == 0;
  if (!created && errno == ENOENT) {
    // Missing parents are made for the user alone, like the folder; existing ones are left alone.
    std::filesystem::path partial;
    for (const auto& part : dir.parent_path()) {
      partial /= part;
      (void)::mkdir(partial.c_str(), 0700);
    }
    created = ::mkdir(dir.c_str(), 0700) == 0;
  }
  if (!created && errno != EEXIST) return failure(dir, last_error());
  if (auto folder = open_private_folder(dir, created); !folder) return failure(dir, folder.error());
  return dir;
}

std::expected<File, FileError> create_secret_file(const std::filesystem::path& path) {
  auto file = open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!file) return failure(path, file.error());
  return std::move(*file);
}

std::expected<void, FileError> save_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                    mode_t mode) {
  const auto target = link_target(path);
  if (!target) return failure(path, target.error());
  // The temporary file goes beside the target: a rename cannot cross file systems.
  const std::filesystem::path folder = target->has_parent_path() ? target->parent_path() : ".";
  std::random_device random;
  std::filesystem::path temp;
  std::expected<File, std::error_code> file = std::unexpected(std::make_error_code(std::errc::file_exists));
  // A name taken by someone else is tried again with new random digits.
  for (int attempt = 0; attempt < 8 && !file && file.error() == std::errc::file_exists; ++attempt) {
    temp = folder / fmt::format(".{}.{:08x}{:08x}.tmp", target->filename().string(), random(), random());
    file = open_file(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  }
  if (!file) return failure(path, file.error());
  auto filled = fill(*file, bytes, mode);
  if (filled && ::rename(temp.c_str(), target->c_str()) != 0) filled = std::unexpected(last_error());
  if (!filled) {
    ::unlink(temp.c_str());
    return failure(path, filled.error());
  }
  if (auto synced = sync_folder(folder); !synced) return failure(path, synced.error());
  return {};
}

std::string ca_bundle_path() {
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) return file;
  return "/etc/ssl/certs/ca-certificates.crt";
}

void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace zembu_common::utils::platform
