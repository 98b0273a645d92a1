#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>
#include <zembu_common/data/archive.hpp>
#include <zembu_common/data/partial_file.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/platform.hpp>
#include <zembu_common/utils/shared_library.hpp>
#include <zembu_common/utils/task.hpp>

namespace zembu_common::data::archive {

namespace {

using error::Error;
namespace task = utils::task;

constexpr log::Logger logger("zembu_common::data::archive");

/// The length of each write of the tar writer, so of each message: with the channel's 100
/// messages, at most 6.4 MiB of archive wait between the writer and the uploader.
constexpr std::size_t kWriteBlock = 64 * 1024;
/// The reads of a file being packed.
constexpr std::size_t kFileRead = 1024 * 1024;

using Sender = task::Sender<ObjectBufferMessage>;
using Receiver = task::Receiver<ObjectBufferMessage>;

// libarchive is loaded the first time an archive is packed or unpacked rather than at the start of
// every command: with the libraries it pulls in (XML, Unicode, compression) it cost each start a
// few milliseconds, and few commands ever use it.
#define ZEMBU_LIBARCHIVE_FUNCTIONS(X)      \
  X(archive_entry_clear)                   \
  X(archive_entry_copy_pathname)           \
  X(archive_entry_copy_symlink)            \
  X(archive_entry_filetype)                \
  X(archive_entry_free)                    \
  X(archive_entry_hardlink)                \
  X(archive_entry_mtime)                   \
  X(archive_entry_mtime_is_set)            \
  X(archive_entry_mtime_nsec)              \
  X(archive_entry_new)                     \
  X(archive_entry_pathname)                \
  X(archive_entry_perm)                    \
  X(archive_entry_set_filetype)            \
  X(archive_entry_set_gid)                 \
  X(archive_entry_set_mtime)               \
  X(archive_entry_set_perm)                \
  X(archive_entry_set_size)                \
  X(archive_entry_set_uid)                 \
  X(archive_entry_size)                    \
  X(archive_entry_symlink)                 \
  X(archive_error_string)                  \
  X(archive_read_data_block)               \
  X(archive_read_free)                     \
  X(archive_read_new)                      \
  X(archive_read_next_header)              \
  X(archive_read_open)                     \
  X(archive_read_support_format_tar)       \
  X(archive_set_error)                     \
  X(archive_write_close)                   \
  X(archive_write_data)                    \
  X(archive_write_free)                    \
  X(archive_write_header)                  \
  X(archive_write_new)                     \
  X(archive_write_open)                    \
  X(archive_write_set_bytes_in_last_block) \
  X(archive_write_set_bytes_per_block)     \
  X(archive_write_set_format_gnutar)

/// The functions of libarchive this file calls.
struct Libarchive {
  ZEMBU_LIBARCHIVE_FUNCTIONS(ZEMBU_FUNCTION_SLOT)
};

/// libarchive, loaded once; or why it cannot be.
const std::expected<Libarchive, std::string>& load_libarchive() {
  static const auto loaded =
      ZEMBU_OPEN_FUNCTION_TABLE(Libarchive, ZEMBU_LIBARCHIVE_SONAME, ZEMBU_LIBARCHIVE_FUNCTIONS);
  return loaded;
}

/// The loaded library: only called once `load_libarchive` succeeded.
const Libarchive& lib() {
  return *load_libarchive();
}

Error io_error(std::string message) {
  return Error::Io{std::move(message)};
}

/// "path: reason" of the failed system call that set errno.
Error system_error(const std::string& path) {
  return io_error(fmt::format("{}: {}", path, std::strerror(errno)));
}

/// The last error of a libarchive handle.
Error archive_error(::archive* handle) {
  const char* text = lib().archive_error_string(handle);
  return io_error(text ? text : "unknown archive error");
}

struct ReaderDeleter {
  void operator()(::archive* handle) const { lib().archive_read_free(handle); }
};
struct WriterDeleter {
  void operator()(::archive* handle) const { lib().archive_write_free(handle); }
};
struct EntryDeleter {
  void operator()(::archive_entry* entry) const { lib().archive_entry_free(entry); }
};
using ArchiveReader = std::unique_ptr<::archive, ReaderDeleter>;
using ArchiveWriter = std::unique_ptr<::archive, WriterDeleter>;
using Entry = std::unique_ptr<::archive_entry, EntryDeleter>;

/// Starts `fn` on a thread of its own, inside the worker's log span when there is a worker.
template <class Fn>
task::JoinHandle<std::invoke_result_t<Fn&>> spawn_maybe_logged(const std::optional<event::Worker>& worker,
                                                               Fn fn) {
  if (worker) return worker->spawn_logged(std::move(fn));
  return task::spawn(std::move(fn));
}

/// What a task returned, or the failure it ended in.
template <class T>
api::Result<T> join(task::JoinHandle<api::Result<T>>& handle) {
  try {
    return handle.join();
  } catch (...) {
    return std::unexpected(Error::from_task_failure(std::current_exception()));
  }
}

/// The names in a directory, "." and ".." left out, in the order the system lists them.
std::expected<std::vector<std::string>, std::error_code> list_directory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return std::unexpected(std::error_code(errno, std::system_category()));
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int failure = errno;
  ::closedir(dir);
  if (failure != 0) return std::unexpected(std::error_code(failure, std::system_category()));
  return names;
}

std::string join_path(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

/// The size of the archive to expect: the sizes of every entry of the tree (the root included,
/// links not followed). Entries that cannot be read count as 0 and directories that cannot be
/// listed as empty; tar headers and padding are not counted.
std::uint64_t estimate_tree_size(const std::string& path) {
  struct ::stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (!S_ISDIR(st.st_mode)) return size;
  if (auto names = list_directory(path))
    for (const std::string& name : *names) size += estimate_tree_size(path + "/" + name);
  return size;
}

// ---------------------------------------------------------------------------------------------
// Packing

/// The sink of the tar writer: every write of the writer becomes one Append message, sent as soon
/// as the channel has room.
class UploadObjectBufferWritter {
 public:
  UploadObjectBufferWritter(std::filesystem::path local_directory, Sender sender)
      : local_directory_(std::move(local_directory)), sender_(std::move(sender)) {}

  const std::filesystem::path& local_directory() const { return local_directory_; }

  /// Sends a copy of `bytes`; false once the receiving side has gone. Once the archive was
  /// abandoned, takes the bytes and sends nothing.
  bool write(const void* bytes, std::size_t length) {
    if (abandoned_) return true;
    if (sender_.send({ObjectBufferMessage::Append{std::string(static_cast<const char*>(bytes), length)}}))
      return true;
    logger.error("error while sending append message to buffer !", {{"error", "channel closed"}});
    return false;
  }
  /// Tells the uploader the archive is complete; false once the receiving side has gone.
  bool flush() {
    if (sender_.send({ObjectBufferMessage::Flush{}})) return true;
    logger.error("error while sending flush message to buffer !", {{"error", "channel closed"}});
    return false;
  }

  /// Writes the archive of the directory and, once it is complete, sends Flush; the result of
  /// packing. Runs on the writer's thread.
  api::Result<void> build_tar();

 private:
  std::filesystem::path local_directory_;
  Sender sender_;
  bool abandoned_ = false;
};

la_ssize_t write_to_sink(::archive* handle, void* sink, const void* bytes, std::size_t length) {
  if (static_cast<UploadObjectBufferWritter*>(sink)->write(bytes, length))
    return static_cast<la_ssize_t>(length);
  lib().archive_set_error(handle, EPIPE, "broken pipe");
  return -1;
}

/// The tree below one directory written into a tar writer, in the layout of archive.hpp.
class TreePacker {
 public:
  TreePacker(::archive* writer, std::string root)
      : writer_(writer), root_(std::move(root)), entry_(lib().archive_entry_new()) {}

  api::Result<void> append_dir_all() { return append_directory(""); }

 private:
  std::string disk_path(const std::string& name) const { return name.empty() ? root_ : root_ + "/" + name; }

  /// The directory entry `name` (none for the root), then its contents, last listed first.
  api::Result<void> append_directory(const std::string& name, const struct ::stat* st = nullptr) {
    const std::string path = disk_path(name);
    auto names = list_directory(path);
    if (!names) return std::unexpected(io_error(fmt::format("{}: {}", path, names.error().message())));
    if (st) {
      if (auto written = write_header(name, AE_IFDIR, *st, 0); !written) return written;
    }
    for (auto child = names->rbegin(); child != names->rend(); ++child) {
      const std::string child_name = join_path(name, *child);
      const std::string child_path = disk_path(child_name);
      struct ::stat child_st {};
      if (::lstat(child_path.c_str(), &child_st) != 0) return std::unexpected(system_error(child_path));
      api::Result<void> appended;
      if (S_ISDIR(child_st.st_mode))
        appended = append_directory(child_name, &child_st);
      else if (S_ISLNK(child_st.st_mode))
        appended = append_link(child_name, child_path, child_st);
      else if (S_ISREG(child_st.st_mode))
        appended = append_file(child_name, child_path);
      else
        logger.warn("not a file, a directory or a link: left out of the archive", {{"path", child_path}});
      if (!appended) return appended;
    }
    return {};
  }

  api::Result<void> append_link(const std::string& name, const std::string& path, const struct ::stat& st) {
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n < 0) return std::unexpected(system_error(path));
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);  // the link changed since it was looked at
    }
    lib().archive_entry_clear(entry_.get());
    lib().archive_entry_copy_symlink(entry_.get(), target.c_str());
    return write_header(name, AE_IFLNK, st, 0, false);
  }

  api::Result<void> append_file(const std::string& name, const std::string& path) {
    // Not waited on should a FIFO have taken the file's place since the walk saw it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(system_error(path));
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
      ::close(*f);
      delete f;
    });
    struct ::stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(system_error(path));
    if (!S_ISREG(st.st_mode))
      return std::unexpected(io_error(fmt::format("{}: no longer a regular file", path)));
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (auto written = write_header(name, AE_IFREG, st, size); !written) return written;
    if (buffer_.empty()) buffer_.resize(kFileRead);
    // The header promised `size` bytes: a file that grows is cut there, one that shrinks would leave
    // a hole in the archive and fails it.
    for (std::uint64_t left = size; left > 0;) {
      const ssize_t n = ::read(fd, buffer_.data(), std::min<std::uint64_t>(left, buffer_.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(system_error(path));
      if (n == 0)
        return std::unexpected(io_error(fmt::format("{}: the file shrank while it was packed", path)));
      if (lib().archive_write_data(writer_, buffer_.data(), static_cast<std::size_t>(n)) < 0)
        return std::unexpected(archive_error(writer_));
      left -= static_cast<std::uint64_t>(n);
    }
    return {};
  }

  /// Writes the header of `name`; a directory may not be written by its owner when read-only,
  /// anything else likewise.
  api::Result<void> write_header(const std::string& name, unsigned type, const struct ::stat& st,
                                 std::uint64_t size, bool clear = true) {
    ::archive_entry* entry = entry_.get();
    if (clear) lib().archive_entry_clear(entry);
    const bool read_only = (st.st_mode & S_IWUSR) == 0;
    const mode_t mode = type == AE_IFDIR ? (read_only ? 0555 : 0755) : (read_only ? 0444 : 0644);
    lib().archive_entry_copy_pathname(entry, name.c_str());
    lib().archive_entry_set_filetype(entry, type);
    lib().archive_entry_set_perm(entry, mode);
    lib().archive_entry_set_uid(entry, 0);
    lib().archive_entry_set_gid(entry, 0);
    lib().archive_entry_set_mtime(entry, st.st_mtim.tv_sec, 0);
    lib().archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    if (lib().archive_write_header(writer_, entry) < ARCHIVE_WARN)
      return std::unexpected(archive_error(writer_));
    return {};
  }

  ::archive* writer_;
  std::string root_;
  Entry entry_;
  std::vector<char> buffer_;
};

