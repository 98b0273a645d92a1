// Preparing a branch of the working copy: commit, rebase, push (see working_copy.hpp).
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <git2/sys/repository.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>
#include <zembu_common/data/git/library_files.hpp>
#include <zembu_common/data/git/working_copy.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/stderr.hpp>
#include <zembu_grpc/time.hpp>

namespace zembu_common::data::git {

namespace {

constexpr log::Logger logger("zembu_common::data::git");
constexpr const char* kAuthor = "zembu-cli";
constexpr const char* kEmail = "zembu-cli@localhost";

/// The commit a reference leads to.
GitResult<git_oid> target_of(git_reference* ref) {
  auto object = make<Object>(git_reference_peel, ref, GIT_OBJECT_COMMIT);
  if (!object) return std::unexpected(object.error());
  return *git_object_id(object->get());
}

/// The commit of the local branch `name`, or its failure (GIT_ENOTFOUND when there is none).
GitResult<git_oid> branch_tip(git_repository* repo, const std::string& ref_name) {
  auto ref = make<Reference>(git_reference_lookup, repo, ref_name.c_str());
  if (!ref) return std::unexpected(ref.error());
  return target_of(ref->get());
}

/// Whether the index holds `path` as a file, link or submodule (at any stage).
bool tracked(git_index* index, const std::string& path) {
  std::size_t at = 0;
  return git_index_find(&at, index, path.c_str()) == 0;
}

/// Which entries of a working tree are the copy's own (OwnWork), asked of one path at a time.
class OwnEntries {
 public:
  OwnEntries(git_repository* repo, git_index* index, const git_tree* from, OwnWork own)
      : repo_(repo), index_(index), from_(from), own_(own), workdir_(git_repository_workdir(repo)) {}

  const std::filesystem::path& workdir() const { return workdir_; }

  bool ignored(const std::string& path) const {
    int ignored = 0;
    return git_ignore_path_is_ignored(&ignored, repo_, path.c_str()) == 0 && ignored == 1;
  }

  /// Whether the file or link at `path` is the copy's own.
  bool own(const std::string& path) const {
    if (!tracked(index_, path)) return own_ == OwnWork::Changes || ignored(path);
    if (own_ == OwnWork::Ignored) return false;
    // Tracked: the copy's when its commits or its working tree changed it since `from`.
    const git_index_entry* entry = git_index_get_bypath(index_, path.c_str(), 0);
    git_tree_entry* raw = nullptr;
    if (entry == nullptr || from_ == nullptr || git_tree_entry_bypath(&raw, from_, path.c_str()) < 0)
      return true;
    const std::unique_ptr<git_tree_entry, decltype(&git_tree_entry_free)> before(raw, &git_tree_entry_free);
    if (!git_oid_equal(&entry->id, git_tree_entry_id(before.get())) ||
        entry->mode != static_cast<std::uint32_t>(git_tree_entry_filemode(before.get())))
      return true;
    unsigned int status = 0;
    return git_status_file(&status, repo_, path.c_str()) < 0 ||
           (status & (GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_TYPECHANGE | GIT_STATUS_WT_DELETED)) != 0;
  }

  /// Whether the folder `dir` holds anything of the copy's own, at any depth.
  bool holds_own(const std::string& dir) const {
    std::error_code failed;
    for (auto it = std::filesystem::recursive_directory_iterator(workdir_ / dir, failed);
         !failed && it != std::filesystem::recursive_directory_iterator(); it.increment(failed)) {
      if (it->is_directory(failed) && !it->is_symlink(failed)) continue;
      if (own(std::filesystem::relative(it->path(), workdir_).generic_string())) return true;
    }
    return static_cast<bool>(failed);  // a folder that cannot be read counts as holding something
  }

