#include <fmt/format.h>
#include <fmt/ranges.h>
#include <git2/sys/odb_backend.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <zembu_common/data/git/library_files.hpp>
#include <zembu_common/data/git/working_copy.hpp>
#include <zembu_common/data/partial_file.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/log/stderr.hpp>
#include <zembu_common/utils/platform.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/userinfo.hpp>

namespace zembu_common::data::git {

namespace {

constexpr log::Logger logger("zembu_common::data::git");

std::string quoted(const std::filesystem::path& path) {
  std::string out;
  zembu_grpc::debug::write_string(out, path.string());
  return out;
}

/// The priority of the object store of a judgement's own among a copy's: above the copy's own
/// (libgit2 gives its loose and packed stores 1 and 2), so that it takes every object written.
constexpr int kAsidePriority = 100;
/// The name of a dry run's private repository, before its chosen characters.
constexpr std::string_view kDryRunStem = "dry-run-";

/// The most bytes read of a state file of the repository's folder (a few object ids).
constexpr std::size_t kMaxStateFileBytes = 1024 * 1024;
/// The most bytes read of a log of the repository's folder: a line for each change of a reference.
constexpr std::size_t kMaxLogFileBytes = 256 * 1024 * 1024;

/// The text of a file of the repository's own folder, its final line feed dropped.
std::optional<std::string> state_file(git_repository* repo, std::string_view name) {
  auto text =
      utils::platform::read_file(std::filesystem::path(git_repository_path(repo)) / name, kMaxStateFileBytes);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  return std::move(*text);
}

}  // namespace

std::string local_ref(std::string_view name) {
  return fmt::format("refs/heads/{}", name);
}

std::string remote_branch_name(std::string_view name) {
  return fmt::format("{}/{}", kRemote, name);
}

GitResult<OpenCopy> WorkingCopy::open(const std::optional<BranchRequest>& branch,
                                      const std::optional<ProgressSender>& progress) const {
  if (auto started = prepare_libgit2(directory_); !started) return std::unexpected(started.error());
  OpenCopy copy{std::make_unique<WorkingCopyLock>(directory_), nullptr};
  std::error_code ignored;
  const bool cloned = !std::filesystem::exists(directory_, ignored);
  if (cloned)
    if (auto made = clone(progress); !made) return std::unexpected(made.error());
  auto repo = open_checked();
  if (!repo) return std::unexpected(repo.error());
  copy.repo = std::move(*repo);
  if (auto locked = copy.lock->lock_file(git_repository_path(copy.repo.get())); !locked)
    return std::unexpected(locked.error());
  if (auto dropped = drop_secrets(copy.repo.get()); !dropped) return std::unexpected(dropped.error());
  if (auto settled = settle_interrupted(copy.repo.get()); !settled) return std::unexpected(settled.error());
  if (!cloned)
    if (auto fetched = fetch(copy.repo.get(), false, progress); !fetched)
      return std::unexpected(fetched.error());
  if (branch)
    if (auto prepared = prepare(copy.repo.get(), *branch, progress); !prepared)
      return std::unexpected(prepared.error());
  return copy;
}

GitResult<void> WorkingCopy::transfer_refusal(const std::optional<std::string>& branch) const {
  if (auto started = prepare_libgit2(directory_); !started) return std::unexpected(started.error());
  std::error_code ignored;
  if (!std::filesystem::exists(directory_, ignored)) return {};
  auto repo = open_checked();
  if (!repo) return std::unexpected(repo.error());
  auto interrupted = interrupted_operation(repo->get());
  if (!interrupted) return std::unexpected(std::move(interrupted.error()));
  if (branch && !*interrupted) {
    if (auto valid = check_branch_name(*branch); !valid) return valid;
    auto temp = utils::platform::user_temp_dir();
    if (!temp) return std::unexpected(GitFailure::own(temp.error().text()));
    // Those of dry runs that were killed go first; a live run's are held and stay.
    partial_file::remove_left(*temp, kDryRunStem, partial_file::Made::Kind::Folder);
    // Gone once judged, whatever the judgement, and on an ending signal.
    const partial_file::Made aside(*temp, kDryRunStem, partial_file::Made::Kind::Folder, 0700);
    if (!aside.made())
      return std::unexpected(GitFailure::own(
          fmt::format("could not make a folder in {}: {}", quoted(*temp), std::strerror(errno))));
    const std::string pattern = aside.path().string();
    auto upstream = fetch_aside(repo->get(), *branch, pattern);
    if (!upstream) return std::unexpected(std::move(upstream.error()));
    if (*upstream) {
      if (auto refused = replay_refusal(repo->get(), *branch, **upstream, {}); !refused) return refused;
      if (auto refused = simulated_replay(repo->get(), *branch, **upstream, pattern); !refused)
        return refused;
    }
  }
  // What the run would commit, each file of a new folder too: the paths it would stage.
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
  auto statuses = make<StatusList>(git_status_list_new, repo->get(), &options);
  if (!statuses) return std::unexpected(statuses.error());
  const std::filesystem::path workdir = git_repository_workdir(repo->get());
  for (std::size_t i = 0; i < git_status_list_entrycount(statuses->get()); ++i) {
    const git_status_entry* entry = git_status_byindex(statuses->get(), i);
    const git_diff_delta* delta = entry->index_to_workdir ? entry->index_to_workdir : entry->head_to_index;
    if (delta == nullptr || delta->new_file.path == nullptr) continue;
    if (auto refused = linked_rule_file(workdir, delta->new_file.path))
      return std::unexpected(std::move(*refused));
  }
  return {};
}

GitResult<std::optional<git_oid>> WorkingCopy::fetch_aside(git_repository* repo, const std::string& name,
                                                           const std::filesystem::path& aside) const {
  {
    auto made = make<Repository>(git_repository_init, aside.c_str(), 1u);
    if (!made) return std::unexpected(made.error());
  }
  // The copy's objects are the new repository's too, and its remote-tracking branches tell the
  // remote what need not be sent.
  const std::filesystem::path objects = std::filesystem::path(git_repository_path(repo)) / "objects";
  if (auto saved = utils::platform::save_file_atomically(aside / "objects" / "info" / "alternates",
                                                         objects.string() + "\n", 0600);
      !saved)
    return std::unexpected(GitFailure::own(saved.error().text()));
  auto store = make<Repository>(git_repository_open_bare, aside.c_str());
  if (!store) return std::unexpected(store.error());
  const std::string tracking = fmt::format("refs/remotes/{}/", kRemote);
  git_reference_iterator* raw = nullptr;
  if (auto listed = check(git_reference_iterator_glob_new(&raw, repo, (tracking + "*").c_str())); !listed)
    return std::unexpected(listed.error());
  const std::unique_ptr<git_reference_iterator, decltype(&git_reference_iterator_free)> refs(
      raw, &git_reference_iterator_free);
  git_reference* found = nullptr;
  while (git_reference_next(&found, refs.get()) == 0) {
    const Reference ref(found);
    const git_oid* id = git_reference_target(ref.get());
    if (id == nullptr) continue;  // origin/HEAD names another
    git_reference* copied = nullptr;
    if (auto made =
            check(git_reference_create(&copied, store->get(), git_reference_name(ref.get()), id, 1, nullptr));
        !made)
      return std::unexpected(made.error());
    git_reference_free(copied);
  }
  const std::string url = remote_url(credentials_.git_url());
  auto remote = make<Remote>(git_remote_create, store->get(), kRemote.data(), url.c_str());
  if (!remote) return std::unexpected(remote.error());
  RemoteSession session(credentials_, std::nullopt);
  auto callbacks = session.callbacks();
  if (!callbacks) return std::unexpected(std::move(callbacks.error()));
  git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
  options.callbacks = *callbacks;
  if (auto fetched = session.check(git_remote_fetch(remote->get(), nullptr, &options, nullptr)); !fetched)
    return std::unexpected(fetched.error());
  fetched_from_.insert(fetched_from_.end(), session.moved_from().begin(), session.moved_from().end());
  auto upstream = make<Reference>(git_reference_lookup, store->get(), (tracking + name).c_str());
  if (!upstream && upstream.error().code == GIT_ENOTFOUND) return std::nullopt;
  if (!upstream) return std::unexpected(upstream.error());
  const git_oid* id = git_reference_target(upstream->get());
  if (id == nullptr) return std::nullopt;
  git_odb* odb = nullptr;
  if (auto opened = check(git_repository_odb(&odb, repo)); !opened) return std::unexpected(opened.error());
  const std::unique_ptr<git_odb, decltype(&git_odb_free)> held(odb, &git_odb_free);
  if (auto added = check(git_odb_add_disk_alternate(odb, (aside / "objects").c_str())); !added)
    return std::unexpected(added.error());
  // Ahead of the copy's own object stores: what a judgement writes goes there.
  git_odb_backend* loose = nullptr;
  if (auto made = check(git_odb_backend_loose(&loose, (aside / "objects").c_str(), -1, 0, 0, 0)); !made)
    return std::unexpected(made.error());
  if (auto added = check(git_odb_add_backend(odb, loose, kAsidePriority)); !added) {
    loose->free(loose);
    return std::unexpected(added.error());
  }
  return *id;
}

GitResult<void> WorkingCopy::clone(const std::optional<ProgressSender>& progress) const {
  logger.info("Cloning repo");
  // Cloned beside the working directory, then moved into place: an interrupted clone leaves no
  // half-made copy, and another program cloning at the same time keeps its own. A clone stopped by
  // Ctrl-C or another ending signal leaves nothing either.
  // The folders on the way are made as the git library made them for a clone of its own.
  const std::filesystem::path parent =
      directory_.has_parent_path() ? directory_.parent_path() : std::filesystem::path(".");
  std::error_code unmade;
  std::filesystem::create_directories(parent, unmade);
  const std::string stem = fmt::format(".{}.clone-", directory_.filename().string());
  // What a killed clone left here goes first; another run cloning here now keeps its own.
  partial_file::remove_left(parent, stem, partial_file::Made::Kind::Folder);
  partial_file::Made made(parent, stem, partial_file::Made::Kind::Folder, 0777);
  if (!made.made())
    return std::unexpected(GitFailure::own(fmt::format("cannot make a folder beside {} to clone into: {}",
                                                       directory_.string(), std::strerror(errno))));
  const std::filesystem::path& temporary = made.path();
  RemoteSession session(credentials_, progress);
  auto callbacks = session.callbacks();
  if (!callbacks) return std::unexpected(std::move(callbacks.error()));
  git_clone_options options = GIT_CLONE_OPTIONS_INIT;
  options.fetch_opts.callbacks = *callbacks;
  refuse_linked_rule_files(options.checkout_opts);
  git_repository* raw = nullptr;
  const std::string url = remote_url(credentials_.git_url());
  const int code = git_clone(&raw, url.c_str(), temporary.c_str(), &options);
  Repository cloned(raw);
  // A failed clone goes with `made`.
  if (code < 0) return std::unexpected(session.failure(code));
  cloned.reset();
  // Someone else's clone took the place first: theirs is used, and this one goes.
  made.place(directory_);
  return {};
}

GitResult<Repository> WorkingCopy::open_checked() const {
  auto repo = make<Repository>(git_repository_open, directory_.c_str());
  if (!repo) return repo;
  auto remote = make<Remote>(git_remote_lookup, repo->get(), kRemote.data());
  const char* url = remote ? git_remote_url(remote->get()) : nullptr;
  const std::string wanted = remote_url(credentials_.git_url());
  if (url == nullptr || remote_url(url) != wanted)
    return std::unexpected(GitFailure::own(fmt::format(
        "the working directory {} is not a clone of {}: its remote \"origin\" is {}", directory_.string(),
        log::mask_url(credentials_.git_url()), url ? log::mask_url(url) : std::string("missing"))));
  return repo;
}

GitResult<void> WorkingCopy::drop_secrets(git_repository* repo) const {
  auto remote = make<Remote>(git_remote_lookup, repo, kRemote.data());
  if (!remote) return std::unexpected(remote.error());
  const std::string wanted = remote_url(credentials_.git_url());
  if (git_remote_url(remote->get()) == wanted) return {};
  // A copy made with the secrets in its remote's address (by an older build, or with other
  // credentials): its files lose them before it is used.
  if (auto scrubbed = scrub_addresses(repo); !scrubbed) return scrubbed;
  return check(git_remote_set_url(repo, kRemote.data(), wanted.c_str()));
}

GitResult<void> scrub_addresses(git_repository* repo) {
  const std::filesystem::path folder = git_repository_path(repo);
  std::vector<std::filesystem::path> files = {folder / "FETCH_HEAD"};
  std::error_code failed;
  for (auto it = std::filesystem::recursive_directory_iterator(folder / "logs", failed);
       !failed && it != std::filesystem::recursive_directory_iterator(); it.increment(failed))
    if (it->is_regular_file(failed)) files.push_back(it->path());
  for (const std::filesystem::path& file : files) {
    const auto text = utils::platform::read_file(file, kMaxLogFileBytes);
    if (!text && text.error().kind == utils::platform::ReadError::Kind::System)
      continue;  // FETCH_HEAD before any fetch
    if (!text)
      return std::unexpected(
          GitFailure::own(fmt::format("{} cannot be read: {}", quoted(file), text.error().text())));
    const std::string scrubbed = zembu_grpc::userinfo::removed_in_text(*text);
    if (scrubbed == *text) continue;
    const auto status = std::filesystem::status(file, failed);
    const auto mode = static_cast<mode_t>(status.permissions() & std::filesystem::perms::mask);
    if (auto saved = utils::platform::save_file_atomically(file, scrubbed, failed ? 0644 : mode); !saved)
      return std::unexpected(GitFailure::own(saved.error().text()));
  }
  return {};
}

namespace {

/// An operation a working copy can be found in the middle of, as the user names it and ends it.
struct Unfinished {
  std::string_view name;
  /// The git command that finishes or aborts it ("merge" for "git merge --abort").
  std::string_view command;
};

Unfinished unfinished(int state) {
  switch (state) {
    case GIT_REPOSITORY_STATE_MERGE:
      return {"merge", "merge"};
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
      return {"revert", "revert"};
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
      return {"cherry-pick", "cherry-pick"};
    case GIT_REPOSITORY_STATE_BISECT:
      return {"bisect", "bisect"};
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX:
      return {"patch application (git am)", "am"};
    default:
      return {"rebase", "rebase"};
  }
}

/// The text of the marker of a rebase of the program's own, started from `orig_head` on the
/// reference `head_name`: what git writes in rebase-merge/ for that rebase.
std::string own_rebase_text(std::string_view orig_head, std::string_view head_name) {
  return fmt::format("{}\n{}", orig_head, head_name);
}

/// The folder of the working tree, as shown to the user.
std::string shown_workdir(git_repository* repo) {
  std::filesystem::path workdir = git_repository_workdir(repo);
  if (!workdir.has_filename()) workdir = workdir.parent_path();
  return workdir.string();
}

/// Puts every file of the working tree that HEAD does not hold as it is, ignored files aside, in
/// the stash; conflicted entries are taken as the working tree has them. Whether there was anything
/// to keep.
GitResult<bool> stash_working_tree(git_repository* repo) {
  auto index = make<Index>(git_repository_index, repo);
  if (!index) return std::unexpected(index.error());
  const std::vector<std::string> conflicted = conflicted_paths(index->get());
  if (!conflicted.empty()) {
    const std::filesystem::path workdir = git_repository_workdir(repo);
    for (const std::string& path : conflicted)
      if (auto staged = stage_entry(index->get(), workdir, path, GIT_STATUS_WT_MODIFIED); !staged)
        return std::unexpected(staged.error());
    if (auto written = check(git_index_write(index->get())); !written)
      return std::unexpected(written.error());
  }
  auto stasher = program_signature();
  if (!stasher) return std::unexpected(stasher.error());
  git_oid id;
  const int code = git_stash_save(&id, repo, stasher->get(), "working tree of an interrupted rebase",
                                  GIT_STASH_INCLUDE_UNTRACKED);
  if (code == GIT_ENOTFOUND) return false;  // nothing to stash
  if (auto saved = check(code); !saved) return std::unexpected(saved.error());
  return true;
}

/// The branch a reference of the program's own rebase names, as the user is shown it.
std::string_view shown_branch(std::string_view head_name) {
  if (head_name.starts_with("refs/heads/")) head_name.remove_prefix(11);
  return head_name;
}

/// Brings the program's own rebase, interrupted, back to where it started: what the working tree
/// holds is put in the stash first, then the working tree goes to the commit it started from, which
/// overwrites nothing that is not the rebase's own (interrupted_operation judged that no ignored
/// file is in the way), and the branch's name goes back on HEAD; the user is told.
GitResult<void> recover_own_rebase(git_repository* repo, const OwnRebase& own) {
  git_oid id;
  if (auto parsed = check(git_oid_fromstr(&id, own.orig_head.c_str())); !parsed) return parsed;
  auto commit = make<Commit>(git_commit_lookup, repo, &id);
  if (!commit) return std::unexpected(commit.error());
  auto kept = stash_working_tree(repo);
  if (!kept) return std::unexpected(kept.error());
  // The stash left the working tree at HEAD, the rebase's: a checkout from there that finds
  // anything else stops rather than overwrite it.
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  checkout.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_DONT_OVERWRITE_IGNORED;
  refuse_linked_rule_files(checkout);
  if (auto restored = check(git_checkout_tree(repo, reinterpret_cast<git_object*>(commit->get()), &checkout));
      !restored)
    return restored;
  if (auto cleaned = check(git_repository_state_cleanup(repo)); !cleaned) return cleaned;
  // The branch has not moved during the rebase: going back is putting HEAD on it.
  const int code = own.head_name.starts_with("refs/") ? git_repository_set_head(repo, own.head_name.c_str())
                                                      : git_repository_set_head_detached(repo, &id);
  if (code < 0) return check(code);
  const std::string where = shown_workdir(repo);
  log::write_stderr(fmt::format(
      "Warning: the working copy {} was left in the middle of a rebase by an earlier run that did not end: "
      "it is back on {} as it was before that rebase ({}){}\n",
      where, shown_branch(own.head_name), own.orig_head.substr(0, 12),
      *kept ? fmt::format(", and what its working tree held is kept in the stash (git -C \"{}\" stash show "
                          "--include-untracked -p stash@{{0}})",
                          where)
            : std::string()));
  return {};
}

/// The refusal of an operation of the user's found in the middle, with what to do.
GitFailure users_operation(int state, const std::string& where) {
  const Unfinished what = unfinished(state);
  const std::string ending =
      state == GIT_REPOSITORY_STATE_BISECT
          ? fmt::format("end it there (git -C '{}' bisect reset)", where)
          : fmt::format(
                "finish it there (git -C '{0}' {1} --continue, once its conflicts are resolved and "
                "added) or abort it (git -C '{0}' {1} --abort)",
                where, what.command);
  return GitFailure::own(fmt::format(
      "the working copy {} is in the middle of a {} that this program did not start: nothing was changed. "
      "To go on, {}, then run again",
      where, what.name, ending));
}

/// The tree of the commit HEAD leads to.
GitResult<Tree> head_tree(git_repository* repo) {
  auto head = make<Object>(git_revparse_single, repo, "HEAD^{tree}");
  if (!head) return std::unexpected(head.error());
  return Tree(reinterpret_cast<git_tree*>(head->release()));
}

}  // namespace

GitResult<std::optional<OwnRebase>> interrupted_operation(git_repository* repo) {
  const int state = git_repository_state(repo);
  const std::string where = shown_workdir(repo);
  if (state == GIT_REPOSITORY_STATE_NONE) {
    // Conflicts without an operation around them are the user's too: a stash applied, a squashed
    // merge or a checkout that merged stopped on them. Committed, their markers would be pushed.
    auto index = make<Index>(git_repository_index, repo);
    if (!index) return std::unexpected(index.error());
    const std::vector<std::string> conflicted = conflicted_paths(index->get());
    if (conflicted.empty()) return std::nullopt;
    return std::unexpected(GitFailure::own(fmt::format(
        "the working copy {0} holds conflicts that this program did not make, in '{1}': nothing was "
        "changed. To go on, resolve them there (edit each file, then git -C '{0}' add it), then run again",
        where, fmt::join(conflicted, "', '"))));
  }
  const auto marker = state_file(repo, kOwnRebaseMarker);
  auto head_name = state_file(repo, "rebase-merge/head-name");
  auto orig_head = state_file(repo, "rebase-merge/orig-head");
  if (state != GIT_REPOSITORY_STATE_REBASE_MERGE || !marker || !head_name || !orig_head ||
      *marker != own_rebase_text(*orig_head, *head_name))
    return std::unexpected(users_operation(state, where));
  OwnRebase own{std::move(*head_name), std::move(*orig_head)};
  git_oid id;
  if (auto parsed = check(git_oid_fromstr(&id, own.orig_head.c_str())); !parsed)
    return std::unexpected(parsed.error());
  // The stash keeps every file but the ignored ones: those where the commit the rebase started
  // from holds something would be overwritten going back.
  auto from = head_tree(repo);
  if (!from) return std::unexpected(from.error());
  auto blocking = in_the_way(repo, from->get(), id, OwnWork::Ignored);
  if (!blocking) return std::unexpected(blocking.error());
  if (!blocking->empty())
    return std::unexpected(GitFailure::own(fmt::format(
        "the working copy {} was left in the middle of a rebase by an earlier run that did not end, and "
        "going "
        "back to where it started ({} on {}) would overwrite files of its that no commit holds (ignored by "
        ".gitignore): '{}'. Nothing was changed, and they were left as they are: move them away (or rename "
        "them), then run again",
        where, own.orig_head.substr(0, 12), shown_branch(own.head_name), fmt::join(*blocking, "', '"))));
  return own;
}

GitResult<void> settle_interrupted(git_repository* repo) {
  auto found = interrupted_operation(repo);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found)
    if (auto recovered = recover_own_rebase(repo, **found); !recovered) return recovered;
  // Gone with the rebase it marked, or left by a run that ended between its rebase and the marker's
  // removal.
  unmark_own_rebase(repo);
  return {};
}

