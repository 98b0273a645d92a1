#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>
#include <zembu/opts/volume.hpp>
#include <zembu/transfer/sync_action.hpp>
#include <zembu/transfer/sync_task.hpp>
#include <zembu/transfer/trash_container.hpp>
#include <zembu_common/utils/error_kind.hpp>
#include <zembu_common/utils/platform.hpp>

namespace zembu::transfer::sync_task {
namespace {

namespace fs = std::filesystem;
using zembu_common::utils::error_kind::debug_of;
using zembu_common::utils::platform::File;

/// The folder at `text`, absolute, with every link on the way and at its end resolved, a dangling
/// one too: where a folder made at `text` would be.
std::expected<fs::path, std::error_code> resolved(const std::string& text) {
  constexpr int kMostLinks = 40;  // as the system follows them
  std::error_code code;
  const fs::path start = fs::absolute(text, code);
  if (code) return std::unexpected(code);
  // The parts still to walk, the next last.
  const fs::path below_root = start.relative_path();
  std::vector<fs::path> rest(below_root.begin(), below_root.end());
  std::ranges::reverse(rest);
  fs::path path = start.root_path();
  for (int links = 0; !rest.empty();) {
    const fs::path part = std::move(rest.back());
    rest.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      path = path.parent_path();
      continue;
    }
    const fs::path next = path / part;
    std::error_code absent;
    if (!fs::is_symlink(fs::symlink_status(next, absent))) {
      path = next;
      continue;
    }
    if (++links > kMostLinks)
      return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    const fs::path target = fs::read_symlink(next, code);
    if (code) return std::unexpected(code);
    if (target.is_absolute()) path = target.root_path();
    const fs::path parts = target.relative_path();
    for (auto it = parts.end(); it != parts.begin();) rest.push_back(*--it);
  }
  return path;
}

Error taken_again(std::string_view trash, std::string_view place) {
  return Error::custom(fmt::format(
      "the trash {} lies inside {}, which --delete keeps in step with the other side: what it takes would "
      "be taken again on the next run. Give --trash a place outside it",
      debug_of(trash), debug_of(place)));
}

/// The first link on the way to the folder `text`, or at its end, that leads to nothing: no folder
/// can be made through it, so every move into the trash would fail.
std::optional<std::string> dangling_link(const std::string& text) {
  fs::path path;
  for (const fs::path& part : fs::path(text)) {
    path /= part;
    std::error_code code;
    if (fs::is_symlink(fs::symlink_status(path, code)) && !fs::exists(fs::status(path, code)))
      return path.string();
  }
  return std::nullopt;
}

/// The folder path text `text` names, without its final "/".
std::string bin_path(const std::string& text) {
  std::string path = text;
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

/// The folder at a path, or the nearest folder above it where nothing is there yet: the one it
/// would be made in. Links on the way and at its end are followed.
struct Nearest {
  File folder;
  std::string path;  // as it was opened
  bool itself;       // whether it is the folder at the path asked for
};
/// What keeps a path from being a folder: `path` is no folder (ENOTDIR), or could not be looked at.
struct Obstacle {
  std::string path;
  int code;
};

std::expected<Nearest, Obstacle> nearest_folder(const std::string& text) {
  std::string path = bin_path(text);
  for (bool itself = true;; itself = false) {
    File folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd() >= 0) return Nearest{std::move(folder), std::move(path), itself};
    const int failed = errno;
    if (failed != ENOENT && failed != ENOTDIR) return std::unexpected(Obstacle{std::move(path), failed});
    // Something there that is no folder; else nothing (or a file further up, met on the way up).
    struct ::stat status {};
    if (::stat(path.c_str(), &status) == 0) return std::unexpected(Obstacle{std::move(path), ENOTDIR});
    std::string parent = fs::path(path).parent_path().native();
    if (parent.empty()) parent = ".";
    if (parent == path) return std::unexpected(Obstacle{std::move(path), failed});
    path = std::move(parent);
  }
}

}  // namespace

std::optional<utils::error::Error> refused_trash_container(const zembu_common::data::api::DynamicDataApi& api,
                                                           std::string_view trash) {
  using DataError = zembu_common::data::error::Error;
  const auto [container, prefix] = sync_action::UploadAction::split_trash_components(trash);
  if (!opts::volume::is_container_name(container))
    return utils::error::Error::custom(fmt::format(
        "--trash {}: {} is no container name (3 to 63 letters, digits, \"-\", \"_\" or \".\", beginning and "
        "ending with a letter or a digit): give a container and a folder, such as \"trash_container/job1/\"",
        debug_of(trash), debug_of(container)));
  auto page = api->list_objects_from_marker(container, prefix, std::nullopt);
  // A trash may take objects without letting its user list them (a write-only grant): only a
  // store that says it has no such container refuses it; any other failure shows at the moves.
  if (page || !std::holds_alternative<DataError::ContainerNotFound>(page.error().kind)) return std::nullopt;
  return utils::error::Error::custom(fmt::format(
      "The trash container {} does not exist: create it, or give --trash another one", container));
}