 private:
  git_repository* repo_;
  git_index* index_;
  const git_tree* from_;
  OwnWork own_;
  std::filesystem::path workdir_;
};

/// The changes from `from` (the index when null) to `tree`.
GitResult<std::unique_ptr<git_diff, decltype(&git_diff_free)>> changes_to(git_repository* repo,
                                                                          git_index* index,
                                                                          const git_tree* from,
                                                                          git_tree* tree) {
  git_diff* raw = nullptr;
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.flags = GIT_DIFF_INCLUDE_TYPECHANGE;
  int code;
  if (from != nullptr) {
    code = git_diff_tree_to_tree(&raw, repo, const_cast<git_tree*>(from), tree, &options);
  } else {
    // The index against the tree, backwards: what the tree adds shows as added.
    options.flags |= GIT_DIFF_REVERSE;
    code = git_diff_tree_to_index(&raw, repo, tree, index, &options);
  }
  if (auto diffed = check(code); !diffed) return std::unexpected(diffed.error());
  return std::unique_ptr<git_diff, decltype(&git_diff_free)>(raw, &git_diff_free);
}

}  // namespace

GitResult<std::vector<std::string>> in_the_way(git_repository* repo, const git_tree* from, const git_oid& to,
                                               OwnWork own) {
  auto index = make<Index>(git_repository_index, repo);
  if (!index) return std::unexpected(index.error());
  auto commit = make<Commit>(git_commit_lookup, repo, &to);
  if (!commit) return std::unexpected(commit.error());
  auto tree = make<Tree>(git_commit_tree, commit->get());
  if (!tree) return std::unexpected(tree.error());
  auto diff = changes_to(repo, index->get(), from, tree->get());
  if (!diff) return std::unexpected(diff.error());
  const OwnEntries entries(repo, index->get(), from, own);
  std::vector<std::string> found;
  const auto note = [&](std::string path) {
    if (std::ranges::find(found, path) == found.end()) found.push_back(std::move(path));
  };
  for (std::size_t i = 0; i < git_diff_num_deltas(diff->get()); ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff->get(), i);
    if (delta->status != GIT_DELTA_ADDED && delta->status != GIT_DELTA_MODIFIED &&
        delta->status != GIT_DELTA_TYPECHANGE)
      continue;
    if (delta->new_file.mode == GIT_FILEMODE_COMMIT) continue;
    const std::string path = delta->new_file.path;
    std::error_code failed;
    // A folder above it that is a file or a link of the working tree's: what is below it on disk is
    // not the tree's business.
    bool below_other = false;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      const std::string above = path.substr(0, slash);
      const auto status = std::filesystem::symlink_status(entries.workdir() / above, failed);
      if (std::filesystem::is_directory(status)) continue;
      below_other = std::filesystem::exists(status);
      if (below_other && entries.own(above)) note(above);
      break;
    }
    if (below_other) continue;
    const auto status = std::filesystem::symlink_status(entries.workdir() / path, failed);
    if (std::filesystem::is_directory(status)) {
      if (entries.holds_own(path)) note(path + "/");
    } else if (!std::filesystem::exists(status)) {
      continue;
    } else if (std::filesystem::is_symlink(status) != (delta->new_file.mode == GIT_FILEMODE_LINK)) {
      if (entries.own(path)) note(path);
    } else if (!tracked(index->get(), path) && entries.ignored(path)) {
      note(path);
    }
  }
  return found;
}

namespace {

/// A replay of the copy's own commits stopped on paths that no side of a hunk settles: the commit
/// being replayed (the copy's side, against its parent) onto `ours` (the remote branch's side, with
/// the copy's commits replayed before it).
struct Unsettled {
  std::vector<std::string> paths;
  git_oid ours;
  git_oid theirs;
};

/// What a tree holds at a path: its kind ("file", "link", "folder", "submodule"), none when it
/// holds nothing there; `above` names an entry on the way that is no folder.
struct Held {
  std::optional<std::string_view> kind;
  git_oid id{};
  std::uint32_t mode = 0;
  std::optional<std::pair<std::string, std::string_view>> above;  // its path and kind
};

std::string_view kind_of(std::uint32_t mode) {
  switch (mode) {
    case GIT_FILEMODE_TREE:
      return "folder";
    case GIT_FILEMODE_LINK:
      return "link";
    case GIT_FILEMODE_COMMIT:
      return "submodule";
    default:
      return "file";
  }
}

Held held_at(const git_tree* tree, const std::string& path) {
  Held held;
  if (tree == nullptr) return held;
  git_tree_entry* raw = nullptr;
  if (git_tree_entry_bypath(&raw, tree, path.c_str()) == 0) {
    const std::unique_ptr<git_tree_entry, decltype(&git_tree_entry_free)> entry(raw, &git_tree_entry_free);
    held.mode = static_cast<std::uint32_t>(git_tree_entry_filemode(entry.get()));
    held.kind = kind_of(held.mode);
    held.id = *git_tree_entry_id(entry.get());
    return held;
  }
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (git_tree_entry_bypath(&raw, tree, part.c_str()) != 0) break;
    const std::unique_ptr<git_tree_entry, decltype(&git_tree_entry_free)> entry(raw, &git_tree_entry_free);
    const auto mode = static_cast<std::uint32_t>(git_tree_entry_filemode(entry.get()));
    if (mode == GIT_FILEMODE_TREE) continue;
    held.above.emplace(part, kind_of(mode));
    break;
  }
  return held;
}

/// What one side did to a path, from what it held before (`was`) to what it holds (`is`).
std::string change_of(const Held& was, const Held& is) {
  if (!was.kind && !is.kind) return "does not hold it";
  if (!was.kind) return fmt::format("added it as a {}", *is.kind);
  if (!is.kind && is.above)
    return fmt::format("deleted it, holding '{}' as a {}", is.above->first, is.above->second);
  if (!is.kind) return "deleted it";
  if (*was.kind != *is.kind) return fmt::format("made it a {}", *is.kind);
  if (!git_oid_equal(&was.id, &is.id)) return *is.kind == "folder" ? "changed what it holds" : "changed it";
  if (was.mode != is.mode) return "changed its mode";
  return "left it as it was";
}

