// What a worker does with a download-side action.
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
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
using zembu_common::utils::error_kind::debug_of;

constexpr zembu_common::log::Logger logger("zembu::command::data::sync_action");

Result io_failure(int code = errno) {
  return std::unexpected(Error(std::error_code(code, std::system_category())));
}

using zembu_common::utils::platform::File;

/// Whether the folder open as `fd` is the folder `top` or lies below it, as the file system holds
/// them (going up by ".."), whatever names lead to it. One whose place cannot be told counts as
/// inside: nothing is written through a link that cannot be judged.
bool lies_in(int fd, const struct ::stat& top) {
  File at(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (;;) {
    struct ::stat here {
    }, above{};
    if (at.fd() < 0 || ::fstat(at.fd(), &here) != 0) return true;
    if (here.st_dev == top.st_dev && here.st_ino == top.st_ino) return true;
    File up(::openat(at.fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (up.fd() < 0 || ::fstat(up.fd(), &above) != 0) return true;
    if (above.st_dev == here.st_dev && above.st_ino == here.st_ino) return false;  // the root
    at = std::move(up);
  }
}

/// The failure of reaching the folder `folder` for the object `name`: what stands in the way named,
/// when something does (another run, or a file this run deletes only later, may have put it there
/// after the decision), else the system's error.
Error way_failure(const std::optional<Blocked>& blocked, std::string_view name, int code) {
  if (blocked) return in_the_way(*blocked, name);
  return Error(std::error_code(code, std::system_category()));
}

/// The folder of the file `path` below the output folder `output`, made where missing and open.
std::expected<File, Error> folder_of(const std::string& output, const std::string& path,
                                     std::string_view name, listing::ListingReport* seen) {
  std::optional<Blocked> blocked;
  File folder = open_way(output, fs::path(path).parent_path().native(), true, blocked, seen);
  if (folder.fd() < 0) return std::unexpected(way_failure(blocked, name, errno));
  return folder;
}

Result download_object(const MaybeLocalFile& local, const DynamicObject& object, const std::string& output,
                       const Worker& worker, const DynamicDataApi& api, std::string_view container,
                       listing::ListingReport* seen) {
  const std::string& name = object.name();
  if (!api->is_managing_files() && is_folder_marker(object)) {
    std::optional<Blocked> blocked;
    const File folder = open_way(output, local.path, true, blocked, seen);
    if (folder.fd() < 0) return std::unexpected(way_failure(blocked, name, errno));
    worker.send_event(DataEvent::Done{});
    return {};
  }

  // Nothing is fetched for a file that cannot take its place (a store that keeps its own working
  // copy places its files itself).
  if (const Standing there = Standing::at(local.path);
      !api->is_managing_files() && there.kind == Standing::Kind::Folder)
    return std::unexpected(in_the_way(local.path, there, name, false));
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
  auto folder = folder_of(output, local.path, name, seen);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // Made, placed or removed in the folder judged above, whatever has become of the names on the way
  // since: a folder swapped for a link never leads the file, or the clean-up, elsewhere.
  partial_file::PartFile part(folder->fd(), fs::path(local.path).filename().native());
  if (!part.opened()) return io_failure();
  // A body that is not the listed object's (cut, or another host's) never takes the file's name.
  auto bytes = zembu_common::data::dynamic_object::checked_download(std::move(*response->bytes_stream),
                                                                    object, response->served);
  while (auto chunk = bytes.recv()) {
    if (!*chunk) return std::unexpected(Error::custom(chunk->error().text()));
    worker.send_event(DataEvent::Download{(*chunk)->size()});
    if (const std::error_code failed = part.write(**chunk)) return std::unexpected(Error(failed));
  }
  if (const std::error_code failed = part.place()) {
    // A folder made at the path since the decision (by a folder marker of the same name, say).
    if (failed == std::errc::is_a_directory)
      return std::unexpected(in_the_way(local.path, Standing::at(local.path), name, false));
    return std::unexpected(Error(failed));
  }
  worker.send_event(DataEvent::Done{});
  return {};
}

/// The folder of the file `path` that a deletion below the output folder `output` removes, open:
/// the one the run found there (see open_way); nothing when it has gone, with the file. The failure
/// names what stands in its way.
std::expected<std::optional<File>, Error> folder_of_deleted(const std::string& output,
                                                            const std::string& path,
                                                            listing::ListingReport* seen) {
  const std::string parent = fs::path(path).parent_path().native();
  std::optional<Blocked> blocked;
  File folder = output.empty()
                    ? File(::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
                    : open_way(output, parent, false, blocked, seen);
  if (folder.fd() >= 0) return std::optional<File>(std::move(folder));
  if (!blocked && (errno == ENOENT || errno == ENOTDIR)) return std::nullopt;
  if (!blocked) return std::unexpected(Error(std::error_code(errno, std::system_category())));
  const char* what = blocked->changed ? "is not the folder the run found there" : "stands in its way";
  return std::unexpected(
      Error::custom(fmt::format("{} was not deleted: {} {} ({} now), so nothing is changed through it",
                                debug_of(path), debug_of(blocked->path), what, blocked->standing.text())));
}

/// Deletes the file `path` below the output folder `output` in the folder the run found it in; one
/// that has gone already counts as deleted.
Result delete_file(const std::string& output, const std::string& path, listing::ListingReport* seen) {
  auto folder = folder_of_deleted(output, path, seen);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!*folder) return {};
  const std::string name = fs::path(path).filename().native();
  if (::unlinkat((*folder)->fd(), name.c_str(), 0) == 0 || errno == ENOENT) return {};
  return io_failure();
}

/// Moves the file `path` below the output folder `output`, from the folder the run found it in,
/// into the flat trash folder open as `bin`, under its own name, or, when that is taken, under the
/// first free of name.1, name.2, …: nothing in the trash is ever replaced. A file that has gone
/// already counts as moved.
Result move_to_trash(const std::string& output, const std::string& path, int bin,
                     listing::ListingReport* seen) {
  auto folder = folder_of_deleted(output, path, seen);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!*folder) return {};
  const int from = (*folder)->fd();
  const std::string name = fs::path(path).filename().native();
  for (unsigned n = 0;; ++n) {
    const std::string target = n == 0 ? name : fmt::format("{}.{}", name, n);
    if (::renameat2(from, name.c_str(), bin, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system that cannot rename without replacing: a new link fails on a taken name too.
      if (::linkat(from, name.c_str(), bin, target.c_str(), 0) == 0) {
        if (::unlinkat(from, name.c_str(), 0) == 0 || errno == ENOENT) return {};
        return io_failure();
      }
    }
    const int failed = errno;
    if (failed == ENOENT) {
      // The file has gone (another run took it), or the trash has.
      struct ::stat status {};
      if (::fstatat(from, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return {};
    }
    if (failed != EEXIST) return io_failure(failed);
  }
}

/// The names of the entries kept, as a note lists them: the first few, and how many more.
std::string kept_names(std::vector<std::string> names) {
  constexpr std::size_t kShown = 10;
  std::ranges::sort(names);
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kShown; ++i)
    text += (i == 0 ? "" : ", ") + debug_of(names[i]);
  if (names.size() > kShown) text += fmt::format(" and {} more", names.size() - kShown);
  return text;
}

}  // namespace

std::expected<int, Error> Bin::folder(listing::ListingReport* seen) const {
  std::call_once(once_, [&] {
    std::error_code code;
    fs::create_directories(path_, code);
    if (code) {
      failure_ = Error(code);
      return;
    }
    // Opened once, by the path the user gave (a link of theirs to another folder is followed), and
    // from then on only through this descriptor: the folder judged before the run, when it was there.
    folder_ = File(::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct ::stat status {};
    if (folder_.fd() < 0 || ::fstat(folder_.fd(), &status) != 0) {
      failure_ = Error(std::error_code(errno, std::system_category()));
    } else if (seen && !seen->saw_folder(path_, {status.st_dev, status.st_ino})) {
      failure_ = Error::custom(fmt::format("the trash {} is not the folder the run found there ({} now)",
                                           debug_of(path_), Standing::at(path_).text()));
    }
  });
  if (failure_) return std::unexpected(*failure_);
  return folder_.fd();
}

File open_way(const std::string& output, const std::string& folder, bool make,
              std::optional<Blocked>& blocked, listing::ListingReport* seen) {
  blocked.reset();
  const char* top_path = !output.empty() ? output.c_str() : folder.starts_with('/') ? "/" : ".";
  File at(::open(top_path, O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct ::stat top {};
  if (at.fd() < 0 || ::fstat(at.fd(), &top) != 0) return File(-1);
  // Each folder reached is the one the run first found at its path, or stands in the way.
  const auto known = [&](const std::string& path, const struct ::stat& status) {
    if (!seen || seen->saw_folder(path, {status.st_dev, status.st_ino})) return true;
    blocked = Blocked{path, Standing::at(path), true};
    errno = ESTALE;
    return false;
  };
  if (!output.empty() && !known(output, top)) return File(-1);
  std::string path = output;        // the way so far, as the user names it
  std::optional<std::string> link;  // the last link followed on the way
  const std::string_view rest = std::string_view(folder).substr(std::min(output.size(), folder.size()));
  for (std::size_t start = 0; start < rest.size();) {
    const std::size_t end = std::min(rest.find('/', start), rest.size());
    const std::string part(rest.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    path += (path.empty() || path.ends_with('/') ? "" : "/") + part;
    struct ::stat status {};
    File next(partial_file::open_folder_in(at.fd(), part.c_str(), make, true, status));
    if (next.fd() < 0) {
      // A link to nothing or to no folder, a file, or what took the folder's place meanwhile.
      if (status.st_mode != 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP))
        blocked = Blocked{path, Standing::at(path)};
      return File(-1);
    }
    if (S_ISLNK(status.st_mode)) link = path;
    // Past a link the way may have come back into the output folder: a place the run knows by
    // other names.
    if (link && lies_in(next.fd(), top)) {
      blocked = Blocked{*link, Standing{Standing::Kind::Link}};
      return File(-1);
    }
    if (struct ::stat reached{}; ::fstat(next.fd(), &reached) != 0 || !known(path, reached)) return File(-1);
    at = std::move(next);
  }
  return at;
}

Standing Standing::at(const std::string& path) {
  struct ::stat status {};
  if (::lstat(path.c_str(), &status) != 0)
    // A file on the way in place of a folder leaves no room for anything at the path either.
    return {errno == ENOENT || errno == ENOTDIR ? Kind::Nothing : Kind::Unknown};
  if (S_ISREG(status.st_mode)) return {Kind::File};
  if (S_ISDIR(status.st_mode)) return {Kind::Folder};
  if (S_ISLNK(status.st_mode)) return {Kind::Link};
  if (S_ISFIFO(status.st_mode)) return {Kind::Fifo};
  return {Kind::Other};
}

std::string_view Standing::text() const {
  switch (kind) {
    case Kind::Nothing:
      return "nothing";
    case Kind::File:
      return "a file";
    case Kind::Folder:
      return "a folder";
    case Kind::Link:
      return "a link";
    case Kind::Fifo:
      return "a FIFO";
    case Kind::Other:
      return "neither a file nor a folder";
    case Kind::Unknown:
      break;
  }
  return "something that cannot be looked at";
}

Error in_the_way(const Blocked& blocked, std::string_view name) {
  if (!blocked.changed) return in_the_way(blocked.path, blocked.standing, name, true);
  using zembu_common::utils::error_kind::debug_of;
  const bool marker = name.ends_with('/');
  return Error::custom(fmt::format(
      "{} is not the folder the run found there ({} now), where the {} {} needs its folder: nothing is "
      "written through it; run again once it has settled",
      debug_of(blocked.path), blocked.standing.text(), marker ? "folder marker" : "object", debug_of(name)));
}

Error in_the_way(std::string_view path, Standing standing, std::string_view name, bool needs_folder) {
  using zembu_common::utils::error_kind::debug_of;
  const bool marker = name.ends_with('/');
  return Error::custom(fmt::format("{} is {}, where the {} {} needs {}: move it away to download the {}",
                                   debug_of(path), standing.text(), marker ? "folder marker" : "object",
                                   debug_of(name), needs_folder ? "a folder" : "a file",
                                   marker ? "marker" : "object"));
}

bool is_folder_marker(const DynamicObject& object) {
  return object.name().ends_with('/') && object.size() == 0;
}

bool is_unplaceable(const DynamicObject& object) {
  return object.name().ends_with('/') && !is_folder_marker(object);
}

std::expected<void, Error> DownloadAction::exec(const Worker& worker, const DynamicDataApi& api,
                                                std::string_view container, const Place& place) const {
  listing::ListingReport* seen = place.seen.get();
  worker.send_event(ready_event());
  if (std::holds_alternative<SkipDownload>(kind)) return detail::reported(worker, DataEvent::Skip{}, {});
  if (const auto* a = std::get_if<Download>(&kind))
    return download_object(a->local, a->object, a->output, worker, api, container, seen);
  if (const auto* a = std::get_if<DownloadArchive>(&kind)) {
    auto found = api->get_object(container, a->archive);
    if (!found) return std::unexpected(Error(std::move(found.error())));
    // A restore that brings nothing back must not look like one that worked.
    if (!*found) return std::unexpected(Error(DataError::ObjectNotFound{}));
    auto unpacked =
        zembu_common::data::archive::download_tar(api, container, a->archive, a->local.path, worker,
                                                  partial_file::flush_through_copy, place.keep_files);
    if (!unpacked) return std::unexpected(Error(std::move(unpacked.error())));
    // Each entry left out is a failed item of its own; the rest of the archive is in place.
    for (DataError& refused : unpacked->refused)
      worker.send_event(DataEvent::Error{Error(std::move(refused)).debug()});
    if (const std::size_t kept = unpacked->kept.size(); kept > 0 && place.note)
      place.note(
          fmt::format("--no-overwrite kept {} file(s) of yours that entries of {} would have replaced: {}",
                      kept, debug_of(a->archive), kept_names(std::move(unpacked->kept))));
    return detail::reported(worker, DataEvent::Done{}, {});
  }
  if (const auto* a = std::get_if<DeleteLocal>(&kind))
    return detail::reported(worker, DataEvent::Deleted{}, delete_file(place.output, a->local.path, seen));
  const auto& a = std::get<MoveLocalToTrash>(kind);
  // A move made outside a run opens its trash for itself.
  const Bin own(a.trash);
  auto bin = (place.bin ? *place.bin : own).folder(seen);
  if (!bin) return std::unexpected(std::move(bin.error()));
  return detail::reported(worker, DataEvent::Deleted{},
                          move_to_trash(place.output, a.local.path, *bin, seen));
}

}  // namespace zembu::transfer::sync_action