api::Result<void> UploadObjectBufferWritter::build_tar() {
  logger.info("Starting blocking thread for compiling tar content...");
  if (!load_libarchive()) return std::unexpected(io_error(load_libarchive().error()));
  const ArchiveWriter writer(lib().archive_write_new());
  lib().archive_write_set_format_gnutar(writer.get());
  lib().archive_write_set_bytes_per_block(writer.get(), static_cast<int>(kWriteBlock));
  lib().archive_write_set_bytes_in_last_block(writer.get(), 1);  // no padding after the end blocks
  api::Result<void> appended;
  if (lib().archive_write_open(writer.get(), this, nullptr, write_to_sink, nullptr) != ARCHIVE_OK) {
    appended = std::unexpected(archive_error(writer.get()));
  } else {
    logger.info("Appending directories content into tar...",
                {{"local_directory", local_directory_.native()}});
    appended = TreePacker(writer.get(), local_directory_.native()).append_dir_all();
  }
  if (!appended)
    logger.error("Error on append_dir_all",
                 {{"local_directory", local_directory_.native()}, {"err", appended.error().text()}});
  logger.info("Locking thread for compiling tar content stopped !");
  if (!appended) {
    // An archive of part of the tree must not pass for the tree: no end blocks, no Flush. The
    // writer is still closed, its last bytes dropped, as only closing frees its output buffer.
    abandoned_ = true;
    lib().archive_write_close(writer.get());
    return appended;
  }
  if (lib().archive_write_close(writer.get()) != ARCHIVE_OK)
    return std::unexpected(archive_error(writer.get()));
  if (!flush()) {
    logger.error("received error when dropping LargeObjectBuffer", {{"error", "broken pipe"}});
    return std::unexpected(io_error("broken pipe"));
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Uploading

class BlocksReader final : public api::BodyReader {
 public:
  BlocksReader(std::span<const std::string> blocks, const event::Worker* worker)
      : blocks_(blocks), worker_(worker) {}

  api::Result<std::size_t> read(std::span<char> buffer) override {
    while (block_ < blocks_.size() && at_ == blocks_[block_].size()) {
      ++block_;
      at_ = 0;
    }
    if (block_ == blocks_.size() || buffer.empty()) return 0;
    const std::string& block = blocks_[block_];
    const std::size_t n = std::min(buffer.size(), block.size() - at_);
    std::memcpy(buffer.data(), block.data() + at_, n);
    at_ += n;
    if (worker_) worker_->send_event(event::DataEvent::Upload{n});
    return n;
  }

 private:
  std::span<const std::string> blocks_;
  const event::Worker* worker_;
  std::size_t block_ = 0;
  std::size_t at_ = 0;
};

/// The uploader: receives the archive's blocks and sends them to the store as they fill segments.
class UploadObjectBuffer {
 public:
  UploadObjectBuffer(api::DynamicDataApi api, std::string_view container, std::string_view object_name,
                     Receiver receiver, std::optional<event::Worker> worker)
      : api_(std::move(api)),
        container_(container),
        object_name_(object_name),
        receiver_(std::move(receiver)),
        worker_(std::move(worker)) {}

  /// Receives until the channel closes, uploading as the blocks come; the first failed request
  /// ends it. A channel that closes before Flush uploads nothing more.
  api::Result<void> handle_until_flush(std::uint64_t segment_size) {
    while (auto message = receiver_.recv()) {
      api::Result<void> handled;
      if (auto* append = std::get_if<ObjectBufferMessage::Append>(&message->kind))
        handled = append_bytes(std::move(append->bytes), segment_size);
      else
        handled = flush_bytes();
      if (!handled) return handled;
    }
    return {};
  }

  /// Stops receiving: the writer's next send fails.
  void close() { receiver_.close(); }

 private:
  const event::Worker* worker() const { return worker_ ? &*worker_ : nullptr; }

  api::Result<void> append_bytes(std::string block, std::uint64_t segment_size) {
    if (block.empty()) return {};
    buffered_ += block.size();
    buffer_.push_back(std::move(block));
    if (buffered_ < segment_size) return {};
    multipart_started_ = true;
    if (segment_responses_.empty()) {
      auto started = api_->upload(container_, object_name_, api::UploadRequest::StartMultipart{});
      if (!started) return std::unexpected(std::move(started.error()));
    }
    return upload_segment();
  }

  api::Result<void> flush_bytes() {
    logger.info("Received flush message !");
    if (multipart_started_) {
      if (auto uploaded = upload_segment(); !uploaded) return uploaded;
      return finalize_multipart();
    }
    return upload_regular();
  }

  api::Result<void> upload_regular() {
    logger.info("Uploading tar content...", {{"container", container_}, {"object_name", object_name_}});
    const std::vector<std::string> blocks = consume_buffer();
    const ObservableByteStream body(blocks, worker());
    auto uploaded = api_->upload(container_, object_name_, api::UploadRequest::Regular{body, std::nullopt});
    if (!uploaded) return std::unexpected(std::move(uploaded.error()));
    return {};
  }

  api::Result<void> upload_segment() {
    const std::vector<std::string> blocks = consume_buffer();
    if (blocks.empty()) return {};
    const ObservableByteStream body(blocks, worker());
    auto uploaded =
        api_->upload(container_, object_name_, api::UploadRequest::Segment{segment_responses_.size(), body});
    if (!uploaded) return std::unexpected(std::move(uploaded.error()));
    segment_responses_.push_back(std::move(*uploaded));
    return {};
  }

  api::Result<void> finalize_multipart() {
    logger.info("Uploading SLO manifest...", {{"container", container_}, {"object_name", object_name_}});
    auto finalized =
        api_->upload(container_, object_name_, api::UploadRequest::FinalizeMultipart{segment_responses_});
    if (!finalized) return std::unexpected(std::move(finalized.error()));
    return {};
  }

  /// The whole buffer, which is left empty.
  std::vector<std::string> consume_buffer() {
    buffered_ = 0;
    return std::exchange(buffer_, {});
  }

  api::DynamicDataApi api_;
  std::string container_;
  std::string object_name_;
  std::vector<api::UploadResponse> segment_responses_;
  Receiver receiver_;
  std::optional<event::Worker> worker_;
  // Received blocks are kept as they came, not joined: a segment is sent from them as they are.
  std::vector<std::string> buffer_;
  std::uint64_t buffered_ = 0;
  bool multipart_started_ = false;
};

// ---------------------------------------------------------------------------------------------
// Unpacking

/// The extractor's source of archive bytes: the chunks of the channel, read until Flush or until
/// the channel closes.
class DownloadObjectBuffer {
 public:
  DownloadObjectBuffer(Receiver receiver, std::filesystem::path local_directory,
                       partial_file::PartFile::Flush flush, bool keep_files)
      : receiver_(std::move(receiver)),
        local_directory_(std::move(local_directory)),
        flush_(flush),
        keep_files_(keep_files) {}

  const std::filesystem::path& local_directory() const { return local_directory_; }

  /// The next chunk, which stays valid until the next call; empty at the end of the bytes. Empty
  /// chunks are passed over: the tar reader takes a read of nothing for the end.
  std::string_view next() {
    while (!ended_) {
      auto message = receiver_.recv();
      auto* append = message ? std::get_if<ObjectBufferMessage::Append>(&message->kind) : nullptr;
      if (!append) {
        logger.info("End of byte stream !");
        ended_ = true;
        break;
      }
      if (append->bytes.empty()) continue;
      logger.info("Receiving bytes ...", {{"nb_bytes", append->bytes.size()}});
      current_ = std::move(append->bytes);
      return current_;
    }
    return {};
  }

  /// Reads to the end of the bytes, so that the downloader can send everything after the archive's
  /// end blocks (padding of other writers) and its Flush.
  void drain() {
    while (!ended_) {
      auto message = receiver_.recv();
      if (!message || std::holds_alternative<ObjectBufferMessage::Flush>(message->kind)) ended_ = true;
    }
  }

  /// Unpacks the archive; runs on the extractor's thread. The entries it left out.
  api::Result<Unpacked> extract_tar();

 private:
  Receiver receiver_;
  std::filesystem::path local_directory_;
  partial_file::PartFile::Flush flush_;
  bool keep_files_;
  std::string current_;
  bool ended_ = false;
};

la_ssize_t read_from_source(::archive*, void* source, const void** bytes) {
  const std::string_view chunk = static_cast<DownloadObjectBuffer*>(source)->next();
  *bytes = chunk.data();
  return static_cast<la_ssize_t>(chunk.size());
}

/// `name` made relative to the target: "." and empty components dropped ("" for the target
/// itself); none when it is absolute or climbs with "..".
std::optional<std::string> inside_name(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  std::string clean;
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    if (!clean.empty()) clean += '/';
    clean += part;
  }
  return clean;
}

/// The components of a relative name, "" and "." left out ("..": kept).
std::vector<std::string> components(std::string_view name) {
  std::vector<std::string> parts;
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (!part.empty() && part != ".") parts.emplace_back(part);
  }
  return parts;
}