/// The tree of the commit `id`, none when it cannot be read.
std::optional<Tree> tree_of(git_repository* repo, const git_oid& id) {
  auto commit = make<Commit>(git_commit_lookup, repo, &id);
  if (!commit) return std::nullopt;
  auto tree = make<Tree>(git_commit_tree, commit->get());
  if (!tree) return std::nullopt;
  return std::move(*tree);
}

/// Each path of `unsettled` with what each side did to it, as the refusal names them.
std::string sides_of(git_repository* repo, const Unsettled& unsettled) {
  std::optional<Tree> before;
  if (auto commit = make<Commit>(git_commit_lookup, repo, &unsettled.theirs);
      commit && git_commit_parentcount(commit->get()) > 0)
    before = tree_of(repo, *git_commit_parent_id(commit->get(), 0));
  const std::optional<Tree> copy = tree_of(repo, unsettled.theirs);
  const std::optional<Tree> remote = tree_of(repo, unsettled.ours);
  const auto at = [](const std::optional<Tree>& tree, const std::string& path) {
    return held_at(tree ? tree->get() : nullptr, path);
  };
  std::vector<std::string> named;
  for (const std::string& path : unsettled.paths) {
    const Held was = at(before, path);
    named.push_back(fmt::format("'{}' (the working copy {}; the remote branch {})", path,
                                change_of(was, at(copy, path)), change_of(was, at(remote, path))));
  }
  return fmt::format("{}", fmt::join(named, ", "));
}

/// The refusal of replaying the copy's own commits on branch `name` where a replay stopped on
/// `unsettled`, each path named with what each side did to it.
GitFailure unreplayable(git_repository* repo, const std::string& name, const Unsettled& unsettled,
                        const std::string& where) {
  return GitFailure::own(fmt::format(
      "the working copy's own commits on branch {0} and the remote branch {0} change the same files in ways "
      "that cannot be put together: {1}. They cannot be replayed onto it, and nothing was pushed to it; they "
      "stay on the branch {0} of the working copy {2} (git -C '{2}' log origin/{0}..{0} lists them). To "
      "keep the changes, copy those files aside, run git -C '{2}' reset --hard origin/{0}, put them "
      "back and run again; to drop them, run git -C '{2}' reset --hard origin/{0} and run again",
      name, sides_of(repo, unsettled), where));
}

/// How the copy's commits are replayed: a conflicting hunk takes the side of the commit replayed.
git_merge_options replay_merge_options() {
  git_merge_options options = GIT_MERGE_OPTIONS_INIT;
  options.file_favor = GIT_MERGE_FILE_FAVOR_THEIRS;
  return options;
}

/// Replays the commits from `base` (excluded) to `work` onto `onto` in memory, as the rebase does,
/// touching neither the working tree nor the index nor any reference: where the first commit whose
/// replay a hunk's side cannot settle stopped; none when every commit replays.
GitResult<std::optional<Unsettled>> replay_conflicts(git_repository* repo, const git_oid& work,
                                                     const git_oid& base, const git_oid& onto) {
  auto branch = make<AnnotatedCommit>(git_annotated_commit_lookup, repo, &work);
  if (!branch) return std::unexpected(branch.error());
  auto from = make<AnnotatedCommit>(git_annotated_commit_lookup, repo, &base);
  if (!from) return std::unexpected(from.error());
  auto target = make<AnnotatedCommit>(git_annotated_commit_lookup, repo, &onto);
  if (!target) return std::unexpected(target.error());
  auto committer = program_signature();
  if (!committer) return std::unexpected(committer.error());
  git_rebase_options options = GIT_REBASE_OPTIONS_INIT;
  options.inmemory = 1;
  options.merge_options = replay_merge_options();
  auto started = make<Rebase>(git_rebase_init, repo, branch->get(), from->get(), target->get(), &options);
  if (!started) return std::unexpected(started.error());
  git_rebase_operation* operation = nullptr;
  git_oid ours = onto;  // what the next commit is replayed onto
  int code;
  while ((code = git_rebase_next(&operation, started->get())) == 0) {
    auto index = make<Index>(git_rebase_inmemory_index, started->get());
    if (!index) return std::unexpected(index.error());
    if (git_index_has_conflicts(index->get()))
      return Unsettled{conflicted_paths(index->get()), ours, operation->id};
    git_oid id;
    const int committed = git_rebase_commit(&id, started->get(), nullptr, committer->get(), nullptr, nullptr);
    if (committed < 0 && committed != GIT_EAPPLIED) return std::unexpected(GitFailure::last(committed));
    if (committed == 0) ours = id;
  }
  if (code != GIT_ITEROVER) return std::unexpected(GitFailure::last(code));
  return std::nullopt;
}

