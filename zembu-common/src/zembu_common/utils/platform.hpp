// The machine-facing parts of the client on Linux: the home folder, the per-user temporary folder,
// files holding secrets and files replaced as a whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <zembu_grpc/platform.hpp>

namespace zembu_common::utils::platform {

/// Why a folder or file that exists was not trusted.
enum class Unsafe {
  SymbolicLink = 1,
  ForeignOwner,
  OpenPermissions,
  NotRegularFile,  // a FIFO, device, socket or folder where a file of the program's belongs
};
/// The code of `reason` in the category of unsafe paths.
std::error_code make_error_code(Unsafe reason);

/// A failed file operation: the path it was about and the system's or our reason.
struct FileError {
  std::filesystem::path path;
  std::error_code code;

  /// "<path>: <reason>".
  std::string text() const;
  bool operator==(const FileError&) const = default;
};

/// An open file descriptor, closed when the value goes away; move-only.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept;
  ~File();

  int fd() const { return fd_; }
  /// Writes all of `bytes`, continuing after short writes and interruptions.
  std::expected<void, std::error_code> write_all(std::string_view bytes);
  /// Flushes the file's data and size to the disk.
  std::expected<void, std::error_code> sync();
  /// Closes the file, reporting the error a delayed write may give then.
  std::expected<void, std::error_code> close();

 private:
  int fd_;
};

/// Why a file or stream was not read whole.
struct ReadError {
  enum class Kind {
    System,     // a system call failed: `code` says why
    WouldWait,  // a FIFO, socket or terminal: reading it waits for another to write
    TooLarge,   // more than `limit` bytes came
  };
  Kind kind = Kind::System;
  std::error_code code;
  std::size_t limit = 0;

  /// The system's message, "it would wait for input", or "larger than " and the bound ("1 MiB").
  std::string text() const;
  /// Whether nothing is at the path (a link leading nowhere included).
  bool missing() const;
  bool operator==(const ReadError&) const = default;
};

/// `bytes` in its largest whole unit: "64 KiB", "1 MiB", "100 bytes".
std::string whole_unit(std::uint64_t bytes);
/// "larger than " and `bound` in its largest whole unit: "larger than 64 KiB", "… 1 MiB".
std::string larger_than(std::size_t bound);

// What the user's side gives is read with a bound fit for it: the size a file reports is not
// trusted (a file of /proc reports 0, a sparse one terabytes, a device none), so what is read is
// counted and reading stops once it passes the bound.

/// Everything `fd` gives until its end, when that is at most `limit` bytes; TooLarge as soon as
/// more came, WouldWait when `fd` does not block and nothing more is there yet.
std::expected<std::string, ReadError> read_all(int fd, std::size_t limit);
/// The first line of `fd`, its line feed included when there is one, read a byte at a time so that
/// nothing after it is taken; TooLarge when `limit` bytes came without a line feed.
std::expected<std::string, ReadError> read_line(int fd, std::size_t limit);
/// The content of the file at `path` (a link read as the file it names), at most `limit` bytes.
/// Nothing is waited for: what ends at once reads as what it holds (a link to /dev/null is an empty
/// file), what never ends is TooLarge at the bound, a FIFO or socket is WouldWait without being
/// read, and so is a device (a terminal) that has nothing more to give yet; a folder is the system's
/// EISDIR.
std::expected<std::string, ReadError> read_file(const std::filesystem::path& path, std::size_t limit);

/// The most bytes of a file that a library reads whole by itself (a configuration file, a
/// certificate bundle): far more than any real one holds.
inline constexpr std::size_t kMaxLibraryFileBytes = 16 * 1024 * 1024;

/// Judges a file that a library is about to open and read by itself, outside this program's
/// reading, by read_file's rules: refused, with the sentence to show ("the <what> <path> cannot be
/// read: <reason>"), when reading it would wait (a FIFO, a socket, a terminal) or go past
/// kMaxLibraryFileBytes (a huge sparse file, a device that never ends). What ends within the bound
/// passes, /dev/null as the empty file it reads as, and its content is given; so does what cannot be
/// opened at all (nothing there, no permission), as empty, which the library skips or names itself.
std::expected<std::string, std::string> judge_library_file(std::string_view what,
                                                           const std::filesystem::path& path);

/// A line of a file as for_each_line gives it.
struct Line {
  std::uint64_t offset = 0;   // where it begins among the bytes read
  std::string_view text;      // without its line feed; empty when skipped
  std::uint64_t skipped = 0;  // the bytes of a line longer than the bound (its line feed aside), or 0
  bool marked = false;        // whether the line, kept or skipped, holds the mark looked for
};

/// Reads `fd` to its end a line at a time, giving each to `each` until it returns false: a line of
/// at most `line_limit` bytes whole, a longer one as its size only, never held whole. Whether a
/// line holds `mark` (any line, when it is empty) is told either way. At most `total_limit` bytes
/// are read: TooLarge past them, with the lines before given.
std::expected<void, ReadError> for_each_line(int fd, std::size_t line_limit, std::uint64_t total_limit,
                                             std::string_view mark,
                                             const std::function<bool(const Line&)>& each);

/// The per-user temporary folder `zembu-<uid>` under `$XDG_RUNTIME_DIR`, else `$TMPDIR`, else /tmp:
/// created 0700 when missing, refused when it is a symbolic link, another user's, or open to others.
std::expected<std::filesystem::path, FileError> user_temp_dir();

/// A new file at `path`, mode 0600, open for writing; fails when anything exists there, a symbolic
/// link included.
std::expected<File, FileError> create_secret_file(const std::filesystem::path& path);

/// Replaces the file at `path` by one holding `bytes` with permissions `mode`, so that a reader sees
/// the old file or the new one, whole: writes a temporary file in the same folder, flushes it,
/// renames it over `path` and flushes the folder. A symbolic link at `path` stays: the file it leads
/// to is replaced (created when the link leads nowhere), its temporary file written beside it. On
/// failure the old file is left as it was and the temporary file is removed.
std::expected<void, FileError> save_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                    mode_t mode);

/// The PEM bundle of the certificate authorities this system trusts: `$SSL_CERT_FILE` when set
/// (as OpenSSL reads it), else the distribution's bundle. Every TLS connection (REST, gRPC,
/// WebSocket, git over HTTPS) verifies its peer against it, and only those read it. A path that
/// leads to something other than a regular file is refused here for all of them, with the sentence
/// to show: the first read of a FIFO would make a TLS library wait for a writer, and a device would
/// not end; so is a file past kMaxLibraryFileBytes, which a library would load whole. A path where
/// nothing is stays for each library to say it cannot load it.
std::expected<std::string, std::string> ca_bundle_path();

/// Sets the allocator up for a run of the program: memory freed (the buffers of one page of a
/// listing, the chunks of a download) is kept for the next use instead of going back to the kernel
/// and being faulted in again, page after page. Blocks past 32 MiB are still mapped on their own.
void keep_freed_memory();

}  // namespace zembu_common::utils::platform

template <>
struct std::is_error_code_enum<zembu_common::utils::platform::Unsafe> : std::true_type {};