/// Where a symbolic link leads: nowhere when it goes round more links than the system follows,
/// as round a loop.
enum class Lead { inside, outside, nowhere };

/// The links followed at most on the way to one place, the link itself counted, as the system does.
constexpr int kMaxLinks = 40;

using utils::platform::File;

/// A name below the root cut at its last "/": the folder's name below the root ("" for the root),
/// and the entry's name in it.
std::pair<std::string, std::string> split_last(const std::string& inside) {
  const std::size_t slash = inside.rfind('/');
  if (slash == std::string::npos) return {"", inside};
  return {inside.substr(0, slash), inside.substr(slash + 1)};
}

/// What becomes of what stands at a path where the archive needs something, judged by what it is
/// on disk, not by who made it: nothing, or a folder, is used as it is (a folder is never
/// replaced); anything else, a link whatever it leads to included, is the user's to keep when
/// files are kept, else it is replaced (a link never followed).
enum class Fate { use, replace, keep };

Fate fate_of(mode_t there, bool keep_files) {
  if (there == 0 || S_ISDIR(there)) return Fate::use;
  return keep_files ? Fate::keep : Fate::replace;
}

/// The permissions a folder made now gets: 0777 less the process's umask.
unsigned new_folder_mode() {
  return 0777 & ~partial_file::process_umask();
}