/// Replays the commits of the local branch `name` above `base` onto `onto`, a conflicting hunk
/// taking the side of the commit being replayed. A replay that a hunk's side cannot settle is
/// found in memory first and refused with nothing checked out (replay_conflicts); any other failure
/// aborts the rebase, leaving the branch where it was. While it runs, the marker of the program's
/// own rebase says whose it is.
GitResult<void> rebase(git_repository* repo, const std::string& name, const git_oid& base,
                       const git_oid& onto, const std::string& where) {
  auto ref = make<Reference>(git_reference_lookup, repo, local_ref(name).c_str());
  if (!ref) return std::unexpected(ref.error());
  auto orig_head = target_of(ref->get());
  if (!orig_head) return std::unexpected(orig_head.error());
  auto unsettled = replay_conflicts(repo, *orig_head, base, onto);
  if (!unsettled) return std::unexpected(unsettled.error());
  if (*unsettled) return std::unexpected(unreplayable(repo, name, **unsettled, where));

  // The branch is named by its reference: the rebase puts HEAD on it.
  auto branch = make<AnnotatedCommit>(git_annotated_commit_from_ref, repo, ref->get());
  if (!branch) return std::unexpected(branch.error());
  auto upstream = make<AnnotatedCommit>(git_annotated_commit_lookup, repo, &base);
  if (!upstream) return std::unexpected(upstream.error());
  auto target = make<AnnotatedCommit>(git_annotated_commit_lookup, repo, &onto);
  if (!target) return std::unexpected(target.error());
  auto committer = program_signature();
  if (!committer) return std::unexpected(committer.error());
  git_rebase_options options = GIT_REBASE_OPTIONS_INIT;
  options.merge_options = replay_merge_options();
  // Files of the working tree's own stay, ignored ones too. Should a conflict come all the same, its
  // sides are written at their own paths, which the abort takes back: never beside them under a
  // made-up name ("<path>~<label>"), which no commit holds and the next run would commit.
  options.checkout_options.checkout_strategy =
      GIT_CHECKOUT_SAFE | GIT_CHECKOUT_DONT_OVERWRITE_IGNORED | GIT_CHECKOUT_USE_OURS;
  if (auto marked = mark_own_rebase(repo, *orig_head, local_ref(name)); !marked) return marked;
  // Removed once the rebase ended, finished or aborted; a rebase left on disk keeps it.
  struct Unmark {
    git_repository* repo;
    ~Unmark() {
      if (git_repository_state(repo) == GIT_REPOSITORY_STATE_NONE) unmark_own_rebase(repo);
    }
  } const unmark{repo};
  refuse_linked_rule_files(options.checkout_options);
  auto started = make<Rebase>(git_rebase_init, repo, branch->get(), upstream->get(), target->get(), &options);
  if (!started) return std::unexpected(started.error());
  git_rebase* running = started->get();
  git_rebase_operation* operation = nullptr;
  const auto aborted = [&](GitFailure failure) -> GitResult<void> {
    auto index = make<Index>(git_repository_index, repo);
    Unsettled unsettled{index ? conflicted_paths(index->get()) : std::vector<std::string>{}, onto,
                        *orig_head};
    // The sides of the commit it stopped at: HEAD is the last one replayed.
    if (operation != nullptr) unsettled.theirs = operation->id;
    if (auto head = branch_tip(repo, "HEAD")) unsettled.ours = *head;
    const bool stopped = !unsettled.paths.empty();
    std::optional<GitFailure> refusal;
    if (stopped) refusal = unreplayable(repo, name, unsettled, where);
    git_rebase_abort(running);
    return std::unexpected(stopped ? std::move(*refusal) : std::move(failure));
  };
  int code;
  while ((code = git_rebase_next(&operation, running)) == 0) {
    logger.info(fmt::format("Next rebase operation : {}", git_oid_tostr_s(&operation->id)));
    git_oid id;
    const int committed = git_rebase_commit(&id, running, nullptr, committer->get(), nullptr, nullptr);
    // A change the remote branch already has is dropped rather than committed again.
    if (committed < 0 && committed != GIT_EAPPLIED) return aborted(GitFailure::last(committed));
  }
  if (code != GIT_ITEROVER) return aborted(GitFailure::last(code));
  if (const int finished = git_rebase_finish(running, nullptr); finished < 0)
    return aborted(GitFailure::last(finished));
  return {};
}

/// Writes `line` on standard error, for the user rather than the log.
void tell_user(const std::string& line) {
  log::write_stderr(line + "\n");
}

