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
//   - a file of the working tree that no commit holds (untracked, or ignored by .gitignore) where
//     the remote branch brings a file or a folder stops the operation before any checkout, naming
//     it; ignored files are never committed.
#pragma once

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
  /// aside; one that holds secrets loses them, scrub_addresses), judges an operation it was left in
  /// the middle of (settle_interrupted) and fetches; then prepares `branch` when one is given. Progress of
  /// every transfer goes to `progress`.
  GitResult<OpenCopy> open(const std::optional<BranchRequest>& branch,
                           const std::optional<ProgressSender>& progress) const;

  /// What open() refuses before changing anything, found without changing anything and without
  /// the lock: a folder that is not a clone of the store, a copy in the middle of an operation of
  /// the user's (judge_interrupted), a change of the working tree that would be committed as a
  /// linked rule file (linked_rule_file). Nothing when the copy is still to be cloned.
  GitResult<void> judge() const;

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
  GitResult<void> commit_working_tree(git_repository* repo, bool& committed) const;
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

/// Judges the operation a copy was found in the middle of: none goes on; the program's own
/// interrupted rebase is brought back to where it started, what the working tree held kept in the
/// stash first, and said on standard error; any other fails, naming the folder, the operation and
/// how to finish or abort it, with nothing changed. Conflicts in the index outside any operation
/// (a stash applied, a squashed merge, a checkout that merged) are the user's as well: refused,
/// naming the files, never committed.
GitResult<void> settle_interrupted(git_repository* repo);
/// The same judgement, changing nothing: fails as settle_interrupted fails, and passes the
/// program's own interrupted rebase, which settle_interrupted brings back.
GitResult<void> judge_interrupted(git_repository* repo);
/// Writes and removes the marker of the program's own rebase of `head_name` from `orig_head`.
GitResult<void> mark_own_rebase(git_repository* repo, const git_oid& orig_head, const std::string& head_name);
void unmark_own_rebase(git_repository* repo);

/// The refusal of committing the file at `path` (relative to `workdir`) when it is an attributes
/// or ignore file that is a symbolic link: no checkout takes one back (the git library would read
/// what it leads to, outside the working copy), so a commit holding it would leave the copy stuck
/// between its branch and its files. Nothing for any other file.
std::optional<GitFailure> linked_rule_file(const std::filesystem::path& workdir, const std::string& path);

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