/// The folders below the root of an unpacking, each reached from the root's descriptor one name at
/// a time (partial_file::open_folder_in) and never through a link: every entry is made, placed or
/// removed in the folder so reached, whatever has become of the names on its way since.
class Folders {
 public:
  Folders(File root, bool keep_files) : root_(std::move(root)), keep_files_(keep_files) {}

  /// The folder `rel` below the root ("": the root), open, made with the folders on its way where
  /// missing when `make`. Where the archive needs a folder and something else stands, fate_of
  /// decides: replaced by a folder, or kept (then `kept` is set). A folder that is not the one the
  /// unpacking first found at its place (swapped since, for another folder or for a link) is
  /// refused, so that nothing is written through it. -1 with `why` set when it cannot be reached.
  File open(const std::string& rel, bool make, std::string& why, bool* kept = nullptr) {
    if (rel.empty() || (last_.fd() >= 0 && rel == last_rel_))
      return File(::fcntl(rel.empty() ? root_.fd() : last_.fd(), F_DUPFD_CLOEXEC, 0));
    File at(::fcntl(root_.fd(), F_DUPFD_CLOEXEC, 0));
    std::string path;
    for (const std::string& part : components(rel)) {
      path += (path.empty() ? "" : "/") + part;
      const auto known = seen_.find(path);
      bool made = make && known == seen_.end() && make_folder(at.fd(), part);
      struct ::stat found {};
      int fd = partial_file::open_folder_in(at.fd(), part.c_str(), make, false, found);
      const bool other = fd < 0 && found.st_mode != 0 && !S_ISDIR(found.st_mode);
      if (other && known != seen_.end()) {
        why = fmt::format("\"{}\" is not the folder the unpacking found there", path);
        return File(-1);
      }
      const Fate fate = other && make ? fate_of(found.st_mode, keep_files_) : Fate::use;
      if (fate == Fate::keep) {
        if (kept) *kept = true;
        why = fmt::format("\"{}\" is the user's", path);
        return File(-1);
      }
      if (fate == Fate::replace && (::unlinkat(at.fd(), part.c_str(), 0) == 0 || errno == ENOENT)) {
        made = make_folder(at.fd(), part);
        fd = partial_file::open_folder_in(at.fd(), part.c_str(), make, false, found);
      }
      File next(fd);
      struct ::stat reached {};
      if (next.fd() < 0 || ::fstat(next.fd(), &reached) != 0) {
        why = fmt::format("{}: {}", path, std::strerror(errno));
        return File(-1);
      }
      const std::pair id{reached.st_dev, reached.st_ino};
      if (known != seen_.end() && known->second.id != id) {
        why = fmt::format("\"{}\" is not the folder the unpacking found there", path);
        return File(-1);
      }
      seen_.emplace(path, Seen{id, made});
      at = std::move(next);
    }
    last_rel_ = rel;
    last_ = File(::fcntl(at.fd(), F_DUPFD_CLOEXEC, 0));
    return at;
  }