/// Whether the entry's file is absent from the working tree.
bool gone(const std::filesystem::path& workdir, std::string_view path) {
  std::error_code ignored;
  return !std::filesystem::exists(std::filesystem::symlink_status(workdir / path, ignored));
}

/// Adds the file at `path` (relative to `workdir`) to `index`, a link as a link; refused when it
/// is a linked rule file (linked_rule_file).
GitResult<void> add_path(git_index* index, const std::filesystem::path& workdir, const std::string& path) {
  if (auto refused = linked_rule_file(workdir, path)) return std::unexpected(std::move(*refused));
  return check(git_index_add_bypath(index, path.c_str()));
}

/// Adds every file under the untracked folder `dir` (relative to `workdir`), links as links,
/// without entering nested repositories' ".git" folders.
GitResult<void> add_folder(git_index* index, const std::filesystem::path& workdir,
                           const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::directory_iterator entries(workdir / dir, error);
  if (error)
    return std::unexpected(
        GitFailure::own(fmt::format("Failed to fs::read_dir({})  : {}", dir.string(), error.message())));
  for (const auto& entry : entries) {
    const std::filesystem::path relative = dir / entry.path().filename();
    // What .gitignore keeps out is never committed, in a new folder as anywhere else.
    int ignored = 0;
    if (auto judged = check(
            git_ignore_path_is_ignored(&ignored, git_index_owner(index), relative.generic_string().c_str()));
        !judged)
      return judged;
    if (ignored) continue;
    const auto status = entry.symlink_status(error);
    if (error)
      return std::unexpected(GitFailure::own(fmt::format("Failed to get entry  : {}", error.message())));
    if (std::filesystem::is_directory(status)) {
      if (entry.path().filename() == ".git") continue;
      if (auto added = add_folder(index, workdir, relative); !added) return added;
    } else if (auto added = add_path(index, workdir, relative.generic_string()); !added) {
      return added;
    }
  }
  return {};
}

}  // namespace

std::optional<GitFailure> linked_rule_file(const std::filesystem::path& workdir, const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().native();
  std::error_code ignored;
  if ((name != ".gitattributes" && name != ".gitignore") ||
      !std::filesystem::is_symlink(std::filesystem::symlink_status(workdir / path, ignored)))
    return std::nullopt;
  std::string where = workdir.native();
  while (where.size() > 1 && where.ends_with('/')) where.pop_back();
  return GitFailure::own(fmt::format(
      "the working copy {} holds its git {} file '{}' as a symbolic link, which no checkout takes back (the "
      "git library would read what it leads to, outside the working copy): nothing was committed or pushed. "
      "Put a file of its own there in place of the link, or remove it, then run again",
      where, name == ".gitignore" ? "ignore" : "attributes", path));
}

std::string WorkingCopy::shown_directory() const {
  std::error_code ignored;
  return std::filesystem::absolute(directory_, ignored).string();
}

std::vector<std::string> conflicted_paths(git_index* index) {
  std::vector<std::string> paths;
  git_index_conflict_iterator* raw = nullptr;
  if (git_index_conflict_iterator_new(&raw, index) < 0) return paths;
  const std::unique_ptr<git_index_conflict_iterator, decltype(&git_index_conflict_iterator_free)> conflicts(
      raw, &git_index_conflict_iterator_free);
  const git_index_entry *ancestor = nullptr, *ours = nullptr, *theirs = nullptr;
  while (git_index_conflict_next(&ancestor, &ours, &theirs, conflicts.get()) == 0)
    for (const git_index_entry* entry : {ours, theirs, ancestor})
      if (entry != nullptr) {
        paths.emplace_back(entry->path);
        break;
      }
  return paths;
}

GitResult<Signature> program_signature() {
  return make<Signature>(git_signature_now, kAuthor, kEmail);
}

GitResult<void> stage_entry(git_index* index, const std::filesystem::path& workdir, std::string_view path,
                            unsigned int status) {
  if (status == GIT_STATUS_INDEX_NEW || status == GIT_STATUS_WT_NEW) {
    if (path.ends_with('/')) {
      while (path.ends_with('/')) path.remove_suffix(1);
      return add_folder(index, workdir, std::filesystem::path(path));
    }
    return add_path(index, workdir, std::string(path));
  }
  const std::string name(path);
  if (status == GIT_STATUS_WT_DELETED || status == GIT_STATUS_INDEX_DELETED || gone(workdir, path))
    return check(git_index_remove_bypath(index, name.c_str()));
  return add_path(index, workdir, name);
}

