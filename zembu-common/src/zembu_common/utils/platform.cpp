#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include <zembu_common/utils/error_kind.hpp>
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
      case Unsafe::NotRegularFile:
        return "is not a regular file";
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
    case Kind::WouldWait:
      return "it would wait for input";
    case Kind::TooLarge:
      break;
  }
  return larger_than(limit);
}

std::string whole_unit(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024, kMiB = 1024 * kKiB;
  if (bytes != 0 && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  if (bytes != 0 && bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
  return fmt::format("{} bytes", bytes);
}

std::string larger_than(std::size_t bound) {
  return "larger than " + whole_unit(bound);
}

bool ReadError::missing() const {
  return kind == Kind::System && code == std::errc::no_such_file_or_directory;
}

namespace {

std::unexpected<ReadError> read_failure(std::error_code code) {
  return std::unexpected(ReadError{.kind = ReadError::Kind::System, .code = code});
}

/// Why a read of `fd` failed: a descriptor that does not block says so when nothing is there yet.
std::unexpected<ReadError> read_failure_now() {
  if (errno == EAGAIN || errno == EWOULDBLOCK)
    return std::unexpected(ReadError{.kind = ReadError::Kind::WouldWait});
  return read_failure(last_error());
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
    if (n < 0) return read_failure_now();
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > limit)
      return std::unexpected(ReadError{.kind = ReadError::Kind::TooLarge, .limit = limit});
    if (line && buffer[0] == '\n') return text;
  }
}

/// Whether `mark` shows in `bytes`, or across from the bytes before them, of which `carry` holds
/// the last ones that could begin it; `carry` then holds the same of `bytes`.
bool holds_across(std::string& carry, std::string_view bytes, std::string_view mark) {
  if (mark.empty()) return true;
  const std::size_t keep = mark.size() - 1;
  carry.append(bytes.substr(0, std::min(bytes.size(), keep)));
  const bool found = carry.find(mark) != std::string::npos || bytes.find(mark) != std::string_view::npos;
  if (bytes.size() >= keep) carry.assign(bytes.substr(bytes.size() - keep));
  if (carry.size() > keep) carry.erase(0, carry.size() - keep);
  return found;
}

}  // namespace

std::expected<std::string, ReadError> read_all(int fd, std::size_t limit) {
  return read_bounded(fd, limit, false);
}

std::expected<std::string, ReadError> read_line(int fd, std::size_t limit) {
  return read_bounded(fd, limit, true);
}

std::expected<std::string, ReadError> read_file(const std::filesystem::path& path, std::size_t limit) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer, and reading a terminal for a line;
  // it changes nothing for a file.
  auto file = open_file(path, O_RDONLY | O_NONBLOCK);
  if (!file) return read_failure(file.error());
  struct stat status {};
  if (::fstat(file->fd(), &status) != 0) return read_failure(last_error());
  if (S_ISDIR(status.st_mode)) return read_failure(std::make_error_code(std::errc::is_a_directory));
  // What another program feeds is not read at all, even when it has given something already: what
  // is read would depend on the moment.
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
    return std::unexpected(ReadError{.kind = ReadError::Kind::WouldWait});
  // A device is read as a file is: /dev/null ends at once, /dev/zero at the bound, and a terminal
  // says it would wait.
  return read_all(file->fd(), limit);
}

std::expected<std::string, std::string> judge_library_file(std::string_view what,
                                                           const std::filesystem::path& path) {
  auto read = read_file(path, kMaxLibraryFileBytes);
  if (read) return std::move(*read);
  if (read.error().kind == ReadError::Kind::System) return std::string();
  return std::unexpected(
      fmt::format("the {} {} cannot be read: {}", what, error_kind::debug_of(path), read.error().text()));
}

std::expected<void, ReadError> for_each_line(int fd, std::size_t line_limit, std::uint64_t total_limit,
                                             std::string_view mark,
                                             const std::function<bool(const Line&)>& each) {
  std::string line, carry;
  std::uint64_t read = 0, begins = 0, skipped = 0;
  bool marked = false;
  // The line that ends here (or at the file's end), given whole or as the bytes skipped of it.
  const auto give = [&] {
    const Line done{.offset = begins,
                    .text = skipped == 0 ? std::string_view(line) : std::string_view(),
                    .skipped = skipped,
                    .marked = skipped == 0 ? mark.empty() || line.find(mark) != std::string::npos : marked};
    const bool more = each(done);
    line.clear(), carry.clear();
    skipped = 0, marked = false;
    return more;
  };
  // Read in large pieces: a line is cut by its bound, never by where a read ends.
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return read_failure_now();
    if (n == 0) break;
    std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
    const bool over = read + bytes.size() > total_limit;
    if (over) bytes = bytes.substr(0, static_cast<std::size_t>(total_limit - read));
    while (!bytes.empty()) {
      const std::size_t feed = bytes.find('\n');
      const std::string_view part = bytes.substr(0, feed);
      if (skipped == 0 && line.size() + part.size() <= line_limit) {
        line.append(part);
      } else {
        if (skipped == 0) {
          // From here on only the line's size and whether it holds the mark are kept.
          marked = holds_across(carry, line, mark);
          skipped = line.size();
          line.clear();
        }
        marked = holds_across(carry, part, mark) || marked;
        skipped += part.size();
      }
      if (feed == std::string_view::npos) break;
      if (!give()) return {};
      begins = read + static_cast<std::uint64_t>(part.data() + part.size() + 1 - buffer.data());
      bytes.remove_prefix(feed + 1);
    }
    read += static_cast<std::uint64_t>(n);
    if (over) return std::unexpected(ReadError{.kind = ReadError::Kind::TooLarge, .limit = total_limit});
  }
  if (skipped != 0 || !line.empty()) give();
  return {};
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

std::expected<std::string, std::string> ca_bundle_path() {
  std::string path = "/etc/ssl/certs/ca-certificates.crt";
  std::string_view from;
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) path = file, from = " (SSL_CERT_FILE)";
  // Its kind is looked at without opening it, which would wait on a FIFO.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return path;
  if (S_ISREG(status.st_mode)) {
    if (static_cast<std::uint64_t>(status.st_size) <= kMaxLibraryFileBytes) return path;
    return std::unexpected(fmt::format("the certificate authorities' file {}{} is {}",
                                       error_kind::debug_of(std::filesystem::path(path)), from,
                                       larger_than(kMaxLibraryFileBytes)));
  }
  const char* kind = S_ISFIFO(status.st_mode)   ? "a FIFO"
                     : S_ISSOCK(status.st_mode) ? "a socket"
                     : S_ISDIR(status.st_mode)  ? "a folder"
                                                : "a device";
  return std::unexpected(fmt::format("the certificate authorities' file {}{} is {}, not a regular file",
                                     error_kind::debug_of(std::filesystem::path(path)), from, kind));
}

void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace zembu_common::utils::platform
