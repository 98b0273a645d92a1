// The working copy of a git data store: a full clone of the store's repository (remote "origin")
// that the back end brings up to date, records as a commit, rebases and pushes.
//
// A container is a branch. Preparing a branch, which every operation naming a container does:
//   1. the local branch is made when missing, at the remote branch (at HEAD's commit when the
//      remote has none and creation is asked);
//   2. changes in the working tree are committed onto the branch HEAD is on, by "zembu-cli" with
//      the message "<RFC 3339 time> - zembu-data-upload"; when HEAD is on another branch, that
//      commit goes to a new dated branch "<HEAD's branch>-<%Y%m%d%H%M%S>" on the remote;
//   3. the copy's own commits on the local branch are replayed onto the remote branch, a
//      conflicting hunk taking the local side; HEAD ends on the branch, the working tree at its tip.
//      A commit that the remote branch ever held, by what the copy knows of its tips (the
//      remote-tracking branch now, that branch's reflog, and where this operation's fetches moved
//      it from), is the remote's, not the copy's, and is never replayed: a remote branch that was
//      replaced (a forced push) does not get its removed history back. When the local branch's
//      history holds no commit of a known tip, the copy's own commits cannot be told apart: the
//      branch is left alone and the operation fails, pushing nothing;
//   4. when the local branch is ahead, it is pushed without force; a push the remote refuses
//      (someone pushed meanwhile) is followed by a fetch and a new rebase, at most 3 attempts.
// A failed rebase is aborted. Nothing pushed by others is ever overwritten, and nothing the
// copy's commits do not hold is ever discarded:
//   - a copy found in the middle of an operation is brought back only when the operation is a
//     rebase of the program's own, interrupted (its marker, kOwnRebaseMarker, says so), and only
//     after what its working tree holds is put in the stash; the user is told on standard error.
//     The user's own merge, rebase, cherry-pick, revert, bisect or patch application is theirs, and
//     so are conflicts in the index outside any operation: the copy is refused, untouched, with
//     what to do;
//   - what stands in the way of the remote branch's tree (in_the_way) stops the operation before
//     anything is committed or checked out, naming it: a file ignored by .gitignore where the
//     remote branch brings a file or a folder, and an entry of the copy's own work of another kind
//     than the remote's at its path (a file or a link where it brings a folder, a folder where it
//     brings a file, a link where it brings a file): its replay would leave the remote's side beside
//     it under a made-up name. Ignored files are never committed;
//   - a replay that no hunk's side settles (a change of the copy's to a file the remote deleted, a
//     commit of the copy's adding a file where the remote brings a folder) is found in memory and
//     refused before anything is checked out; a conflict met all the same aborts the rebase without
//     leaving either side of it beside a file;
//   - the program's own interrupted rebase is brought back only when going back overwrites no
//     ignored file: one in the way of the commit it started from refuses it, naming it, with
//     nothing changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/data/git/handles.hpp>
#include <zembu_common/data/git/lock.hpp>
#include <zembu_common/data/git/remote.hpp>

namespace zembu_common::data::git {

inline constexpr std::string_view kRemote = "origin";
/// How often a push the remote refused is tried again after a new fetch and rebase.
inline constexpr int kPushAttempts = 3;

/// The branch an operation works on and what it may do with it.
struct BranchRequest {
  std::string name;
  /// Make the branch, here and on the remote, when the remote has none.
  bool create_if_missing = false;
  /// Push the branch when it is ahead of the remote; without, new commits stay local.
  bool push = true;
  /// The branch the copy leaves is deleted next, so a way back to its changes cannot name it.
  bool left_branch_goes = false;
};

/// A working copy held by one operation: the lock and the open repository.
struct OpenCopy {
  std::unique_ptr<WorkingCopyLock> lock;
  Repository repo;
};

class WorkingCopy {
 public:
  WorkingCopy(const ai::dez::GitDataCredentials& credentials, std::filesystem::path directory)
      : credentials_(credentials), directory_(directory.lexically_normal()) {
    // "copy/" names the folder "copy": its clone is made beside it, named after it.
    if (!directory_.has_filename() && directory_.has_parent_path()) directory_ = directory_.parent_path();
  }

  /// Takes the copy's lock; clones the repository from remote_url() when the working directory is
  /// missing, else opens it (refused unless its "origin" is the store's URL, user information
  /// aside; one that holds secrets loses them, scrub_addresses), settles an operation it was left in
  /// the middle of (settle_interrupted) and fetches; then prepares `branch` when one is given.
  /// Progress of every transfer goes to `progress`.
  GitResult<OpenCopy> open(const std::optional<BranchRequest>& branch,
                           const std::optional<ProgressSender>& progress) const;