GitResult<std::optional<git_oid>> WorkingCopy::commit_working_tree(git_repository* repo,
                                                                   const char* update_ref) const {
  auto index = make<Index>(git_repository_index, repo);
  if (!index) return std::unexpected(index.error());
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED;
  auto statuses = make<StatusList>(git_status_list_new, repo, &options);
  if (!statuses) return std::unexpected(statuses.error());
  const std::size_t count = git_status_list_entrycount(statuses->get());
  if (count == 0) {
    logger.info("No changes in the working tree, will not commit anything");
    return std::nullopt;
  }
  const std::filesystem::path workdir = git_repository_workdir(repo);
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = git_status_byindex(statuses->get(), i);
    const git_diff_delta* delta = entry->index_to_workdir ? entry->index_to_workdir : entry->head_to_index;
    if (delta == nullptr || delta->new_file.path == nullptr)
      return std::unexpected(GitFailure::own("Could not get path for entry status entry"));
    if (auto staged = stage_entry(index->get(), workdir, delta->new_file.path, entry->status); !staged)
      return std::unexpected(staged.error());
  }
  git_oid tree_id;
  if (auto written = check(git_index_write(index->get())); !written) return std::unexpected(written.error());
  if (auto written = check(git_index_write_tree(&tree_id, index->get())); !written)
    return std::unexpected(written.error());

  auto head = make<Reference>(git_repository_head, repo);
  if (!head) return std::unexpected(head.error());
  auto parent_id = target_of(head->get());
  if (!parent_id) return std::unexpected(parent_id.error());
  auto parent = make<Commit>(git_commit_lookup, repo, &*parent_id);
  if (!parent) return std::unexpected(parent.error());
  // Folders alone, or files staged back to what HEAD holds, make no commit.
  if (git_oid_equal(&tree_id, git_commit_tree_id(parent->get()))) return std::nullopt;
  auto tree = make<Tree>(git_tree_lookup, repo, &tree_id);
  if (!tree) return std::unexpected(tree.error());
  auto author = program_signature();
  if (!author) return std::unexpected(author.error());
  const std::string message =
      fmt::format("{} - zembu-data-upload",
                  zembu_grpc::time::format_rfc3339_offset(
                      std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now())));
  const git_commit* parents[] = {parent->get()};
  git_oid commit_id;
  if (auto made = check(git_commit_create(&commit_id, repo, update_ref, author->get(), author->get(), nullptr,
                                          message.c_str(), tree->get(), 1, parents));
      !made)
    return std::unexpected(made.error());
  return commit_id;
}

GitResult<git_oid> WorkingCopy::remote_branch(git_repository* repo, const BranchRequest& branch,
                                              const std::optional<ProgressSender>& progress) const {
  const std::string tracking = remote_branch_name(branch.name);
  auto found = make<Reference>(git_branch_lookup, repo, tracking.c_str(), GIT_BRANCH_REMOTE);
  if (found) return target_of(found->get());
  if (found.error().code != GIT_ENOTFOUND || !branch.create_if_missing) return std::unexpected(found.error());
  // A new container: the local branch goes to the remote as it is.
  if (auto pushed = push(repo, local_ref(branch.name), progress); !pushed)
    return std::unexpected(pushed.error());
  found = make<Reference>(git_branch_lookup, repo, tracking.c_str(), GIT_BRANCH_REMOTE);
  if (!found) return std::unexpected(found.error());
  return target_of(found->get());
}

GitResult<git_oid> WorkingCopy::own_work_base(git_repository* repo, const std::string& name,
                                              const git_oid& upstream) const {
  auto tip = branch_tip(repo, local_ref(name));
  if (!tip) return std::unexpected(tip.error());
  // The local branch first, then every tip the remote branch is known to have had.
  std::vector<git_oid> commits = {*tip, upstream};
  const std::string tracking = fmt::format("refs/remotes/{}", remote_branch_name(name));
  auto reflog = make<Reflog>(git_reflog_read, repo, tracking.c_str());
  if (!reflog) return std::unexpected(reflog.error());
  for (std::size_t i = 0; i < git_reflog_entrycount(reflog->get()); ++i) {
    const git_reflog_entry* entry = git_reflog_entry_byindex(reflog->get(), i);
    for (const git_oid* id : {git_reflog_entry_id_old(entry), git_reflog_entry_id_new(entry)})
      if (!git_oid_is_zero(id)) commits.push_back(*id);
  }
  for (const auto& [ref, id] : fetched_from_)
    if (ref == tracking) commits.push_back(id);
  // The first commit against all the others at once: the newest commit of the local branch's history
  // that any of those tips reaches.
  git_oid base;
  const int code = git_merge_base_many(&base, repo, commits.size(), commits.data());
  if (code == 0) return base;
  if (code != GIT_ENOTFOUND) return std::unexpected(GitFailure::last(code));
  return std::unexpected(GitFailure::own(fmt::format(
      "the remote branch {0} shares no history with the working copy's branch {0}, and the working copy "
      "holds no record of an earlier commit of the remote branch in that history, so its own commits "
      "cannot be told apart: nothing was replayed or pushed. The working copy is in {1}: look at it "
      "there, or move it away to start afresh from the remote branch",
      name, shown_directory())));
}