GitResult<void> mark_own_rebase(git_repository* repo, const git_oid& orig_head,
                                const std::string& head_name) {
  char id[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(id, sizeof id, &orig_head);
  const std::filesystem::path marker = std::filesystem::path(git_repository_path(repo)) / kOwnRebaseMarker;
  if (auto saved = utils::platform::save_file_atomically(marker, own_rebase_text(id, head_name) + "\n", 0644);
      !saved)
    return std::unexpected(GitFailure::own(saved.error().text()));
  return {};
}

void unmark_own_rebase(git_repository* repo) {
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(git_repository_path(repo)) / kOwnRebaseMarker, ignored);
}

GitResult<void> WorkingCopy::fetch(git_repository* repo, bool prune,
                                   const std::optional<ProgressSender>& progress) const {
  logger.info(fmt::format("Fetching {} for repo {} at location {}", kRemote,
                          log::mask_url(credentials_.git_url()), quoted(directory_)));
  auto remote = make<Remote>(git_remote_lookup, repo, kRemote.data());
  if (!remote) return std::unexpected(remote.error());
  RemoteSession session(credentials_, progress);
  auto callbacks = session.callbacks();
  if (!callbacks) return std::unexpected(std::move(callbacks.error()));
  git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
  options.callbacks = *callbacks;
  options.prune = prune ? GIT_FETCH_PRUNE : GIT_FETCH_NO_PRUNE;
  if (auto fetched = session.check(git_remote_fetch(remote->get(), nullptr, &options, nullptr)); !fetched)
    return fetched;
  fetched_from_.insert(fetched_from_.end(), session.moved_from().begin(), session.moved_from().end());
  const git_indexer_progress* stats = git_remote_stats(remote->get());
  if (stats->local_objects > 0)
    logger.info(fmt::format("\rReceived {}/{} objects in {} bytes (used {} local objects)",
                            stats->indexed_objects, stats->total_objects, stats->received_bytes,
                            stats->local_objects));
  else
    logger.info(fmt::format("\rReceived {}/{} objects in {} bytes", stats->indexed_objects,
                            stats->total_objects, stats->received_bytes));
  return {};
}