  /// What open(`branch`) refuses before changing anything, found without changing anything the
  /// user sees and without the lock, by the judgements open() makes: a folder that is not a clone
  /// of the store, a copy in the middle of an operation of the user's or of the program's own that
  /// cannot be brought back (interrupted_operation), what stands in the way of the remote branch's
  /// tree (replay_refusal: the remote is fetched into a bare repository of its own in the user's
  /// temporary folder, removed after), a change of the working tree that would be committed as a
  /// linked rule file (linked_rule_file), a replay that no hunk's side settles (simulated_replay). Nothing
  /// when the copy is still to be cloned. A copy that open() brings back first is not judged against the
  /// remote: what it holds then is not on disk.
  GitResult<void> transfer_refusal(const std::optional<std::string>& branch) const;

  /// Prepares `branch` in an open copy (see the top of this file).
  GitResult<void> prepare(git_repository* repo, const BranchRequest& branch,
                          const std::optional<ProgressSender>& progress) const;
  /// Fetches from "origin", dropping remote-tracking branches the remote no longer has when `prune`.
  GitResult<void> fetch(git_repository* repo, bool prune,
                        const std::optional<ProgressSender>& progress) const;
  /// Pushes one refspec to "origin"; a reference the remote refused fails with code
  /// GIT_ENONFASTFORWARD.
  GitResult<void> push(git_repository* repo, const std::string& refspec,
                       const std::optional<ProgressSender>& progress) const;

  const std::filesystem::path& directory() const { return directory_; }
  const ai::dez::GitDataCredentials& credentials() const { return credentials_; }

 private:
  GitResult<void> clone(const std::optional<ProgressSender>& progress) const;
  GitResult<Repository> open_checked() const;
  /// Makes the remote's address remote_url(), scrubbing the copy's files first when it was not.
  GitResult<void> drop_secrets(git_repository* repo) const;
  /// Commits every change of the working tree (stage_entry) onto HEAD's commit, updating
  /// `update_ref` (none: the commit is made, and nothing leads to it): the commit, none when there
  /// is nothing to commit.
  GitResult<std::optional<git_oid>> commit_working_tree(git_repository* repo, const char* update_ref) const;
  /// The refusal of replaying the copy's work on the local branch `name` onto the remote's commit
  /// `upstream` when something stands in the way (in_the_way): the copy's own work is what differs
  /// from own_work_base when HEAD is on the branch; else, its work going to another branch, the
  /// ignored files alone. `done` says what the operation did so far, as the user is told.
  GitResult<void> replay_refusal(git_repository* repo, const std::string& name, const git_oid& upstream,
                                 std::string_view done) const;
  /// What the replay of the copy's work on `name` onto `upstream` refuses (a change that no hunk's
  /// side settles), found in memory as the run finds it once it committed the working tree: that
  /// commit is made too when HEAD is on the branch, through a copy of the index in `aside`. Every
  /// object goes where `repo` writes (fetch_aside made that `aside`).
  GitResult<void> simulated_replay(git_repository* repo, const std::string& name, const git_oid& upstream,
                                   const std::filesystem::path& aside) const;
  /// Fetches the remote's branches into a new bare repository in the user's temporary folder,
  /// whose objects `repo` then reads, and where it writes any (in memory: nothing of the copy's
  /// folder changes): the commit of the remote branch `name`, none when the remote has no such
  /// branch. The folder is `aside`.
  GitResult<std::optional<git_oid>> fetch_aside(git_repository* repo, const std::string& name,
                                                const std::filesystem::path& aside) const;
  /// Step 3 and 4 of preparing a branch (see the top of this file), from the copy's work committed;
  /// `dated` names the branch that work was pushed to when HEAD was on another.
  GitResult<void> replay_and_push(git_repository* repo, const BranchRequest& branch,
                                  const std::optional<std::string>& dated,
                                  const std::optional<ProgressSender>& progress) const;
  GitResult<git_oid> remote_branch(git_repository* repo, const BranchRequest& branch,
                                   const std::optional<ProgressSender>& progress) const;
  /// Where the copy's own work on the local branch `name` starts: the newest commit of the branch's
  /// history that a tip the remote branch is known to have had (`upstream` now, its reflog's
  /// values, fetched_from_) reaches. Fails, naming the branch and the copy's folder, when there is
  /// none.
  GitResult<git_oid> own_work_base(git_repository* repo, const std::string& name,
                                   const git_oid& upstream) const;

  /// The copy's folder as the user is shown it: absolute.
  std::string shown_directory() const;