GitResult<void> check_branch_name(const std::string& name) {
  int valid = 0;
  if (git_branch_name_is_valid(&valid, name.c_str()) < 0 || !valid)
    return std::unexpected(GitFailure{GIT_EINVALIDSPEC, GIT_ERROR_REFERENCE,
                                      fmt::format("'{}' is not a valid branch name", name)});
  return {};
}

GitResult<void> WorkingCopy::replay_refusal(git_repository* repo, const std::string& name,
                                            const git_oid& upstream, std::string_view done) const {
  // The copy's own work is replayed from where it starts when HEAD is on the branch; on another
  // branch (or none), every change but the ignored files is committed there and pushed aside.
  auto head = make<Reference>(git_repository_head, repo);
  const bool on_branch = head && git_reference_name(head->get()) == local_ref(name);
  std::optional<Tree> from;
  if (on_branch) {
    auto base = own_work_base(repo, name, upstream);
    if (!base) return std::unexpected(base.error());
    auto commit = make<Commit>(git_commit_lookup, repo, &*base);
    if (!commit) return std::unexpected(commit.error());
    auto tree = make<Tree>(git_commit_tree, commit->get());
    if (!tree) return std::unexpected(tree.error());
    from = std::move(*tree);
  }
  auto blocking = in_the_way(repo, from ? from->get() : nullptr, upstream,
                             on_branch ? OwnWork::Changes : OwnWork::Ignored);
  if (!blocking) return std::unexpected(blocking.error());
  if (blocking->empty()) return {};
  return std::unexpected(GitFailure::own(fmt::format(
      "the remote branch {} brings files or folders where the working copy {} holds its own: ignored by "
      ".gitignore, or of another kind (a file or a link where a folder comes, a folder where a file comes, "
      "a link where a file comes): '{}'. {}, and they were left as they are: move them away (or rename "
      "them), then run again",
      name, shown_directory(), fmt::join(*blocking, "', '"),
      done.empty() ? std::string_view("Nothing was checked out or pushed") : done)));
}

GitResult<void> WorkingCopy::simulated_replay(git_repository* repo, const std::string& name,
                                              const git_oid& upstream,
                                              const std::filesystem::path& aside) const {
  auto tip = branch_tip(repo, local_ref(name));
  if (!tip && tip.error().code == GIT_ENOTFOUND) return {};  // made at the remote's commit: nothing to replay
  if (!tip) return std::unexpected(tip.error());
  git_oid work = *tip;
  auto head = make<Reference>(git_repository_head, repo);
  if (head && git_reference_name(head->get()) == local_ref(name)) {
    // The working tree committed as the run commits it, through a copy of the index.
    auto index = make<Index>(git_repository_index, repo);
    if (!index) return std::unexpected(index.error());
    std::error_code failed;
    if (const char* path = git_index_path(index->get()); path != nullptr)
      std::filesystem::copy_file(path, aside / "index", failed);
    if (failed)
      return std::unexpected(GitFailure::own(fmt::format("could not copy the index: {}", failed.message())));
    auto copy = make<Index>(git_index_open, (aside / "index").c_str());
    if (!copy) return std::unexpected(copy.error());
    git_repository_set_index(repo, copy->get());
    auto committed = commit_working_tree(repo, nullptr);
    if (!committed) return std::unexpected(committed.error());
    if (*committed) work = **committed;
  }
  auto base = own_work_base(repo, name, upstream);
  if (!base) return std::unexpected(base.error());
  auto unsettled = replay_conflicts(repo, work, *base, upstream);
  if (!unsettled) return std::unexpected(unsettled.error());
  if (*unsettled) return std::unexpected(unreplayable(repo, name, **unsettled, shown_directory()));
  return {};
}