GitResult<void> WorkingCopy::push(git_repository* repo, const std::string& refspec,
                                  const std::optional<ProgressSender>& progress) const {
  auto remote = make<Remote>(git_remote_lookup, repo, kRemote.data());
  if (!remote) return std::unexpected(remote.error());
  RemoteSession session(credentials_, progress);
  auto callbacks = session.callbacks();
  if (!callbacks) return std::unexpected(std::move(callbacks.error()));
  git_push_options options = GIT_PUSH_OPTIONS_INIT;
  options.callbacks = *callbacks;
  // The pack is built on as many threads as there are processors: looking for deltas between the
  // objects sent takes seconds of processor time for a thousand files of random bytes.
  options.pb_parallelism = 0;
  char* specs[] = {const_cast<char*>(refspec.c_str())};
  const git_strarray refspecs{specs, 1};
  logger.info(fmt::format("Pushing {} to {}", refspec, kRemote));
  if (auto pushed = session.check(git_remote_push(remote->get(), &refspecs, &options)); !pushed)
    return pushed;
  if (!session.refused().empty())
    return std::unexpected(
        GitFailure{GIT_ENONFASTFORWARD, GIT_ERROR_REFERENCE,
                   fmt::format("the remote refused {}", fmt::join(session.refused(), ", "))});
  return {};
}

}  // namespace zembu_common::data::git