  /// Whether the folder `rel` below the root is one this unpacking made (never the root).
  bool made(const std::string& rel) const {
    const auto known = seen_.find(rel);
    return known != seen_.end() && known->second.made;
  }

  /// The folders this unpacking made, each after every folder below it.
  std::vector<std::string> made_deepest_first() const {
    std::vector<std::string> made;
    for (const auto& [rel, seen] : seen_)
      if (seen.made) made.push_back(rel);
    std::ranges::stable_sort(made, std::ranges::greater{},
                             [](const std::string& rel) { return std::ranges::count(rel, '/'); });
    return made;
  }

 private:
  struct Seen {
    std::pair<dev_t, ino_t> id;
    bool made;
  };

  /// Makes the folder `name` in the folder open as `at`; whether it was made. Its owner may write
  /// it and pass through it whatever the umask says, so that its entries can be made in it; its
  /// own permissions are given once they are.
  static bool make_folder(int at, const std::string& name) {
    if (::mkdirat(at, name.c_str(), 0777) != 0) return false;
    if ((new_folder_mode() & S_IRWXU) != S_IRWXU)
      ::fchmodat(at, name.c_str(), new_folder_mode() | S_IRWXU, AT_SYMLINK_NOFOLLOW);
    return true;
  }

  File root_;
  bool keep_files_;
  /// Each folder reached, by its name below the root: the one first found there, and whether this
  /// unpacking made it.
  std::map<std::string, Seen> seen_;
  // The folder reached last: the entries of a folder come together.
  std::string last_rel_;
  File last_{-1};
};

/// The archive's word on a folder the unpacking made: its entry's name, time and permissions.
struct FolderEntry {
  std::string name;
  std::optional<timespec> time;
  unsigned mode;
};

/// The tar reader's entries placed below one directory.
class TreeUnpacker {
 public:
  TreeUnpacker(::archive* reader, File root, partial_file::PartFile::Flush flush, bool keep_files)
      : reader_(reader), folders_(std::move(root), keep_files), flush_(flush), keep_files_(keep_files) {}

  Unpacked& unpacked() { return unpacked_; }

  api::Result<void> unpack() {
    auto unpacked = unpack_entries();
    // Also when the unpacking stopped early: the links written so far stay.
    recheck_links();
    // Also when it stopped early: what was placed has its folders as the archive gives them.
    finish_folders();
    return unpacked;
  }

 private:
  api::Result<void> unpack_entries() {
    for (;;) {
      ::archive_entry* entry = nullptr;
      const int read = lib().archive_read_next_header(reader_, &entry);
      if (read == ARCHIVE_EOF) break;
      // A damaged header is a retry for readers that look for the next good one: not here.
      if (read != ARCHIVE_OK && read != ARCHIVE_WARN) return std::unexpected(archive_error(reader_));
      if (auto unpacked = unpack_entry(entry); !unpacked) return unpacked;
    }
    return {};
  }