GitResult<void> WorkingCopy::prepare(git_repository* repo, const BranchRequest& branch,
                                     const std::optional<ProgressSender>& progress) const {
  if (auto valid = check_branch_name(branch.name); !valid) return valid;
  auto head = make<Reference>(git_repository_head, repo);
  if (!head) return std::unexpected(head.error());
  const std::string head_ref = git_reference_name(head->get());
  const std::string ref = local_ref(branch.name);
  auto tracking =
      make<Reference>(git_branch_lookup, repo, remote_branch_name(branch.name).c_str(), GIT_BRANCH_REMOTE);
  if (!tracking && (tracking.error().code != GIT_ENOTFOUND || !branch.create_if_missing))
    return std::unexpected(tracking.error());

  // What stands in the way of the remote branch refuses the operation before anything changes.
  if (tracking) {
    auto upstream = target_of(tracking->get());
    if (!upstream) return std::unexpected(upstream.error());
    if (auto refused = replay_refusal(repo, branch.name, *upstream, {}); !refused) return refused;
  }

  // The local branch follows the remote one; only a container new to the remote starts at HEAD.
  if (auto tip = branch_tip(repo, ref); !tip) {
    if (tip.error().code != GIT_ENOTFOUND) return std::unexpected(tip.error());
    auto start = target_of(tracking ? tracking->get() : head->get());
    if (!start) return std::unexpected(start.error());
    auto commit = make<Commit>(git_commit_lookup, repo, &*start);
    if (!commit) return std::unexpected(commit.error());
    if (auto created = make<Reference>(git_branch_create, repo, branch.name.c_str(), commit->get(), 0);
        !created)
      return std::unexpected(created.error());
  }

  auto committed = commit_working_tree(repo, "HEAD");
  if (!committed) return std::unexpected(committed.error());
  if (!*committed || head_ref == ref) return replay_and_push(repo, branch, std::nullopt, progress);

  const std::string head_branch = head_ref.starts_with("refs/heads/") ? head_ref.substr(11) : head_ref;
  const std::string dated =
      fmt::format("{}-{:%Y%m%d%H%M%S}", head_branch,
                  std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  logger.warn(
      fmt::format("Work was committed & rebased from branch {} although it was asked for branch {}. We'll "
                  "create a new dated branch to push on & leave it up to the customer to pick which data "
                  "to choose from",
                  head_ref, branch.name));
  // On no branch, the commit is named by its id: no local name leads back to it.
  auto made = branch_tip(repo, "HEAD");
  if (!made) return std::unexpected(made.error());
  char id[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(id, sizeof id, &*made);
  const bool detached = git_repository_head_detached(repo) == 1;
  if (auto pushed = push(repo, fmt::format("{}:refs/heads/{}", head_ref, dated), progress); !pushed)
    return pushed;
  auto replayed = replay_and_push(repo, branch, dated, progress);
  // The replay checks the asked branch out, even when it fails once started: the new files leave
  // the user's folder, and the log alone would not say where they went.
  auto now = make<Reference>(git_repository_head, repo);
  const bool moved = now && git_reference_name(now->get()) == ref;
  const std::string where = shown_directory();
  const std::string holds = moved ? fmt::format("the working copy now holds {}", branch.name)
                                  : std::string("the working copy still holds them");
  if (detached)
    tell_user(fmt::format(
        "Warning: the working copy {} was on no branch (its HEAD detached), not on {}: its changes were "
        "committed as {} and pushed to the new branch {}, and {}.{}",
        where, branch.name, id, dated, holds,
        moved ? fmt::format(" To get them back: git -C \"{}\" checkout {}", where, id) : std::string()));
  else
    tell_user(fmt::format(
        "Warning: the working copy {} was on branch {}, not on {}: its changes were committed on {} and "
        "pushed to the new branch {}, and {}.{}",
        where, head_branch, branch.name, head_branch, dated, holds,
        moved ? fmt::format(" To get them back: git -C \"{}\" checkout {}", where,
                            branch.left_branch_goes ? std::string(id) : head_branch)
              : std::string()));
  return replayed;
}

GitResult<void> WorkingCopy::replay_and_push(git_repository* repo, const BranchRequest& branch,
                                             const std::optional<std::string>& dated,
                                             const std::optional<ProgressSender>& progress) const {
  const std::string ref = local_ref(branch.name);
  for (int attempt = 1;; ++attempt) {
    auto upstream = remote_branch(repo, branch, progress);
    if (!upstream) return std::unexpected(upstream.error());
    // The first replay was judged before the copy's work was committed; a later one goes onto
    // what the remote received meanwhile.
    if (attempt > 1)
      if (auto refused = replay_refusal(
              repo, branch.name, *upstream,
              fmt::format(
                  "Nothing was pushed to {0}{1}: the working copy holds its changes on its branch {0}, "
                  "replayed onto what the remote branch held before",
                  branch.name,
                  dated ? fmt::format(" (they were pushed to the new branch {})", *dated) : std::string()));
          !refused)
        return refused;
    auto base = own_work_base(repo, branch.name, *upstream);
    if (!base) return std::unexpected(base.error());
    if (auto rebased = rebase(repo, branch.name, *base, *upstream, shown_directory()); !rebased)
      return rebased;
    auto tip = branch_tip(repo, ref);
    if (!tip) return std::unexpected(tip.error());
    if (!branch.push || git_oid_equal(&*tip, &*upstream)) return {};
    auto pushed = push(repo, ref, progress);
    if (pushed || pushed.error().code != GIT_ENONFASTFORWARD || attempt == kPushAttempts) return pushed;
    logger.warn(fmt::format("The remote refused {} (attempt {} of {}): fetching and rebasing again", ref,
                            attempt, kPushAttempts));
    if (auto fetched = fetch(repo, false, progress); !fetched) return fetched;
  }
}

}  // namespace zembu_common::data::git
