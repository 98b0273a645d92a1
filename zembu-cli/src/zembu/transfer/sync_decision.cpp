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
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/error_kind.hpp>

namespace zembu::transfer::sync_task {
namespace {

namespace fs = std::filesystem;
using sync_action::DownloadAction;
using sync_action::SkipReason;
using sync_action::UploadAction;
using sync_local_file::MaybeLocalFile;
using sync_remote_object::MaybeRemoteObject;
using zembu_common::utils::error_kind::debug_of;
using zembu_common::utils::local_file::LocalFile;
using ActionSender = zembu_common::utils::task::Sender<std::expected<Action, Error>>;

/// Whether a remove prefix strips the names below `base` only in part: it begins with `base` and
/// goes further, so some names below `base` carry it and others do not.
bool strips_part_of(const std::optional<std::string>& remove_prefix, std::string_view base) {
  if (!remove_prefix) return false;
  // Both without a leading "./", as the mapping compares them.
  const std::string removed = listing::prefixed_path(*remove_prefix, std::nullopt, std::nullopt);
  const std::string stem = listing::prefixed_path(base, std::nullopt, std::nullopt);
  return removed.starts_with(stem) && removed.size() > stem.size();
}

/// Whether the object `name` maps, below the output folder, to a path that leaves it: one with an
/// empty, "." or ".." component. A directory marker ("a/") may end with "/", and may map to the
/// folder itself.
bool leaves_folder(std::string_view name, const Prefixes& prefixes) {
  const std::string relative = prefixes.relative(name);
  std::string_view rest = relative;
  if (name.ends_with('/') && rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.empty() && name.ends_with('/')) return false;
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t end = std::min(rest.find('/', start), rest.size());
    const std::string_view part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return true;
    start = end + 1;
  }
  return false;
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

/// The error of an object that maps outside the output folder, saying how to download it.
std::optional<Error> outside_output(std::string_view name, const Prefixes& prefixes) {
  if (!leaves_folder(name, prefixes)) return std::nullopt;
  std::string text = fmt::format("the object {} maps to {}, outside the output folder", debug_of(name),
                                 debug_of(prefixes.map(name)));
  if (auto remove = remove_prefix_into_folder(name, prefixes)) {
    const Prefixes hinted{*remove, prefixes.add_prefix, true};
    text += fmt::format(": download it with --remove-prefix {}, which maps it to {}", debug_of(*remove),
                        debug_of(hinted.map(name)));
  } else {
    text += ", and no --remove-prefix gives it a name below it: copy it to another name to download it";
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

/// Whether nothing at all is at `path`: no file, link or folder, nor a folder on its way.
bool nothing_at(const std::string& path) {
  struct ::stat status {};
  return ::lstat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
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
///     folder), and never a file on which an object of the container lands, whatever the spelling
///     of its name, even one the run does not ask for or cannot take; nor an ignore file;
///   - an upload deletes an object only when nothing is at its local path any more (a link, a
///     folder or a file the walk passes over is still something), and none whose local path an
///     ignore file excludes, whether or not a file is there: the user has said that the local side
///     does not speak for it;
///   - neither deletes at or below an ignore file that could not be read, since what it protects
///     cannot be told.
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
  /// deleted. Fixes the local side of an upload's object that no local file meets.
  bool takes(SyncState& pair) {
    if (task_.direction.is_upload()) return takes_upload(pair);
    if (task_.keeps(pair)) return false;
    if (!pair.remote.object()) return true;
    const std::string& name = pair.remote.name();
    if (!task_.lists_working_copy && leaves_folder(name, mapping_))
      refused_.insert(normal(mapping_.map(name)));
    // Listed only because it lands at the place: its local file stays, and the object is no more
    // downloaded than it would be without --delete.
    if (!task_.asks_for(name)) return false;
    if (const std::optional<std::size_t> root = root_of(pair.local.path)) asked_[*root] = true;
    return true;
  }

  /// Takes out of `deletions` every one that could lose what the user keeps, and notes why.
  void keep_what_may_be_lost(std::vector<ActionStream::Item>& deletions) {
    const listing::IgnoreReport& unreadable = *task_.notes.ignore_report();
    const bool upload = task_.direction.is_upload();
    if (!upload)
      for (std::size_t i = 0; i < roots_.size(); ++i)
        if (!asked_[i])
          task_.notes.say(fmt::format("{} matches no object, so --delete deletes nothing at {}",
                                      roots_[i].asked, debug_of(roots_[i].mapped)));
    std::erase_if(deletions, [&](const ActionStream::Item& deletion) {
      const std::string& path = upload ? local_of_object_[deleted_path(*deletion)] : deleted_path(*deletion);
      if (unreadable.covers(path)) return true;
      if (upload) return false;
      if (const std::optional<std::size_t> root = root_of(path); !root || !asked_[*root]) return true;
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
    if (pair.local.is_present() || !pair.remote.object()) return true;
    const std::string& name = pair.remote.name();
    const auto root = std::ranges::find_if(roots_, [&](const DeleteRoot& r) {
      return r.remote.exact ? name == r.remote.prefix : name.starts_with(r.remote.prefix);
    });
    if (root != roots_.end() && root->local) {
      std::string base = root->local->path;
      if (root->remote.exact) {
        pair.local.path = std::move(base);
      } else {
        if (!base.ends_with('/')) base += '/';
        const std::string_view rel = std::string_view(name).substr(root->remote.prefix.size());
        pair.local.path = base + std::string(rel);
        auto rules = rules_.find(base);
        if (rules == rules_.end())
          rules =
              rules_.try_emplace(base, base, listing::global_ignore_file(), task_.notes.ignore_report().get())
                  .first;
        if (rules->second.excludes(rel)) return false;
      }
      if (!nothing_at(pair.local.path)) return false;
    }
    local_of_object_[name] = pair.local.path;
    return true;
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
  /// Download: whether each root's place holds an object the run asks for.
  std::vector<bool> asked_;
  /// Download: the files (made normal) on which objects the mapping refuses would land.
  std::set<std::string> refused_;
  /// Upload: the ignore rules of each folder root, and the local path of each object that no local
  /// file met.
  std::map<std::string, listing::IgnoreRules> rules_;
  std::map<std::string, std::string> local_of_object_;
};

}  // namespace

std::expected<std::vector<DeleteRoot>, Error> SyncTask::delete_roots() const {
  const Prefixes mapping = prefixes();
  std::vector<DeleteRoot> roots;
  const auto refuse_partial = [&](std::string_view base) -> std::optional<Error> {
    if (!strips_part_of(remove_prefix, base)) return std::nullopt;
    return Error::custom(fmt::format(
        "--delete cannot sync {} with --remove-prefix {}, which only some of the names there begin "
        "with: sync {} itself (as the path or the --prefix given), or leave out --remove-prefix",
        base.empty() ? "the whole container" : debug_of(base), debug_of(*remove_prefix),
        debug_of(*remove_prefix)));
  };
  if (direction.is_upload()) {
    const std::vector<std::string> objects = objects_from_local();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const bool folder = objects[i].ends_with('/') && fs::is_directory(objects[i]);
      if (folder)
        if (auto refused = refuse_partial(objects[i])) return std::unexpected(std::move(*refused));
      std::string mapped = mapping.map(objects[i]);
      roots.push_back({listing::LocalRoot{paths[i], std::nullopt}, {mapped, !folder}, mapped});
    }
  } else {
    // Only the files at the place a prefix or a name maps to could pair with its objects: the rest
    // of the output folder is left alone. Each walk still starts at the folder, so that the ignore
    // files on the way apply as they do to the whole of it. The remote side is every object that
    // lands at that place, however its name is spelt. Without an output folder nothing local is
    // looked at.
    const auto add = [&](const std::string& text, bool exact, std::string asked) {
      std::string mapped = mapping.map(text);
      std::optional<listing::LocalRoot> local;
      if (add_prefix) local = listing::LocalRoot{*add_prefix, mapped, exact};
      roots.push_back(
          {std::move(local), {mapping.relative(text), exact, true}, std::move(mapped), std::move(asked)});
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
  for (std::size_t i = 1; i < roots.size(); ++i) {
    const DeleteRoot& a = roots[i - 1];
    const DeleteRoot& b = roots[i];
    if (a.mapped == b.mapped || (!a.remote.exact && b.mapped.starts_with(a.mapped)))
      return std::unexpected(Error::custom(
          fmt::format("with --delete, {} and {} overlap: each object must belong to one of the paths given",
                      debug_of(a.remote.prefix), debug_of(b.remote.prefix))));
  }
  return roots;
}

PairStream SyncTask::sync_state_receiver(const DynamicDataApi& api, const Worker& worker) const {
  // A store that keeps its own working copy (git) moves the copy as a whole, so nothing is paired
  // for deletion: every local file a deletion would look at is one of the copy's own, its .git too.
  if (!delete_ || api->is_managing_files()) {
    if (direction.is_upload())
      return listing::list_files_and_objects_to_upload(api, container, objects_from_local(), prefixes(),
                                                       worker, notes.ignore_report());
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
  }
  sync_dual_receivers::DualReceivers inputs{
      listing::list_present_local_file(std::move(local), worker, notes.ignore_report()),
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
  if (pair.remote.object() && !lists_working_copy)
    if (auto outside = outside_output(pair.remote.name(), prefixes()))
      return std::unexpected(std::move(*outside));
  if (pair.local.is_present() && no_overwrite)
    return Action{D{D::SkipDownload{std::move(pair.local), std::move(pair.remote), SkipReason::NoOverride}}};
  if (pair.are_synced(worker, comparing))
    return Action{D{D::SkipDownload{std::move(pair.local), std::move(pair.remote), SkipReason::UpToDate}}};
  if (!pair.remote.object()) {
    if (!trash) return Action{D{D::DeleteLocal{std::move(pair.local)}}};
    return Action{D{D::MoveLocalToTrash{std::move(pair.local), *trash}}};
  }
  return Action{D{D::Download{std::move(pair.local),
                              std::move(*std::get_if<sync_action::DynamicObject>(&pair.remote.value))}}};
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
        actions.emplace_back(Action{DownloadAction{
            DownloadAction::DownloadArchive{std::move(local), folder(direction.prefix) + path}}});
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
          std::vector<ActionStream::Item> deletions;
          bool complete = true;
          while (auto item = pairs.recv()) {
            if (!*item) {
              complete = false;
              if (!sender.send(std::unexpected(std::move(item->error())))) return;
              continue;
            }
            if (rule && !rule->takes(**item)) continue;
            auto action = task.sync_action(std::move(**item), worker, store.get());
            if (action && deletes(*action)) {
              deletions.push_back(std::move(action));
              continue;
            }
            if (!sender.send(std::move(action))) return;
          }
          if (!complete) {
            if (!deletions.empty())
              logger.warn(
                  fmt::format("{} deletion(s) not made: the listings did not complete", deletions.size()));
            return;
          }
          if (rule) rule->keep_what_may_be_lost(deletions);
          sender.send_all(deletions);
        });
      });
}

}  // namespace zembu::transfer::sync_task
