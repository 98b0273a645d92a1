// The decision stage of a transfer: where the pairs come from, and what each pair becomes.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <zembu/transfer/sync_task.hpp>
#include <zembu/transfer/walk.hpp>
#include <zembu_common/data/partial_file.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/error_kind.hpp>

namespace zembu::transfer::sync_task {
namespace {

namespace fs = std::filesystem;
namespace partial_file = zembu_common::data::partial_file;
using sync_action::DownloadAction;
using sync_action::SkipReason;
using sync_action::Standing;
using sync_action::UploadAction;
using sync_local_file::MaybeLocalFile;
using sync_remote_object::MaybeRemoteObject;
using zembu_common::data::dynamic_object::DynamicObject;
using zembu_common::utils::error_kind::debug_of;
using zembu_common::utils::local_file::LocalFile;
using zembu_common::utils::platform::File;
using ActionSender = zembu_common::utils::task::Sender<std::expected<Action, Error>>;

/// Why the object `name` maps to no plain file's path below the output folder: its first segment
/// that can be no file's name (empty, "." or ".."), and whether its segments climb out of the
/// folder.
struct NoFileName {
  std::string segment;
  bool outside = false;
};

/// What keeps the object `name` from mapping, below the output folder, to a plain file's path;
/// nothing when it does. A directory marker ("a/") may end with "/", and may map to the folder
/// itself.
std::optional<NoFileName> no_file_name(std::string_view name, const Prefixes& prefixes) {
  const std::string relative = prefixes.relative(name);
  std::string_view rest = relative;
  if (name.ends_with('/') && rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.empty() && name.ends_with('/')) return std::nullopt;
  std::optional<NoFileName> found;
  int depth = 0;  // how far below the folder the segments so far lead
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t end = std::min(rest.find('/', start), rest.size());
    const std::string_view part = rest.substr(start, end - start);
    start = end + 1;
    if (!part.empty() && part != "." && part != "..") {
      ++depth;
      continue;
    }
    if (!found) found = NoFileName{std::string(part)};
    if (part == ".." && --depth < 0) {
      found->outside = true;
      break;
    }
  }
  return found;
}

/// Whether the object `name` maps to no plain file's path below the output folder (no_file_name).
bool leaves_folder(std::string_view name, const Prefixes& prefixes) {
  return no_file_name(name, prefixes).has_value();
}

/// The shortest remove prefix (a start of `name` up to one of its "/") that maps `name` to a path
/// below the output folder; none when every start leaves it outside, or leaves it no name.
std::optional<std::string> remove_prefix_into_folder(std::string_view name, const Prefixes& prefixes) {
  const std::string_view text = name.starts_with("./") ? name.substr(2) : name;
  for (std::size_t slash = text.find('/'); slash != std::string_view::npos;
       slash = text.find('/', slash + 1)) {
    std::string candidate(text.substr(0, slash + 1));
    // The mapping drops one leading "./" from the remove prefix as it does from the name.
    if (candidate.starts_with("./")) candidate.insert(0, "./");
    const Prefixes trial{candidate, prefixes.add_prefix, true};
    if (!trial.relative(name).empty() && !leaves_folder(name, trial)) return candidate;
  }
  return std::nullopt;
}

/// The error of an object that maps to no plain file's path below the output folder, saying why
/// and how to download it.
std::optional<Error> outside_output(std::string_view name, const Prefixes& prefixes) {
  const auto fault = no_file_name(name, prefixes);
  if (!fault) return std::nullopt;
  // A segment that stays inside the folder is named for what it is: "a//v.txt" is not outside.
  std::string text = fmt::format("the object {} maps to {}, ", debug_of(name), debug_of(prefixes.map(name)));
  if (fault->outside)
    text += "outside the output folder";
  else if (fault->segment.empty())
    text += "whose empty segment cannot be a file's name";
  else
    text += fmt::format("whose segment {} cannot be a file's name", debug_of(fault->segment));
  if (auto remove = remove_prefix_into_folder(name, prefixes)) {
    const Prefixes hinted{*remove, prefixes.add_prefix, true};
    text += fmt::format(": download it with --remove-prefix {}, which maps it to {}", debug_of(*remove),
                        debug_of(hinted.map(name)));
  } else {
    text += fmt::format(
        ", and no --remove-prefix gives it a name below {}: copy it to another name to download it",
        fault->outside ? "it" : "the output folder");
  }
  return Error::custom(std::move(text));
}

constexpr zembu_common::log::Logger logger("zembu::command::data::sync_task");

/// Whether an action removes something (or moves it to the trash).
bool deletes(const Action& action) {
  return std::visit(
      [](const auto& side) {
        return std::visit(
            [](const auto& a) {
              using A = std::remove_cvref_t<decltype(a)>;
              return std::is_same_v<A, UploadAction::DeleteRemote> ||
                     std::is_same_v<A, UploadAction::MoveRemoteToTrash> ||
                     std::is_same_v<A, DownloadAction::DeleteLocal> ||
                     std::is_same_v<A, DownloadAction::MoveLocalToTrash>;
            },
            side.kind);
      },
      action.kind);
}

/// `path` with its empty, "." and ".." components resolved as text, as the system reads it.
std::string normal(std::string_view path) {
  return fs::path(path).lexically_normal().generic_string();
}

/// A stream that holds one error.
template <class T>
zembu_common::utils::paging::PagedStream<T, Error> failed_stream(Error error) {
  return zembu_common::utils::paging::spawn_stream<T, Error>(
      [error = std::move(error)](auto& sender) mutable { sender.send(std::unexpected(std::move(error))); });
}

/// `path` without the "/" a folder marker's path ends with.
std::string_view without_slash(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return path;
}

/// What a file of the mode `mode` is, as a sentence names it.
Standing standing_of(mode_t mode) {
  if (S_ISREG(mode)) return {Standing::Kind::File};
  if (S_ISDIR(mode)) return {Standing::Kind::Folder};
  if (S_ISLNK(mode)) return {Standing::Kind::Link};
  if (S_ISFIFO(mode)) return {Standing::Kind::Fifo};
  return {Standing::Kind::Other};
}

/// What the way of a download's object to its local path holds, as the one reading of a way below
/// the output folder (open_way) finds it, with the folders the run has seen: what the decision goes
/// by, and what each change of the run is checked against again when it is made.
struct Way {
  /// What stands in the way of the object's folder (for a folder marker, of its folder itself).
  std::optional<sync_action::Blocked> blocked;
  /// What stands at the object's path, not followed: nothing when its folder is not there yet.
  Standing at;
  /// Whether the path reaches a folder: a folder marker's whole content.
  bool folder = false;
};

/// The folder last judged, kept open: the objects of one folder come one after the other, and the
/// way to it is walked once for them all. Its decision stage has one thread.
struct LastFolder {
  std::weak_ptr<listing::ListingReport> seen;
  std::string output;
  std::string path;
  File folder{-1};
  std::optional<sync_action::Blocked> blocked;
};
thread_local LastFolder last_folder;

/// The way of the object `name` to `local_path` below the output folder `output`.
Way judge_way(const std::string& output, std::string_view name, std::string_view local_path,
              const std::shared_ptr<listing::ListingReport>& seen) {
  Way way;
  const std::string path(without_slash(local_path));
  if (name.ends_with('/')) {
    const File folder = sync_action::open_way(output, path, false, way.blocked, seen.get());
    way.folder = folder.fd() >= 0;
    if (way.blocked && way.blocked->path == path) way.at = way.blocked->standing;
    return way;
  }
  const std::string parent = fs::path(path).parent_path().native();
  LastFolder& last = last_folder;
  if (last.seen.lock() != seen || last.output != output || last.path != parent) {
    last = LastFolder{seen, output, parent, File(-1), std::nullopt};
    last.folder = sync_action::open_way(output, parent, false, last.blocked, seen.get());
  }
  way.blocked = last.blocked;
  if (last.folder.fd() < 0) return way;
  struct ::stat status {};
  const std::string file = fs::path(path).filename().native();
  if (::fstatat(last.folder.fd(), file.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
    way.at = standing_of(status.st_mode);
  return way;
}

/// Whether the objects of the non-landing remote root `root` hold the object `name`.
bool holds(const listing::RemoteRoot& root, std::string_view name) {
  return root.exact ? name == root.prefix : name.starts_with(root.prefix);
}

/// The remote roots of `root`: its own, and with it where its path's other kind left objects.
std::vector<listing::RemoteRoot> sides_of(const DeleteRoot& root) {
  std::vector<listing::RemoteRoot> sides = {root.remote};
  if (root.other_kind) sides.push_back(*root.other_kind);
  return sides;
}

/// Something on disk in the way of an object a download places at its local path: for a folder
/// marker anything but a folder at its path, for any other object a folder (a link there is
/// replaced, never followed). The object fails; what stands there stays.
struct InTheWay {
  std::string path;  // without a final "/"
  bool marker = false;

  static std::optional<InTheWay> of(const DynamicObject& object, const Way& way,
                                    std::string_view local_path) {
    const bool marker = sync_action::is_folder_marker(object);
    if (marker ? way.folder || way.at.kind == Standing::Kind::Nothing : way.at.kind != Standing::Kind::Folder)
      return std::nullopt;
    return InTheWay{std::string(without_slash(local_path)), marker};
  }
  /// What --delete keeps, and why.
  std::string kept(std::string_view name) const {
    if (marker)
      return fmt::format("--delete keeps {}: the folder marker {} needs a folder there", debug_of(path),
                         debug_of(name));
    return fmt::format("--delete keeps the files in {}: the object {} needs a file there",
                       debug_of(path + "/"), debug_of(name));
  }
};

/// Whether what stands in `way` is the user's file on the way to the object's folder, which a
/// deletion of the run may take away (a file at a folder marker's own path is kept).
bool clearable(const Way& way, std::string_view local_path) {
  return way.blocked && !way.blocked->changed && way.blocked->standing.kind == Standing::Kind::File &&
         way.blocked->path != without_slash(local_path);
}

/// The first entry on the way from the folder `base` (ending with "/") to `base + rel`, the path
/// itself not counted, that is neither a folder nor a file, as it stands without following a link:
/// its path and what stands there. A file on the way took the place of a folder and goes up under
/// its own name, so nothing stands below it; nor below an entry that is not there.
std::optional<std::pair<std::string, Standing>> blocked_way(const std::string& base, std::string_view rel) {
  for (std::size_t slash = rel.find('/'); slash != std::string_view::npos; slash = rel.find('/', slash + 1)) {
    std::string at = base + std::string(rel.substr(0, slash));
    const Standing standing = Standing::at(at);
    if (standing.kind == Standing::Kind::Folder) continue;
    if (standing.kind == Standing::Kind::Nothing || standing.kind == Standing::Kind::File)
      return std::nullopt;
    return std::pair{std::move(at), standing};
  }
  return std::nullopt;
}

/// The path of the local file or object that a deletion removes (or moves to the trash), as the
/// pairs name it.
const std::string& deleted_path(const Action& action) {
  return std::visit(
      [](const auto& side) -> const std::string& {
        return std::visit(
            [](const auto& a) -> const std::string& {
              if constexpr (requires { a.local.path; })
                return a.local.path;
              else
                return a.remote.name();
            },
            side.kind);
      },
      action.kind);
}

/// When a transfer with --delete may delete: the one place that decides it, over the whole run.
/// A deletion removes the only copy of something, so it goes only when nothing the user keeps can
/// be lost by it:
///   - a download deletes a local file only in a place where the run found at least one object it
///     asks for (a prefix or a name that matches nothing is far more often a slip than an emptied
///     folder; a folder marker, which holds no data, is not counted), and never a file on which an
///     object the run asks for lands, whatever the spelling of its name, even one it cannot take;
///     nor an ignore file;
///     A file in the way of an object of the place is kept too, as the object fails: one at the
///     path of a folder marker, or one inside a folder at the path of any other object; what the
///     run places there is the user's to settle;
///   - an upload deletes an object only when no file is at its local path any more (nothing, or a
///     folder, whose files the walk gives instead; a link, a FIFO or a file the walk passes over
///     keeps it, and the run says so), only when nothing but folders stands on the way below its
///     root (a link there is not followed, alive or dangling, and keeps every object below it; a
///     file there took the folder's place), only when its root gave at least one file to upload other
///     than an ignore file (an emptied folder, or a disk not mounted, is far more often a slip than
///     a wish to empty the place), and none whose local path an ignore file excludes, whether or
///     not a file is there:
///     the user has said that the local side does not speak for it;
///   - neither deletes at or below an ignore file or an entry of the walk that could not be read,
///     since what it protects cannot be told.
/// Pairs are taken one by one as the merge gives them (takes), the deletions judged once the pairs
/// have ended (keep_what_may_be_lost).
class DeletionRule {
 public:
  explicit DeletionRule(const SyncTask& task) : task_(task), mapping_(task.prefixes()) {
    auto roots = task.delete_roots();
    if (roots) roots_ = std::move(*roots);
    asked_.assign(roots_.size(), false);
  }

  /// Whether `pair` is decided at all; one that is not is left alone, neither transferred nor
  /// deleted. `asked`: whether the run asks for the pair's object. Fixes the local side of an
  /// upload's object that no local file meets.
  bool takes(SyncState& pair, bool asked) {
    if (task_.direction.is_upload()) return takes_upload(pair);
    if (task_.keeps(pair)) return false;
    const DynamicObject* object = pair.remote.object();
    if (!object) return true;
    const std::string& name = pair.remote.name();
    if (!task_.lists_working_copy) {
      if (leaves_folder(name, mapping_) || sync_action::is_unplaceable(*object))
        refused_.insert(normal(without_slash(mapping_.map(name))));
      else if (auto way = InTheWay::of(*object,
                                       judge_way(task_.add_prefix.value_or(""), name, pair.local.path,
                                                 task_.notes.listing_report()),
                                       pair.local.path)) {
        if (way->marker)
          kept_.try_emplace(normal(way->path), way->kept(name));
        else
          kept_below_.emplace_back(normal(way->path) + "/", way->kept(name));
      }
    }
    // Listed beside the run's own objects without being asked for: the object is no more
    // downloaded than it would be without --delete.
    if (!asked) return false;
    // A folder marker holds no data: a place of markers only (a folder made in a store's console
    // before anything was put in it) is found empty, and deletes nothing; so is a place whose only
    // object can be placed nowhere.
    if (!sync_action::is_folder_marker(*object) && !sync_action::is_unplaceable(*object))
      if (const std::optional<std::size_t> root = root_of(pair.local.path)) asked_[*root] = true;
    return true;
  }

  /// The user's file on the way of the download `action` below the output folder, where its folder
  /// goes, when there is one: only a deletion of the run can take it away before the object
  /// lands, so the download waits for the deletions; when none takes it away, the download fails
  /// naming it, as it would have.
  std::optional<std::string> needs_clearing(const Action& action) const {
    const auto* side = std::get_if<DownloadAction>(&action.kind);
    const auto* download = side ? std::get_if<DownloadAction::Download>(&side->kind) : nullptr;
    if (!download || !task_.add_prefix) return std::nullopt;
    const Way way = judge_way(*task_.add_prefix, download->object.name(), download->local.path,
                              task_.notes.listing_report());
    if (!clearable(way, download->local.path)) return std::nullopt;
    return way.blocked->path;
  }

  /// Takes out of `deletions` every one that could lose what the user keeps, and notes why.
  void keep_what_may_be_lost(std::vector<ActionStream::Item>& deletions) {
    const listing::ListingReport& unreadable = *task_.notes.listing_report();
    const bool upload = task_.direction.is_upload();
    for (std::size_t i = 0; i < roots_.size(); ++i) {
      if (asked_[i]) continue;
      // A root the walk could not read (or that is not there) is told of as such.
      if (upload && roots_[i].local && unreadable.covers(roots_[i].local->path)) continue;
      if (upload)
        task_.notes.say(fmt::format(
            "{} holds no file to upload, so --delete deletes nothing under {}: delete the objects yourself "
            "if the folder was emptied on purpose, or sync a wider folder",
            debug_of(roots_[i].local ? roots_[i].local->path : roots_[i].mapped),
            debug_of(roots_[i].mapped)));
      else
        task_.notes.say(fmt::format(
            "{} matches no object, so --delete deletes nothing at {}: delete the files yourself if the "
            "place was emptied on purpose, or sync a wider place",
            roots_[i].asked, debug_of(roots_[i].mapped)));
    }
    std::erase_if(deletions, [&](const ActionStream::Item& deletion) {
      if (upload) {
        const std::string& name = deleted_path(*deletion);
        const std::optional<std::size_t> root = upload_root_of(name);
        return !root || !asked_[*root] || unreadable.covers(local_of_object_[name]);
      }
      const std::string& path = deleted_path(*deletion);
      if (unreadable.covers(path)) return true;
      if (const std::optional<std::size_t> root = root_of(path); !root || !asked_[*root]) return true;
      if (const auto kept = kept_.find(normal(path)); kept != kept_.end()) {
        task_.notes.say(kept->second);
        return true;
      }
      for (const auto& [folder, why] : kept_below_)
        if (normal(path).starts_with(folder)) {
          task_.notes.say(why);
          return true;
        }
      if (!refused_.contains(normal(path))) return false;
      logger.warn(fmt::format("{} is kept: an object that could not be downloaded lands on it",
                              debug_of(normal(path))));
      return true;
    });
  }

 private:
  /// An upload's object that no local file meets (the local file is gone, or the walk left it
  /// out): its local path is the one it would be uploaded from, below its root, and an object is
  /// left alone when something is at that path or the ignore files exclude it.
  bool takes_upload(SyncState& pair) {
    const std::string& name = pair.remote.name();
    const std::optional<std::size_t> index = upload_root_of(name);
    if (pair.local.is_present()) {
      // An ignore file is no data: a folder emptied with a shell's "*", which leaves it, holds none.
      if (index && fs::path(pair.local.path).filename().native() != listing::kIgnoreFileName)
        asked_[*index] = true;
      return true;
    }
    if (!pair.remote.object()) return true;
    if (index && roots_[*index].local) {
      const DeleteRoot& root = roots_[*index];
      const listing::RemoteRoot& side = holds(root.remote, name) ? root.remote : *root.other_kind;
      std::string base = root.local->path;
      if (side.exact) {
        pair.local.path = std::string(without_slash(base));
      } else {
        if (!base.ends_with('/')) base += '/';
        const std::string_view rel = std::string_view(name).substr(side.prefix.size());
        pair.local.path = base + std::string(rel);
        auto rules = rules_.find(base);
        if (rules == rules_.end())
          rules =
              rules_
                  .try_emplace(base, base, listing::global_ignore_file(), task_.notes.listing_report().get())
                  .first;
        if (rules->second.excludes(rel)) return false;
      }
      if (!side.exact) {
        // The walk enters folders only: a link on the way (alive or dangling) is not followed, so
        // nothing behind it speaks for the object, and neither does a FIFO there.
        if (const auto way = blocked_way(base, std::string_view(name).substr(side.prefix.size()))) {
          task_.notes.say(fmt::format("--delete keeps the objects below {}: it is {}, {}",
                                      debug_of(way->first), way->second.text(),
                                      way->second.kind == Standing::Kind::Link ? "which is not followed"
                                                                               : "where they need a folder"));
          return false;
        }
      }
      const Standing standing = Standing::at(pair.local.path);
      if (standing.kind != Standing::Kind::Nothing && standing.kind != Standing::Kind::Folder) {
        const bool partial =
            standing.kind == Standing::Kind::File && partial_file::is_partial_file(pair.local.path);
        task_.notes.say(fmt::format("--delete keeps {}: {} is {}, which is not uploaded", debug_of(name),
                                    debug_of(pair.local.path),
                                    partial ? "a download's partial file" : standing.text()));
        return false;
      }
    }
    local_of_object_[name] = pair.local.path;
    return true;
  }

  /// The upload root whose objects hold the object `name`.
  std::optional<std::size_t> upload_root_of(std::string_view name) const {
    for (std::size_t i = 0; i < roots_.size(); ++i)
      if (std::ranges::any_of(sides_of(roots_[i]),
                              [&](const listing::RemoteRoot& side) { return holds(side, name); }))
        return i;
    return std::nullopt;
  }

  /// The download root whose place holds the local path `path`.
  std::optional<std::size_t> root_of(std::string_view path) const {
    for (std::size_t i = 0; i < roots_.size(); ++i) {
      const DeleteRoot& root = roots_[i];
      if (root.remote.exact ? path == root.mapped : path.starts_with(root.mapped)) return i;
    }
    return std::nullopt;
  }

  const SyncTask& task_;
  Prefixes mapping_;
  std::vector<DeleteRoot> roots_;
  /// Whether each root's place holds something to transfer: an object the run asks for (a
  /// download), a file to upload (an upload).
  std::vector<bool> asked_;
  /// Download: the files (made normal) on which objects the mapping refuses would land.
  std::set<std::string> refused_;
  /// Download: the files in the way of a folder marker, and the folders in the way of another
  /// object (ending with "/"), each with what the run says when it keeps what is there.
  std::map<std::string, std::string> kept_;
  std::vector<std::pair<std::string, std::string>> kept_below_;
  /// Upload: the ignore rules of each folder root, and the local path of each object that no local
  /// file met.
  std::map<std::string, listing::IgnoreRules> rules_;
  std::map<std::string, std::string> local_of_object_;
};

/// Which of the objects a download asks for that land on one file it takes: the first in the order
/// of their spellings (the plain name first), whatever order they come in, so that every run takes
/// the same one. The others are said once and left alone.
class OneObjectPerFile {
 public:
  explicit OneObjectPerFile(const SyncTask& task) : task_(task), mapping_(task.prefixes()) {
    // Named objects are looked up one by one in the order given: the first of each file is known
    // ahead. Otherwise the listing gives the objects landing on one file one after the other.
    if (task.delete_) return;
    for (const std::string& name : task.paths) {
      auto [first, added] = named_.try_emplace(normal(mapping_.map(name)), name);
      if (!added && listing::spelling_rank(name, mapping_) < listing::spelling_rank(first->second, mapping_))
        first->second = name;
    }
  }

  /// Whether the object `name`, landing at the local path `path`, is the one taken there. One that
  /// maps outside the output folder lands nowhere: it fails on its own.
  bool takes(const std::string& name, const std::string& path) {
    if (leaves_folder(name, mapping_)) return true;
    std::string file = normal(path);
    const std::string* first = nullptr;
    if (const auto named = named_.find(file); named != named_.end()) {
      first = &named->second;
    } else if (last_ && last_->first == file) {
      first = &last_->second;
    } else {
      last_.emplace(std::move(file), name);
      return true;
    }
    if (*first == name) return true;
    task_.notes.say(fmt::format("{} lands on {} as {} does: only {} is downloaded", debug_of(name),
                                debug_of(path), debug_of(*first), debug_of(*first)));
    return false;
  }

 private:
  const SyncTask& task_;
  Prefixes mapping_;
  std::map<std::string, std::string> named_;  // file: the name taken there
  std::optional<std::pair<std::string, std::string>> last_;
};

/// Whether the remove prefix begins any of the names the run maps (the objects' names of a
/// download, the files' paths of an upload): one that begins none leaves every name whole, and the
/// copies a level deeper than the user meant, which is said once.
class RemovePrefixUse {
 public:
  explicit RemovePrefixUse(const SyncTask& task) : task_(task) {}

  /// Notes the name `text` of an item of the run; `mapped`: whether the run maps it.
  void saw(std::string_view text, bool mapped) {
    if (!task_.remove_prefix || !mapped || used_) return;
    seen_ = true;
    used_ = listing::prefixed_path(text, task_.remove_prefix, std::nullopt) !=
            listing::prefixed_path(text, std::nullopt, std::nullopt);
  }
  void say_when_unused() const {
    if (!seen_ || used_) return;
    task_.notes.say(task_.direction.is_upload()
                        ? fmt::format("--remove-prefix {} begins no path uploaded: every object is named "
                                      "by the whole path of its file",
                                      debug_of(*task_.remove_prefix))
                        : fmt::format("--remove-prefix {} begins no object name: every object lands below "
                                      "the output folder under its whole name",
                                      debug_of(*task_.remove_prefix)));
  }

 private:
  const SyncTask& task_;
  bool seen_ = false;
  bool used_ = false;
};

}  // namespace

std::expected<std::vector<DeleteRoot>, Error> SyncTask::delete_roots() const {
  const Prefixes mapping = prefixes();
  std::vector<DeleteRoot> roots;
  const auto refuse_partial = [&](std::string_view base) -> std::optional<Error> {
    if (!listing::strips_part_of(remove_prefix, base)) return std::nullopt;
    return Error::custom(fmt::format(
        "--delete cannot sync {} with --remove-prefix {}, which only some of the names there begin "
        "with: sync {} itself (as the path or the --prefix given), or leave out --remove-prefix",
        base.empty() ? "the whole container" : debug_of(base), debug_of(*remove_prefix),
        debug_of(*remove_prefix)));
  };
  // A remove prefix that strips nothing names every object a level deeper than the user meant:
  // mirrored there, what lies where they were meant to be named would be deleted.
  if (remove_prefix && !remove_prefix_begins_a_name)
    return std::unexpected(Error::custom(
        direction.is_upload()
            ? fmt::format("--remove-prefix {} begins no path uploaded: every object would be named by the "
                          "whole path of its file, and --delete would delete there what no file is named as; "
                          "correct the remove prefix, or leave out --delete",
                          debug_of(*remove_prefix))
            : fmt::format(
                  "--remove-prefix {} begins no object name: every object would land below the output "
                  "folder under its whole name, and --delete would delete there what none of them lands "
                  "on; correct the remove prefix, or leave out --delete",
                  debug_of(*remove_prefix))));
  if (direction.is_upload()) {
    const std::vector<std::string> objects = objects_from_local();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const bool folder = objects[i].ends_with('/') && fs::is_directory(objects[i]);
      if (folder)
        if (auto refused = refuse_partial(objects[i])) return std::unexpected(std::move(*refused));
      std::string mapped = mapping.map(objects[i]);
      const listing::RemoteRoot own{mapped, !folder};
      // The same path as the other kind: a file without the folder's "/", a folder with it.
      const std::string other_path(folder ? without_slash(objects[i]) : objects[i] + "/");
      std::optional<listing::RemoteRoot> other;
      if (!listing::strips_part_of(remove_prefix, folder ? objects[i] : other_path))
        other = listing::RemoteRoot{mapping.map(other_path), folder};
      if (other && (other->prefix.empty() || holds(own, other->prefix) || holds(*other, mapped)))
        other.reset();
      roots.push_back({listing::LocalRoot{paths[i], std::nullopt}, own, mapped, {}, std::move(other)});
    }
  } else {
    // Only the files at the place a prefix or a name maps to could pair with its objects: the rest
    // of the output folder is left alone. Each walk still starts at the folder, so that the ignore
    // files on the way apply as they do to the whole of it. The remote side is every object of the
    // run that lands at that place, however its name is spelt: an object the run does not ask for
    // lands nowhere in it, so it tells nothing of what is stale there. Without an output folder
    // nothing local is looked at.
    const auto add = [&](const std::string& text, bool exact, std::string asked) {
      std::string mapped = mapping.map(text);
      std::optional<listing::LocalRoot> local;
      if (add_prefix) local = listing::LocalRoot{*add_prefix, mapped, exact, output_to_make};
      roots.push_back({std::move(local),
                       {mapping.relative(text), exact, true, text},
                       std::move(mapped),
                       std::move(asked)});
    };
    if (paths.empty()) {
      const std::string prefix = direction.prefix.value_or("");
      if (auto refused = refuse_partial(prefix)) return std::unexpected(std::move(*refused));
      add(prefix, false, direction.prefix ? "--prefix " + debug_of(prefix) : "the container");
    }
    for (const std::string& name : paths) {
      if (auto outside = outside_output(name, mapping)) return std::unexpected(std::move(*outside));
      const bool folder = name.ends_with('/');
      if (folder)
        if (auto refused = refuse_partial(name)) return std::unexpected(std::move(*refused));
      add(name, !folder, debug_of(name));
    }
  }
  std::ranges::sort(roots, {}, &DeleteRoot::mapped);
  const auto overlap = [&](const DeleteRoot& a, const DeleteRoot& b) {
    if (a.mapped == b.mapped || (!a.remote.exact && b.mapped.starts_with(a.mapped))) return true;
    // An upload's root holds too what its path left as the other kind.
    return direction.is_upload() && std::ranges::any_of(sides_of(a), [&](const listing::RemoteRoot& s) {
             return std::ranges::any_of(sides_of(b), [&](const listing::RemoteRoot& t) {
               return holds(s, t.prefix) || holds(t, s.prefix);
             });
           });
  };
  for (std::size_t i = 0; i < roots.size(); ++i)
    for (std::size_t j = i + 1; j < roots.size(); ++j)
      if (overlap(roots[i], roots[j]))
        return std::unexpected(Error::custom(
            fmt::format("with --delete, {} and {} overlap: each object must belong to one of the paths given",
                        debug_of(roots[i].remote.prefix), debug_of(roots[j].remote.prefix))));
  return roots;
}

PairStream SyncTask::sync_state_receiver(const DynamicDataApi& api, const Worker& worker) const {
  // A store that keeps its own working copy (git) moves the copy as a whole, so nothing is paired
  // for deletion: every local file a deletion would look at is one of the copy's own, its .git too.
  if (!delete_ || api->is_managing_files()) {
    if (direction.is_upload())
      return listing::list_files_and_objects_to_upload(api, container, objects_from_local(), prefixes(),
                                                       worker, notes.listing_report(), container_to_make);
    return listing::list_files_and_objects_to_download(api, container, paths, direction.prefix, prefixes(),
                                                       worker);
  }
  auto roots = delete_roots();
  if (!roots) return failed_stream<SyncState>(std::move(roots.error()));
  std::vector<listing::LocalRoot> local;
  std::vector<listing::RemoteRoot> remote;
  for (DeleteRoot& root : *roots) {
    if (root.local) local.push_back(std::move(*root.local));
    remote.push_back(std::move(root.remote));
    if (root.other_kind) remote.push_back(std::move(*root.other_kind));
  }
  // The places of the roots do not overlap: listed by their starts, the objects ascend. A container
  // the run would make holds nothing yet.
  if (direction.is_upload()) std::ranges::sort(remote, {}, &listing::RemoteRoot::prefix);
  if (container_to_make) remote.clear();
  sync_dual_receivers::DualReceivers inputs{
      listing::list_present_local_file(std::move(local), worker, notes.listing_report()),
      listing::list_present_remote_objects(api, container, std::move(remote), prefixes(), worker)};
  return std::move(inputs).sync_state_receiver(prefixes(), direction.is_upload(), worker);
}

bool SyncTask::asks_for(std::string_view name) const {
  if (paths.empty()) return name.starts_with(direction.prefix.value_or(""));
  return std::ranges::any_of(paths, [&](const std::string& path) {
    return delete_ && path.ends_with('/') ? name.starts_with(path) : name == path;
  });
}

bool SyncTask::keeps(const SyncState& pair) const {
  return !direction.is_upload() && pair.local.is_present() && !pair.remote.object() &&
         fs::path(pair.local.path).filename().native() == listing::kIgnoreFileName;
}

std::expected<Action, Error> SyncTask::sync_action(SyncState pair, const Worker& worker,
                                                   const zembu_common::data::api::DataApi* store) const {
  const sync_state::Comparing comparing{direction.is_upload(), store, container};
  if (direction.is_upload()) {
    using U = UploadAction;
    if (pair.remote.object() && no_overwrite)
      return Action{U{U::SkipUpload{std::move(pair.local), std::move(pair.remote), SkipReason::NoOverride}}};
    if (pair.are_synced(worker, comparing))
      return Action{U{U::SkipUpload{std::move(pair.local), std::move(pair.remote), SkipReason::UpToDate}}};
    if (pair.local.is_present())
      return Action{U{U::Upload{LocalFile(std::move(pair.local.path)), std::move(pair.remote)}}};
    if (!trash) return Action{U{U::DeleteRemote{std::move(pair.remote)}}};
    return Action{U{U::MoveRemoteToTrash{std::move(pair.remote), *trash}}};
  }
  using D = DownloadAction;
  if (const DynamicObject* object = pair.remote.object(); object && !lists_working_copy) {
    if (auto outside = outside_output(object->name(), prefixes()))
      return std::unexpected(std::move(*outside));
    // A store that keeps its own working copy places its files itself.
    const bool placed_here = !store || !store->is_managing_files();
    if (placed_here && sync_action::is_unplaceable(*object))
      return std::unexpected(Error::custom(
          fmt::format("the object {} holds {} byte(s) under a name ending with \"/\", which names a folder: "
                      "no file system can place it, copy it to a name without the final \"/\" to download it",
                      debug_of(object->name()), object->size())));
    if (placed_here) {
      // What the run's worker would meet on the object's way fails it here, in a dry run too: only
      // the user's file where its folder goes may still be taken away, by a deletion of the run.
      const Way way =
          judge_way(add_prefix.value_or(""), object->name(), pair.local.path, notes.listing_report());
      if (way.blocked && !(delete_ && clearable(way, pair.local.path)))
        return std::unexpected(sync_action::in_the_way(*way.blocked, object->name()));
      const bool marker = sync_action::is_folder_marker(*object);
      if (!marker && way.at.kind == Standing::Kind::Folder)
        return std::unexpected(
            sync_action::in_the_way(without_slash(pair.local.path), way.at, object->name(), false));
      // A marker's whole content is its folder, reached by a way a download may take.
      if (marker && way.folder)
        return Action{
            D{D::SkipDownload{std::move(pair.local), std::move(pair.remote), SkipReason::UpToDate}}};
    }
  }
  if (pair.local.is_present() && no_overwrite)
    return Action{D{D::SkipDownload{std::move(pair.local), std::move(pair.remote), SkipReason::NoOverride}}};
  if (pair.are_synced(worker, comparing))
    return Action{D{D::SkipDownload{std::move(pair.local), std::move(pair.remote), SkipReason::UpToDate}}};
  if (!pair.remote.object()) {
    if (!trash) return Action{D{D::DeleteLocal{std::move(pair.local)}}};
    return Action{D{D::MoveLocalToTrash{std::move(pair.local), *trash}}};
  }
  return Action{D{D::Download{std::move(pair.local),
                              std::move(*std::get_if<sync_action::DynamicObject>(&pair.remote.value)),
                              add_prefix.value_or("")}}};
}

ActionStream SyncTask::action_receiver(const DynamicDataApi& api, const Worker& worker) const {
  using Item = ActionStream::Item;
  if (archive) {
    std::vector<Item> actions;
    const auto folder = [](const std::optional<std::string>& prefix) {
      std::string text = prefix.value_or("");
      if (prefix && !text.ends_with('/')) text += '/';
      return text;
    };
    for (const std::string& path : paths) {
      if (direction.is_upload()) {
        LocalFile file(path);
        std::string name = folder(add_prefix) + (tar ? *tar : std::string(file.file_name()) + ".tar");
        actions.emplace_back(Action{UploadAction{
            UploadAction::UploadArchive{std::move(file), MaybeRemoteObject::missing(std::move(name))}}});
      } else {
        std::string directory = add_prefix.value_or(".");
        MaybeLocalFile local = fs::is_directory(directory) ? MaybeLocalFile::present(std::move(directory))
                                                           : MaybeLocalFile::missing(std::move(directory));
        Action action{DownloadAction{
            DownloadAction::DownloadArchive{std::move(local), folder(direction.prefix) + path}}};
        action.place = {add_prefix.value_or(""), notes.listing_report(), nullptr, no_overwrite,
                        [notes = notes](std::string line) { notes.say(std::move(line)); }};
        actions.emplace_back(std::move(action));
      }
    }
    // Queued by a thread of its own, so that the workers already take them while it queues.
    return zembu_common::utils::paging::spawn_stream<Action, Error>(
        [actions = std::move(actions)](ActionSender& sender) mutable { sender.send_all(actions); });
  }
  return actions_of(sync_state_receiver(api, worker), worker, api.api);
}

ActionStream SyncTask::actions_of(PairStream pairs, const Worker& worker,
                                  std::shared_ptr<const zembu_common::data::api::DataApi> store) const {
  return zembu_common::utils::paging::spawn_stream<Action, Error>(
      [task = *this, pairs = std::move(pairs), worker,
       store = std::move(store)](ActionSender& sender) mutable {
        zembu_common::log::run_maybe_with_log(worker.log_context(), [&] {
          std::optional<DeletionRule> rule;
          if (task.delete_) rule.emplace(task);
          const bool download = !task.direction.is_upload();
          // Objects a store with its own working copy lists are its own, by their own paths.
          const bool places_objects = !task.lists_working_copy && !(store && store->is_managing_files());
          OneObjectPerFile landings(task);
          RemovePrefixUse removal(task);
          // The one trash of the run, opened at its first move.
          const auto bin =
              download && task.trash ? std::make_shared<const sync_action::Bin>(*task.trash) : nullptr;
          std::vector<ActionStream::Item> deletions;
          // With the user's file each waits for a deletion of.
          std::vector<std::pair<ActionStream::Item, std::string>> after_deletions;
          bool complete = true;
          while (auto item = pairs.recv()) {
            if (!*item) {
              // An entry the walk could not read keeps what is at or below it; the rest goes on. A
              // download without it transfers the same objects, so it fails nothing: the run's
              // notes say it.
              const bool entry = task.notes.listing_report()->is_unreadable_entry(item->error());
              if (!entry) complete = false;
              if (entry && download) continue;
              if (!sender.send(std::unexpected(std::move(item->error())))) return;
              continue;
            }
            SyncState& pair = **item;
            const DynamicObject* object = download ? pair.remote.object() : nullptr;
            // A store's working copy is placed whole, whatever the run names or its prefix.
            const bool asked = !object || !places_objects || task.asks_for(object->name());
            if (rule && !rule->takes(pair, asked)) continue;
            if (!asked) continue;
            // An object dropped as another spelling of one taken was still named by the run. A
            // store's working copy is no name the remove prefix could begin.
            removal.saw(download ? pair.remote.name() : pair.local.path,
                        places_objects && (download ? object != nullptr : pair.local.is_present()));
            if (object && places_objects && !landings.takes(object->name(), pair.local.path)) continue;
            auto action = task.sync_action(std::move(pair), worker, store.get());
            // Every change below the output folder goes to the folders the run has seen there.
            if (action && download)
              action->place = {task.add_prefix.value_or(""), task.notes.listing_report(), bin};
            if (action && deletes(*action)) {
              deletions.push_back(std::move(action));
              continue;
            }
            if (action && rule)
              if (auto blocker = rule->needs_clearing(*action)) {
                after_deletions.emplace_back(std::move(action), normal(*blocker));
                continue;
              }
            if (!sender.send(std::move(action))) return;
          }
          removal.say_when_unused();
          if (!complete) {
            if (!deletions.empty())
              logger.warn(
                  fmt::format("{} deletion(s) not made: the listings did not complete", deletions.size()));
            deletions.clear();
          } else if (rule) {
            rule->keep_what_may_be_lost(deletions);
          }
          // The downloads that need the way cleared start once every deletion queued before them is
          // done, whatever the order the workers take them in.
          auto [clears, cleared] = sync_action::Clearing::make();
          std::set<std::string> cleared_paths;
          for (ActionStream::Item& deletion : deletions) {
            deletion->clearing.clears = clears;
            cleared_paths.insert(normal(deleted_path(*deletion)));
          }
          clears.reset();
          std::vector<ActionStream::Item> waiting;
          for (auto& [download, blocker] : after_deletions) {
            // No deletion of the run takes the file away: the object fails now, as its worker would.
            if (!cleared_paths.contains(blocker)) {
              const auto& side = std::get<DownloadAction>(download->kind);
              waiting.emplace_back(std::unexpected(sync_action::in_the_way(
                  blocker, {Standing::Kind::File},
                  std::get<DownloadAction::Download>(side.kind).object.name(), true)));
              continue;
            }
            download->clearing.cleared = cleared;
            waiting.push_back(std::move(download));
          }
          if (sender.send_all(deletions)) sender.send_all(waiting);
        });
      });
}

}  // namespace zembu::transfer::sync_task
