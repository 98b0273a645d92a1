/*
 * Turns failed libgit2 calls into values that carry their own text, and brings the library up for
 * the program. A callback that stops libgit2 parks its reason through refuse(); when the stopped
 * call returns on that same thread, last() picks the reason up, and otherwise it copies what
 * libgit2 recorded. text() renders the result with two lookup tables. ensure_libgit2() runs its
 * steps under a mutex and reports failures in the same type.
 */
#include <fmt/format.h>

#include <array>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <zembu_common/data/git/git_daemon_transport.hpp>
#include <zembu_common/data/git/handles.hpp>
#include <zembu_common/data/git/smart_http.hpp>
#include <zembu_common/data/git/ssh_transport.hpp>
#include <zembu_common/utils/platform.hpp>

namespace zembu_common::data::git {

namespace {

struct Name {
  int value;
  std::string_view name;
};

// libgit2's error classes and codes by name, for the texts of warnings.
constexpr std::array<Name, 35> kClasses = {{
    {GIT_ERROR_NOMEMORY, "NoMemory"},
    {GIT_ERROR_OS, "Os"},
    {GIT_ERROR_INVALID, "Invalid"},
    {GIT_ERROR_REFERENCE, "Reference"},
    {GIT_ERROR_ZLIB, "Zlib"},
    {GIT_ERROR_REPOSITORY, "Repository"},
    {GIT_ERROR_CONFIG, "Config"},
    {GIT_ERROR_REGEX, "Regex"},
    {GIT_ERROR_ODB, "Odb"},
    {GIT_ERROR_INDEX, "Index"},
    {GIT_ERROR_OBJECT, "Object"},
    {GIT_ERROR_NET, "Net"},
    {GIT_ERROR_TAG, "Tag"},
    {GIT_ERROR_TREE, "Tree"},
    {GIT_ERROR_INDEXER, "Indexer"},
    {GIT_ERROR_SSL, "Ssl"},
    {GIT_ERROR_SUBMODULE, "Submodule"},
    {GIT_ERROR_THREAD, "Thread"},
    {GIT_ERROR_STASH, "Stash"},
    {GIT_ERROR_CHECKOUT, "Checkout"},
    {GIT_ERROR_FETCHHEAD, "FetchHead"},
    {GIT_ERROR_MERGE, "Merge"},
    {GIT_ERROR_SSH, "Ssh"},
    {GIT_ERROR_FILTER, "Filter"},
    {GIT_ERROR_REVERT, "Revert"},
    {GIT_ERROR_CALLBACK, "Callback"},
    {GIT_ERROR_CHERRYPICK, "CherryPick"},
    {GIT_ERROR_DESCRIBE, "Describe"},
    {GIT_ERROR_REBASE, "Rebase"},
    {GIT_ERROR_FILESYSTEM, "Filesystem"},
    {GIT_ERROR_PATCH, "Patch"},
    {GIT_ERROR_WORKTREE, "Worktree"},
    {GIT_ERROR_SHA1, "Sha1"},
    {GIT_ERROR_HTTP, "Http"},
    {GIT_ERROR_INTERNAL, "Internal"},
}};
// The size is written out, so a new entry needs a larger count: too small a count does not
// compile, too large a one leaves entries of value 0 with an empty name.
constexpr std::array<Name, 30> kCodes = {{
    {GIT_ENOTFOUND, "NotFound"},
    {GIT_EEXISTS, "Exists"},
    {GIT_EAMBIGUOUS, "Ambiguous"},
    {GIT_EBUFS, "BufSize"},
    {GIT_EUSER, "User"},
    {GIT_EBAREREPO, "BareRepo"},
    {GIT_EUNBORNBRANCH, "UnbornBranch"},
    {GIT_EUNMERGED, "Unmerged"},
    {GIT_ENONFASTFORWARD, "NotFastForward"},
    {GIT_EINVALIDSPEC, "InvalidSpec"},
    {GIT_ECONFLICT, "Conflict"},
    {GIT_ELOCKED, "Locked"},
    {GIT_EMODIFIED, "Modified"},
    {GIT_EAUTH, "Auth"},
    {GIT_ECERTIFICATE, "Certificate"},
    {GIT_EAPPLIED, "Applied"},
    {GIT_EPEEL, "Peel"},
    {GIT_EEOF, "Eof"},
    {GIT_EINVALID, "Invalid"},
    {GIT_EUNCOMMITTED, "Uncommitted"},
    {GIT_EDIRECTORY, "Directory"},
    {GIT_EMERGECONFLICT, "MergeConflict"},
    {GIT_PASSTHROUGH, "PassThrough"},
    {GIT_ITEROVER, "IterOver"},
    {GIT_RETRY, "Retry"},
    {GIT_EMISMATCH, "HashsumMismatch"},
    {GIT_EINDEXDIRTY, "IndexDirty"},
    {GIT_EAPPLYFAIL, "ApplyFail"},
    {GIT_EOWNER, "Owner"},
    {GIT_ERROR, "GenericError"},
}};

// The view returned points at a string literal, so it outlives the call.
std::string_view name_of(const auto& table, int value) {
  for (const Name& entry : table)
    if (entry.value == value) return entry.name;
  return "Unknown";
}

}  // namespace

namespace {
// Empty means that no refusal is waiting; each thread has its own, so no lock is needed.
thread_local std::string kept_refusal;
}  // namespace

int GitFailure::refuse(std::string message) {
  kept_refusal = std::move(message);
  return GIT_EUSER;
}

GitFailure GitFailure::last(int code) {
  // Taking the text out with std::exchange empties the slot, so a later GIT_EUSER on this thread
  // does not quote an old refusal. Another code leaves the slot as it is.
  if (code == GIT_EUSER && !kept_refusal.empty())
    return GitFailure{code, GIT_ERROR_CALLBACK, std::exchange(kept_refusal, {})};
  const git_error* error = git_error_last();
  if (error == nullptr || error->message == nullptr)
    return GitFailure{code, GIT_ERROR_NONE, "the git library failed without giving a reason"};
  return GitFailure{code, error->klass, error->message};
}

std::string GitFailure::text() const {
  // With the message "no such ref", GIT_ERROR_REFERENCE and GIT_ENOTFOUND this gives "no such ref;
  // class=Reference (4); code=NotFound (-3)"; a failure from own() gives its bare message.
  std::string out = message;
  if (klass != GIT_ERROR_NONE) out += fmt::format("; class={} ({})", name_of(kClasses, klass), klass);
  if (code != GIT_ERROR) out += fmt::format("; code={} ({})", name_of(kCodes, code), code);
  return out;
}

GitResult<void> ensure_libgit2() {
  // The bundle libgit2 was built to load as it starts (the distribution's); it loads it only when it
  // is a regular file, whole.
  static constexpr std::string_view kBuiltInBundle = "/etc/ssl/certs/ca-certificates.crt";
  static std::mutex mutex;
  static bool started = false;
  // Held through the whole startup, so a second thread waits for the first to finish before it
  // looks at the flag.
  const std::lock_guard lock(mutex);
  if (started) return {};
  if (auto judged = utils::platform::judge_library_file("certificate authorities' file", kBuiltInBundle);
      !judged)
    return std::unexpected(GitFailure::own(std::move(judged.error())));
  git_libgit2_init();
  if (auto registered = register_smart_http(); !registered) return registered;
  if (auto registered = register_ssh_transport(); !registered) return registered;
  if (auto registered = register_git_daemon_transport(); !registered) return registered;
  // Set last: after a failed step the flag is still false, and the next call goes through the
  // steps again, the judging included.
  started = true;
  return {};
}

}  // namespace zembu_common::data::git