  const ai::dez::GitDataCredentials& credentials_;
  std::filesystem::path directory_;
  /// The references this operation's fetches moved, each with the commit it led to before: the
  /// remote's earlier tips where the copy keeps no reflog.
  mutable std::vector<std::pair<std::string, git_oid>> fetched_from_;
};

/// The file of the repository's folder that marks a rebase of the program's own while it runs:
/// the commit the rebase started from and the branch's reference, a line each, as git's own state
/// files of that rebase (rebase-merge/orig-head and head-name) hold them. Written before the rebase
/// starts and removed once it ended, so a rebase found on disk with a marker that matches it is one
/// the program started and did not end; any other state is the user's. (git's and libgit2's
/// rebases leave the same files, and neither records who started it.)
inline constexpr std::string_view kOwnRebaseMarker = "zembu-rebase";

/// The program's own rebase, interrupted, as git's state files of it say: the reference of the
/// branch it rebased ("refs/heads/<name>", or an id when it rebased no branch) and the commit that
/// branch was at before.
struct OwnRebase {
  std::string head_name;
  std::string orig_head;
};

/// Judges the operation a copy was found in the middle of, changing nothing: none gives nothing;
/// the program's own interrupted rebase gives what it started from, when going back to it is
/// possible: an ignored file where that commit holds a file or a folder (which the stash does not
/// keep, and the checkout would overwrite) refuses it, naming it. Any other operation fails, naming
/// the folder, the operation and how to finish or abort it. Conflicts in the index outside any
/// operation (a stash applied, a squashed merge, a checkout that merged) are the user's as well:
/// refused, naming the files, never committed.
GitResult<std::optional<OwnRebase>> interrupted_operation(git_repository* repo);
/// Settles what interrupted_operation judged: the program's own interrupted rebase is brought back
/// to where it started, what the working tree held kept in the stash first, and said on standard
/// error; what it refuses fails alike, with nothing changed.
GitResult<void> settle_interrupted(git_repository* repo);
/// Writes and removes the marker of the program's own rebase of `head_name` from `orig_head`.
GitResult<void> mark_own_rebase(git_repository* repo, const git_oid& orig_head, const std::string& head_name);
void unmark_own_rebase(git_repository* repo);

/// The refusal of committing the file at `path` (relative to `workdir`) when it is an attributes
/// or ignore file that is a symbolic link: no checkout takes one back (the git library would read
/// what it leads to, outside the working copy), so a commit holding it would leave the copy stuck
/// between its branch and its files. Nothing for any other file.
std::optional<GitFailure> linked_rule_file(const std::filesystem::path& workdir, const std::string& path);

/// Which entries of the working tree are the copy's own, for in_the_way.
enum class OwnWork : std::uint8_t {
  /// The ignored files alone: the operation's commit holds every other change.
  Ignored,
  /// Every entry the index does not hold, and every file that differs from the tree it starts from.
  Changes,
};

/// The entries of the working tree that a checkout or a replay from the tree `from` (the index when
/// null) onto the commit `to` would overwrite, delete, or leave the other side of a conflict
/// beside, and that are the copy's own (`own`): at a path `to` adds or changes, an entry of the
/// copy's of another kind than `to`'s there (a folder, shown with a final "/", holding such an
/// entry where `to` has a file or a link; a file or a link where `to` has a folder above its path;
/// a link where `to` has a file, or the reverse), and an ignored file where `to` has a file. Each
/// once, in the order of `to`'s paths.
GitResult<std::vector<std::string>> in_the_way(git_repository* repo, const git_tree* from, const git_oid& to,
                                               OwnWork own);

/// The refusal of `name` as the name of a branch.
GitResult<void> check_branch_name(const std::string& name);

/// The paths `index` holds in conflict, each once.
std::vector<std::string> conflicted_paths(git_index* index);

/// The author and committer of the commits the program makes, now.
GitResult<Signature> program_signature();

/// Takes the user information out of every address written in the files of `repo`'s own folder
/// that record them: the reflogs ("clone: from <address>") and FETCH_HEAD. Files left unchanged
/// are not written.
GitResult<void> scrub_addresses(git_repository* repo);

/// Stages one status entry of the working tree at `workdir`: whole status values only, as the
/// status list gives them. New entries are added (an untracked folder, whose path ends in "/",
/// file by file), deleted ones removed, anything else added; an entry whose file is gone from the
/// working tree is removed whatever else its status says.
GitResult<void> stage_entry(git_index* index, const std::filesystem::path& workdir, std::string_view path,
                            unsigned int status);

/// The local branch `name` ("refs/heads/<name>") and the remote-tracking one ("origin/<name>").
std::string local_ref(std::string_view name);
std::string remote_branch_name(std::string_view name);

}  // namespace zembu_common::data::git