  api::Result<void> unpack_entry(::archive_entry* entry) {
    const std::string name = lib().archive_entry_pathname(entry) ? lib().archive_entry_pathname(entry) : "";
    const auto inside = inside_name(name);
    if (!inside) return refuse(name, "its name leads outside the target directory");
    const unsigned type = lib().archive_entry_filetype(entry);
    if (inside->empty() && type != AE_IFDIR) return refuse(name, "it has no name");
    std::optional<std::string> hardlink;
    if (const char* target = lib().archive_entry_hardlink(entry)) {
      hardlink = inside_name(target);
      if (!hardlink || hardlink->empty()) return refuse(name, "its link leads outside the target directory");
    } else if (type == AE_IFLNK) {
      const char* target = lib().archive_entry_symlink(entry);
      if (auto refused = refuse_link(name, *inside, target ? target : "")) return *refused;
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return refuse(name, "it is not a file, a directory or a link");
    }
    std::optional<timespec> time;
    if (lib().archive_entry_mtime_is_set(entry))
      time = timespec{lib().archive_entry_mtime(entry), lib().archive_entry_mtime_nsec(entry)};
    // Permission bits of the archive less the umask, never set-id or sticky bits.
    const unsigned mode = lib().archive_entry_perm(entry) & 0777 & ~partial_file::process_umask();

    const auto [above, base] = split_last(*inside);
    std::string why;
    bool kept = false;
    const File folder = inside->empty() ? File(-1) : folders_.open(above, true, why, &kept);
    if (!inside->empty() && folder.fd() < 0) return kept ? keep(name, *inside) : refuse(name, why);
    struct ::stat there {};
    const bool taken =
        !inside->empty() && ::fstatat(folder.fd(), base.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;

    if (type == AE_IFDIR && !hardlink) {
      const File made = folders_.open(*inside, true, why, &kept);
      if (made.fd() < 0) return kept ? keep(name, *inside) : refuse(name, why);
      // A folder this run made takes the archive's permissions and time once its entries are in,
      // the last entry of a folder named twice having the last word; one that was there (the
      // root always) keeps its own.
      if (folders_.made(*inside)) folder_entries_.insert_or_assign(*inside, FolderEntry{name, time, mode});
      return {};
    }
    // A second name of an entry kept out would be a second name of the user's thing that kept it
    // out, or lead through it: it is kept out too.
    if (hardlink && kept_.contains(*hardlink)) return keep(name, *inside);
    const Fate fate = taken ? fate_of(there.st_mode, keep_files_) : Fate::use;
    if (fate == Fate::keep) return keep(name, *inside);
    // A file is replaced by the rename that places the new one.
    if (fate == Fate::replace && type != AE_IFREG && ::unlinkat(folder.fd(), base.c_str(), 0) != 0 &&
        errno != ENOENT)
      return refuse(name, std::strerror(errno));
    if (hardlink) {
      const auto [target_above, target_base] = split_last(*hardlink);
      const File from = folders_.open(target_above, false, why);
      if (from.fd() < 0) return refuse(name, why);
      if (::linkat(from.fd(), target_base.c_str(), folder.fd(), base.c_str(), 0) != 0)
        return refuse(name, std::strerror(errno));
      // A hard link to a link is one more link, read from its own folder.
      links_.emplace_back(name, *inside);
      return {};
    }
    if (type == AE_IFLNK) {
      const char* target = lib().archive_entry_symlink(entry);
      if (::symlinkat(target, folder.fd(), base.c_str()) != 0) return refuse(name, std::strerror(errno));
      links_.emplace_back(name, *inside);
      const timespec times[2] = {time.value_or(timespec{0, UTIME_NOW}),
                                 time.value_or(timespec{0, UTIME_NOW})};
      ::utimensat(folder.fd(), base.c_str(), times, AT_SYMLINK_NOFOLLOW);
      return {};
    }
    return write_file(entry, name, folder.fd(), base, time, mode);
  }

  /// Writes the regular entry `name` as the file `base` of the folder open as `folder`: under a
  /// hidden name, renamed once whole, so that the file it replaces stays whole until then,
  /// whatever stops the unpacking. The holes a sparse entry declares are passed over, not written
  /// as zeros, so that they take no room on disk.
  api::Result<void> write_file(::archive_entry* entry, const std::string& name, int folder,
                               const std::string& base, std::optional<timespec> time, unsigned mode) {
    partial_file::PartFile part(folder, base, flush_);
    if (!part.opened()) return refuse(name, std::strerror(errno));
    la_int64_t end = 0;
    for (;;) {
      const void* block = nullptr;
      std::size_t length = 0;
      la_int64_t offset = 0;
      const int read = lib().archive_read_data_block(reader_, &block, &length, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read != ARCHIVE_OK && read != ARCHIVE_WARN) return std::unexpected(archive_error(reader_));
      if (length == 0) continue;
      if (offset != end && ::lseek(part.fd(), offset, SEEK_SET) < 0)
        return refuse(name, std::strerror(errno));
      if (const std::error_code failed = part.write({static_cast<const char*>(block), length}))
        return refuse(name, failed.message());
      end = offset + static_cast<la_int64_t>(length);
    }
    // A hole at the end is declared by the size alone.
    if (const la_int64_t size = lib().archive_entry_size(entry);
        end < size && ::ftruncate(part.fd(), size) != 0)
      return refuse(name, std::strerror(errno));
    const timespec times[2] = {time.value_or(timespec{0, UTIME_NOW}), time.value_or(timespec{0, UTIME_NOW})};
    if (time && ::futimens(part.fd(), times) != 0) return refuse(name, std::strerror(errno));
    if (const std::error_code failed = part.place(mode)) return refuse(name, failed.message());
    return {};
  }

  /// Gives each folder this run made its own permissions and time once everything below it is in
  /// place (unpacking into a folder changes its time, a folder closed to writing would receive
  /// nothing): the archive's where it has an entry for it, else a new folder's permissions. Each
  /// goes after the folders below it, which stay reachable through it until then.
  void finish_folders() {
    for (const std::string& rel : folders_.made_deepest_first()) {
      const auto entry = folder_entries_.find(rel);
      const FolderEntry* given = entry == folder_entries_.end() ? nullptr : &entry->second;
      std::string why;
      // Reached as every folder is: still the folder this run made, or left alone.
      const File path = folders_.open(rel, false, why);
      File folder(path.fd() < 0 ? -1 : ::openat(path.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (folder.fd() < 0 && why.empty()) why = std::strerror(errno);
      const timespec times[2] = {given && given->time ? *given->time : timespec{},
                                 given && given->time ? *given->time : timespec{}};
      if (folder.fd() >= 0 && (::fchmod(folder.fd(), given ? given->mode : new_folder_mode()) != 0 ||
                               (given && given->time && ::futimens(folder.fd(), times) != 0)))
        why = std::strerror(errno);
      if (given && !why.empty()) refuse(given->name, why);
    }
  }

  /// Refuses the link `name` (`inside` its inside_name) to `target` when, on the disk as it is
  /// now, it leads out of the root or round a loop; none when it may be written.
  std::optional<api::Result<void>> refuse_link(const std::string& name, const std::string& inside,
                                               std::string_view target) {
    switch (lead(inside, target)) {
      case Lead::inside:
        return std::nullopt;
      case Lead::outside:
        return refuse(name, "its link leads outside the target directory");
      case Lead::nowhere:
        // It leads nowhere today, but once a link of the loop is replaced by a folder (a user
        // tidying up, a later download) it leads where it is spelt, out of the root too.
        return refuse(name, "its link goes round a loop of links (too many levels of symbolic links)");
    }
    return std::nullopt;
  }

  /// Where the link `inside` to `target` leads, its target read from the link's folder and every
  /// link met on the way followed as the system would: a name counts by where it really is, not by
  /// how it is spelt (a link "a" to "." makes "a/.." the root's parent). Past a name that does not
  /// exist, the rest is read as spelt, as a path's real form is.
  Lead lead(const std::string& inside, std::string_view target) {
    if (target.empty()) return Lead::outside;
    std::vector<std::string> at = components(inside);
    at.pop_back();
    // Opening the link follows the link itself first.
    int links = 1;
    bool on_disk = true;
    return follow(at, target, links, on_disk);
  }

  /// Walks `target` from the folder `at` (components below the root), `at` left where it leads.
  /// Each name is looked at in the folder the unpacking reached above it, as its entries are made.
  Lead follow(std::vector<std::string>& at, std::string_view target, int& links, bool& on_disk) {
    if (target.starts_with('/')) return Lead::outside;
    for (std::string& part : components(target)) {
      if (part == "..") {
        if (at.empty()) return Lead::outside;
        at.pop_back();
        continue;
      }
      at.push_back(std::move(part));
      if (!on_disk) continue;
      std::string above;
      for (std::size_t i = 0; i + 1 < at.size(); ++i) above += (i == 0 ? "" : "/") + at[i];
      std::string why;
      const File folder = folders_.open(above, false, why);
      struct ::stat st {};
      if (folder.fd() < 0 || ::fstatat(folder.fd(), at.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        on_disk = false;
        continue;
      }
      if (!S_ISLNK(st.st_mode)) continue;
      if (++links > kMaxLinks) return Lead::nowhere;
      std::string next(PATH_MAX, '\0');
      const ssize_t n = ::readlinkat(folder.fd(), at.back().c_str(), next.data(), next.size());
      if (n <= 0) return Lead::outside;
      next.resize(static_cast<std::size_t>(n));
      at.pop_back();
      if (const Lead led = follow(at, next, links, on_disk); led != Lead::inside) return led;
    }
    return Lead::inside;
  }

  /// Removes the links written that, with the entries written after them, now lead out of the
  /// root (a later link "a" to "." turns an earlier "b" to "a/../x" outwards) or round a loop (a
  /// later "b" to "a/.." closes one with an earlier "a" to "b/x"), until none does. Each round
  /// judges every link on the same disk, so that all the links of one loop go together.
  void recheck_links() {
    for (bool removed = true; removed;) {
      std::vector<std::string> faulty;
      std::erase_if(links_, [&](const std::pair<std::string, std::string>& link) {
        const auto [above, base] = split_last(link.second);
        std::string why;
        const File folder = folders_.open(above, false, why);
        std::string target(PATH_MAX, '\0');
        const ssize_t n =
            folder.fd() < 0 ? -1 : ::readlinkat(folder.fd(), base.c_str(), target.data(), target.size());
        if (n < 0) return true;  // not a link, or replaced by a later entry
        target.resize(static_cast<std::size_t>(n));
        if (std::ranges::find(faulty, link.second) != faulty.end())
          return true;  // the same name written twice
        if (!refuse_link(link.first, link.second, target)) return false;
        faulty.push_back(link.second);
        return true;
      });
      for (const std::string& inside : faulty) {
        const auto [above, base] = split_last(inside);
        std::string why;
        if (const File folder = folders_.open(above, false, why); folder.fd() >= 0)
          ::unlinkat(folder.fd(), base.c_str(), 0);
      }
      removed = !faulty.empty();
    }
  }

  /// Leaves the entry out, its data passed over by the next header read, and notes why.
  api::Result<void> refuse(const std::string& name, std::string_view why) {
    unpacked_.refused.push_back(io_error(fmt::format("refusing to unpack \"{}\": {}", name, why)));
    return {};
  }
  /// Leaves the entry out (`inside` its inside_name) for the user's thing at its path or on its
  /// way, and notes it.
  api::Result<void> keep(const std::string& name, const std::string& inside) {
    unpacked_.kept.push_back(name);
    kept_.insert(inside);
    return {};
  }

  ::archive* reader_;
  Folders folders_;
  partial_file::PartFile::Flush flush_;
  bool keep_files_;
  Unpacked unpacked_;
  /// The inside_names of the entries kept out.
  std::set<std::string> kept_;
  /// The archive's entries of the folders this run made, by their names below the root.
  std::map<std::string, FolderEntry> folder_entries_;
  /// The links written (and hard links, which may be links too): each entry's name and its
  /// inside_name.
  std::vector<std::pair<std::string, std::string>> links_;
};

api::Result<Unpacked> DownloadObjectBuffer::extract_tar() {
  logger.info("Starting blocking thread for unpacking tar content...");
  if (!load_libarchive()) return std::unexpected(io_error(load_libarchive().error()));
  const ArchiveReader reader(lib().archive_read_new());
  lib().archive_read_support_format_tar(reader.get());
  // Opening reads the first chunk: the directory is made only once there is an archive to unpack.
  if (lib().archive_read_open(reader.get(), this, nullptr, read_from_source, nullptr) != ARCHIVE_OK)
    return std::unexpected(archive_error(reader.get()));
  logger.info("Unpacking directories content from tar...", {{"local_directory", local_directory_.native()}});
  std::error_code failure;
  std::filesystem::create_directories(local_directory_, failure);
  // Every entry is placed, and every link judged, from this one descriptor of the directory,
  // opened once.
  File root(failure ? -1 : ::open(local_directory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!failure && root.fd() < 0) failure = std::error_code(errno, std::system_category());
  if (failure)
    return std::unexpected(io_error(fmt::format("{}: {}", local_directory_.native(), failure.message())));
  TreeUnpacker unpacker(reader.get(), std::move(root), flush_, keep_files_);
  auto unpacked = unpacker.unpack();
  logger.info("Blocking thread for unpacking tar content stopped !");
  if (!unpacked) return std::unexpected(std::move(unpacked.error()));
  drain();
  return std::move(unpacker.unpacked());
}

/// The downloader: pulls the object's chunks from the store into the channel.
class DownloadObjectReader {
 public:
  DownloadObjectReader(api::DynamicDataApi api, std::string_view container, std::string_view object_name,
                       Sender sender, std::optional<event::Worker> worker)
      : api_(std::move(api)),
        container_(container),
        object_name_(object_name),
        sender_(std::move(sender)),
        worker_(std::move(worker)) {}

  /// Checks that the object exists, then downloads it into the channel.
  api::Result<void> download_read() {
    auto found = api_->get_object(container_, object_name_);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(Error::ObjectNotFound{});
    return download_append();
  }

  /// Whether a send failed because the extractor had gone.
  bool channel_closed() const { return channel_closed_; }
  /// Lets go of the channel: the extractor sees the end of the bytes.
  void close() { sender_ = Sender(); }

 private:
  api::Result<void> download_append() {
    logger.info("Downloading object...", {{"container", container_}, {"object_name", object_name_}});
    auto response = api_->download(container_, object_name_);
    if (!response) return std::unexpected(std::move(response.error()));
    if (!response->bytes_stream) return std::unexpected(io_error("Bytes stream is not set"));
    auto& stream = *response->bytes_stream;
    while (auto item = stream.recv()) {
      // A failed item is the stream's last one.
      if (!*item) return std::unexpected(std::move(item->error()));
      std::string& chunk = **item;
      if (chunk.empty()) continue;
      if (worker_) worker_->send_event(event::DataEvent::Download{chunk.size()});
      if (!sender_.send({ObjectBufferMessage::Append{std::move(chunk)}})) return closed();
    }
    if (!sender_.send({ObjectBufferMessage::Flush{}})) return closed();
    return {};
  }

  api::Result<void> closed() {
    channel_closed_ = true;
    return std::unexpected(io_error("channel closed"));
  }

  api::DynamicDataApi api_;
  std::string container_;
  std::string object_name_;
  Sender sender_;
  std::optional<event::Worker> worker_;
  bool channel_closed_ = false;
};

}  // namespace

ObservableByteStream::ObservableByteStream(std::span<const std::string> blocks, const event::Worker* worker)
    : blocks_(blocks), worker_(worker) {
  for (const std::string& block : blocks_) length_ += block.size();
}

api::Result<std::unique_ptr<api::BodyReader>> ObservableByteStream::get_new_request_body() const {
  return std::make_unique<BlocksReader>(blocks_, worker_);
}

api::Result<void> upload_tar(const api::DynamicDataApi& api, std::string_view container,
                             std::string_view object_name, const std::filesystem::path& local_directory,
                             std::optional<event::Worker> worker) {
  auto [sender, receiver] = task::channel<ObjectBufferMessage>(kArchiveChannelCapacity);
  UploadObjectBuffer uploader(api, container, object_name, std::move(receiver), worker);
  auto writer = spawn_maybe_logged(
      worker, [sink = UploadObjectBufferWritter(local_directory, std::move(sender))]() mutable {
        return sink.build_tar();
      });
  const std::uint64_t estimate = estimate_tree_size(local_directory.native());
  const std::uint64_t segment_size =
      api->large_object_config().compute_large_object_segment_config(estimate).object_segment_size;
  if (auto received = uploader.handle_until_flush(segment_size); !received) {
    // The writer's next send fails, so it ends by itself; its handle waits for that.
    uploader.close();
    return received;
  }
  return join(writer);
}

api::Result<Unpacked> download_tar(const api::DynamicDataApi& api, std::string_view container,
                                   std::string_view object_name, const std::filesystem::path& local_directory,
                                   std::optional<event::Worker> worker, partial_file::PartFile::Flush flush,
                                   bool keep_files) {
  auto [sender, receiver] = task::channel<ObjectBufferMessage>(kArchiveChannelCapacity);
  auto extractor = spawn_maybe_logged(
      worker, [source = DownloadObjectBuffer(std::move(receiver), local_directory, flush,
                                             keep_files)]() mutable { return source.extract_tar(); });
  DownloadObjectReader reader(api, container, object_name, std::move(sender), worker);
  auto downloaded = reader.download_read();
  reader.close();
  // The extractor reads to the end of the bytes once the archive is unpacked, so a closed channel
  // means it failed: its reason is the one to give.
  if (!downloaded && !reader.channel_closed()) return std::unexpected(std::move(downloaded.error()));
  auto extracted = join(extractor);
  if (extracted && !downloaded) return std::unexpected(std::move(downloaded.error()));
  return extracted;
}

}  // namespace zembu_common::data::archive
