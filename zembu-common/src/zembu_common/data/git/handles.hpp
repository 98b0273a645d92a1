// Owning holders for the libgit2 objects the git back end uses, and libgit2 failures captured as
// values at the moment they happen (libgit2 keeps only the last error of each thread, and a later
// call may replace or clear it).
#pragma once

#include <git2.h>

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace zembu_common::data::git {

/// A libgit2 failure: the code the call returned, libgit2's error class and its message.
struct GitFailure {
  int code = -1;
  int klass = GIT_ERROR_NONE;
  std::string message;

  /// The failure libgit2 recorded on this thread for a call that returned `code`; for GIT_EUSER, the
  /// refusal a callback of ours kept on this thread, when there is one.
  static GitFailure last(int code);
  /// Keeps `message` as the failure of a callback of ours that stops libgit2 (whose own record of it
  /// does not always outlive the cleanup that follows): GIT_EUSER, for the callback to return.
  static int refuse(std::string message);
  /// A failure of our own: the generic code and no class.
  static GitFailure own(std::string message) {
    return GitFailure{GIT_ERROR, GIT_ERROR_NONE, std::move(message)};
  }
  /// "message; class=Ssh (23); code=Certificate (-17)", the class and the code left out when generic.
  std::string text() const;
};

template <class T>
using GitResult = std::expected<T, GitFailure>;

/// Nothing when `code` says success (0 or more), else the failure libgit2 recorded.
inline GitResult<void> check(int code) {
  if (code < 0) return std::unexpected(GitFailure::last(code));
  return {};
}

/// What a transport of ours returns to libgit2 for a read that went through: 0. What the library
/// does next is about these bytes, so an error it recorded earlier and went on from (a
/// configuration value it looked up and did not find) is forgotten here: a failure of its own that
/// records no reason must not quote that one. Not after a write: the library writes its parting
/// flush-pkt on a connection that failed, whose failure it still holds.
inline int transported() {
  git_error_clear();
  return 0;
}

template <class T, void (*Free)(T*)>
struct GitFree {
  void operator()(T* object) const noexcept { Free(object); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, GitFree<T, Free>>;

using Repository = Owned<git_repository, git_repository_free>;
using Remote = Owned<git_remote, git_remote_free>;
using Reference = Owned<git_reference, git_reference_free>;
using Index = Owned<git_index, git_index_free>;
using StatusList = Owned<git_status_list, git_status_list_free>;
using Rebase = Owned<git_rebase, git_rebase_free>;
using Commit = Owned<git_commit, git_commit_free>;
using Tree = Owned<git_tree, git_tree_free>;
using AnnotatedCommit = Owned<git_annotated_commit, git_annotated_commit_free>;
using Signature = Owned<git_signature, git_signature_free>;
using Object = Owned<git_object, git_object_free>;
using BranchIterator = Owned<git_branch_iterator, git_branch_iterator_free>;
using Reflog = Owned<git_reflog, git_reflog_free>;

/// Calls `create(&out, args...)` and takes what it made, or its failure.
template <class Holder, class Create, class... Args>
GitResult<Holder> make(Create create, Args&&... args) {
  typename Holder::pointer out = nullptr;
  if (const int code = create(&out, std::forward<Args>(args)...); code < 0)
    return std::unexpected(GitFailure::last(code));
  return Holder(out);
}

/// Starts libgit2 once for the whole program, its HTTP and HTTPS remotes reached through the
/// program's HTTP client (smart_http.hpp). As it starts, libgit2 loads the certificate bundle it
/// was built with, whatever the remote: that file is judged first
/// (utils::platform::judge_library_file), and libgit2 is not started while it is refused. SSH
/// addresses then go through the program's own transport (register_ssh_transport).
GitResult<void> ensure_libgit2();

}  // namespace zembu_common::data::git