std::optional<Error> SyncTask::trash_in_place(const std::vector<DeleteRoot>& roots) const {
  if (!trash) return std::nullopt;
  if (direction.is_upload()) {
    // An object moved to the trash keeps its name behind the trash prefix.
    const auto [trash_container, trash_prefix] = sync_action::UploadAction::split_trash_components(*trash);
    if (trash_container != container) return std::nullopt;
    for (const DeleteRoot& root : roots)
      if (!root.remote.exact && (trash_prefix + root.remote.prefix).starts_with(root.remote.prefix))
        return taken_again(*trash, container + "/" + root.remote.prefix);
    return std::nullopt;
  }
  if (!add_prefix) return std::nullopt;
  // A file moved to the trash lies directly in its folder, under its own name: the question is
  // whether the walk of a place would list such a file, by the path text it would give it.
  const auto output = resolved(*add_prefix);
  const auto bin = resolved(*trash);
  if (!output || !bin)
    return Error::custom(fmt::format("cannot tell whether the trash {} lies inside the output folder {}: {}",
                                     debug_of(*trash), debug_of(*add_prefix),
                                     (output ? bin.error() : output.error()).message()));
  const fs::path below = bin->lexically_relative(*output);
  if (!below.empty() && *below.begin() != "..") {
    std::string folder = *add_prefix;
    if (below != ".") folder += below.generic_string() + "/";
    for (const DeleteRoot& root : roots) {
      if (!root.local || !root.local->within) continue;
      const std::string& place = *root.local->within;
      // A name in the trash folder that completes the place: none can hold a "/".
      const bool completes = place.starts_with(folder) && place.find('/', folder.size()) == std::string::npos;
      const bool lists = root.local->exact ? completes && place.size() > folder.size()
                                           : completes || folder.starts_with(place);
      if (lists) return taken_again(*trash, place);
    }
  }
  return std::nullopt;
}

std::optional<Error> refused_trash_folder(const std::string& output, const std::string& trash,
                                          listing::ListingReport& seen) {
  if (auto link = dangling_link(trash))
    return Error::custom(
        fmt::format("the trash {} cannot be made: {} is a link to nothing. Make the folder it "
                    "leads to, or give --trash another folder",
                    debug_of(trash), debug_of(*link)));
  const auto refused = [&](const std::string& why, std::string_view instead) {
    return Error::custom(fmt::format("the trash {} {}: give --trash {}", debug_of(trash), why, instead));
  };
  auto bin = nearest_folder(trash);
  if (!bin) {
    const Obstacle& in_way = bin.error();
    if (in_way.code != ENOTDIR)
      return refused(fmt::format("cannot be reached ({})", std::strerror(in_way.code)), "another folder");
    if (in_way.path == bin_path(trash))
      return refused("is not a folder, so no file can be moved into it", "a folder");
    return refused(fmt::format("cannot be made, as {} is not a folder", debug_of(in_way.path)), "a folder");
  }
  // A missing output folder is made where the nearest folder above it is; one that is no folder
  // fails the run on its own.
  auto out = nearest_folder(output);
  if (!out) return std::nullopt;
  struct ::stat bin_status {};
  struct ::stat out_status {};
  if (::fstat(bin->folder.fd(), &bin_status) != 0 || ::fstat(out->folder.fd(), &out_status) != 0)
    return Error(std::error_code(errno, std::system_category()));
  // The moves are renames, which a file system makes only within itself: copying each file across
  // instead would leave, at a failure midway, a file in both places or in neither.
  if (bin_status.st_dev != out_status.st_dev)
    return refused(fmt::format("is on another file system than the output folder {}, so no file can be moved "
                               "into it",
                               debug_of(output)),
                   "a folder on the same file system");
  if (::faccessat(bin->folder.fd(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    const std::string reason = std::strerror(errno);
    if (bin->itself)
      return refused(fmt::format("is not writable ({}), so no file can be moved into it", reason),
                     "a folder you can write in");
    return refused(fmt::format("cannot be made, as {} is not writable ({})", debug_of(bin->path), reason),
                   "a folder you can write in");
  }
  // The moves go only out of and into the folders judged here.
  if (bin->itself) seen.saw_folder(bin->path, {bin_status.st_dev, bin_status.st_ino});
  if (out->itself) seen.saw_folder(out->path, {out_status.st_dev, out_status.st_ino});
  return std::nullopt;
}

}  // namespace zembu::transfer::sync_task
