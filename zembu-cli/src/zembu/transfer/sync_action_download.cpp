// What a worker does with a download-side action.
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <zembu/transfer/sync_action.hpp>
#include <zembu_common/data/archive.hpp>
#include <zembu_common/data/partial_file.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/error_kind.hpp>

namespace zembu::transfer::sync_action {
namespace {

namespace fs = std::filesystem;
namespace partial_file = zembu_common::data::partial_file;
using Result = std::expected<void, Error>;
using DataError = zembu_common::data::error::Error;

constexpr zembu_common::log::Logger logger("zembu::command::data::sync_action");

Result io_failure(int code = errno) {
  return std::unexpected(Error(std::error_code(code, std::system_category())));
}

/// A file being written beside its target, removed unless it is put in the target's place (also
/// when an ending signal stops the program).
class PartFile {
 public:
  explicit PartFile(const std::string& target) : target_(target) {
    fd_ = registration_.create(target);
    created_ = fd_ >= 0;
  }
  ~PartFile() {
    if (created_ && !placed_) ::unlink(registration_.path().c_str());
    if (fd_ >= 0) ::close(fd_);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  bool opened() const { return fd_ >= 0; }
  /// Writes all of `bytes`.
  Result write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return io_failure();
      if (n == 0) return io_failure(EIO);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  /// Gives the file the permissions of the file it replaces (a new file's when there is none, or
  /// when the name is a link: never those of what a link leads to, nor set-id bits) and puts it in
  /// the target's place, then removes the partial files of the target that other writers left.
  Result place() {
    struct ::stat existing {};
    const mode_t mode = ::lstat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                            ? existing.st_mode & 0777
                            : partial_file::new_file_mode();
    if (::fchmod(fd_, mode) != 0) return io_failure();
    // The lock on the partial file is kept until it has its final name.
    if (::rename(registration_.path().c_str(), target_.c_str()) != 0) return io_failure();
    placed_ = true;
    if (::close(std::exchange(fd_, -1)) != 0) return io_failure();
    partial_file::remove_stale(target_);
    return {};
  }

 private:
  std::string target_;
  partial_file::Registration registration_;
  int fd_ = -1;
  bool created_ = false;
  bool placed_ = false;
};

Result download_object(const MaybeLocalFile& local, const DynamicObject& object, const Worker& worker,
                       const DynamicDataApi& api, std::string_view container) {
  const std::string& name = object.name();
  if (!api->is_managing_files() && name.ends_with('/') && object.size() == 0) {
    std::error_code code;
    fs::create_directories(local.path, code);
    if (code) return std::unexpected(Error(code));
    worker.send_event(DataEvent::Done{});
    return {};
  }

  worker.send_event(DataEvent::Download{0});
  auto response = api->download(container, name);
  if (!response) {
    if (!std::holds_alternative<DataError::ObjectNotFound>(response.error().kind))
      return std::unexpected(Error(std::move(response.error())));
    logger.warn(fmt::format("Skipping {}: Err({})", zembu_common::utils::error_kind::debug_of(name),
                            response.error().debug()));
    worker.send_event(DataEvent::Skip{});
    return {};
  }

  if (api->is_managing_files()) {
    if (!response->nb_bytes_stream)
      return std::unexpected(Error::custom("nb bytes stream is not set, unable to compute nb bytes"));
    while (auto count = response->nb_bytes_stream->recv()) {
      if (!*count) return std::unexpected(Error::custom(count->error().text()));
      worker.send_event(DataEvent::Download{**count});
    }
    worker.send_event(DataEvent::Done{});
    return {};
  }

  if (!response->bytes_stream)
    return std::unexpected(Error::custom("bytes stream is not set, unable to compute nb bytes"));
  if (const fs::path parent = fs::path(local.path).parent_path(); !parent.empty()) {
    std::error_code code;
    fs::create_directories(parent, code);
    if (code) return std::unexpected(Error(code));
  }
  PartFile part(local.path);
  if (!part.opened()) return io_failure();
  // A body that is not the listed object's (cut, or another host's) never takes the file's name.
  auto bytes = zembu_common::data::dynamic_object::checked_download(std::move(*response->bytes_stream),
                                                                    object, response->served);
  while (auto chunk = bytes.recv()) {
    if (!*chunk) return std::unexpected(Error::custom(chunk->error().text()));
    worker.send_event(DataEvent::Download{(*chunk)->size()});
    if (auto written = part.write(**chunk); !written) return written;
  }
  if (auto placed = part.place(); !placed) return placed;
  worker.send_event(DataEvent::Done{});
  return {};
}

/// Moves the file into the flat trash folder under its own name, or, when that is taken, under
/// the first free of name.1, name.2, …: nothing in the trash is ever replaced.
Result move_to_trash(const std::string& path, const std::string& trash) {
  std::error_code code;
  fs::create_directories(trash, code);
  if (code) return std::unexpected(Error(code));
  const std::string base = (fs::path(trash) / fs::path(path).filename()).native();
  for (unsigned n = 0;; ++n) {
    const std::string target = n == 0 ? base : fmt::format("{}.{}", base, n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system that cannot rename without replacing: a new link fails on a taken name too.
      if (::link(path.c_str(), target.c_str()) == 0)
        return ::unlink(path.c_str()) == 0 ? Result() : io_failure();
    }
    if (errno != EEXIST) return io_failure();
  }
}

}  // namespace

std::expected<void, Error> DownloadAction::exec(const Worker& worker, const DynamicDataApi& api,
                                                std::string_view container) const {
  worker.send_event(ready_event());
  if (std::holds_alternative<SkipDownload>(kind)) return detail::reported(worker, DataEvent::Skip{}, {});
  if (const auto* a = std::get_if<Download>(&kind))
    return download_object(a->local, a->object, worker, api, container);
  if (const auto* a = std::get_if<DownloadArchive>(&kind)) {
    auto found = api->get_object(container, a->archive);
    if (!found) return std::unexpected(Error(std::move(found.error())));
    // A restore that brings nothing back must not look like one that worked.
    if (!*found) return std::unexpected(Error(DataError::ObjectNotFound{}));
    auto unpacked =
        zembu_common::data::archive::download_tar(api, container, a->archive, a->local.path, worker);
    if (!unpacked) return std::unexpected(Error(std::move(unpacked.error())));
    // Each entry left out is a failed item of its own; the rest of the archive is in place.
    for (DataError& refused : *unpacked)
      worker.send_event(DataEvent::Error{Error(std::move(refused)).debug()});
    return detail::reported(worker, DataEvent::Done{}, {});
  }
  if (const auto* a = std::get_if<DeleteLocal>(&kind))
    return detail::reported(worker, DataEvent::Deleted{},
                            ::unlink(a->local.path.c_str()) == 0 ? Result() : io_failure());
  const auto& a = std::get<MoveLocalToTrash>(kind);
  return detail::reported(worker, DataEvent::Deleted{}, move_to_trash(a.local.path, a.trash));
}

}  // namespace zembu::transfer::sync_action
