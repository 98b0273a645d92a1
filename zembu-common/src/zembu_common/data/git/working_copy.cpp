#include <fmt/format.h>
#include <fmt/ranges.h>

#include <random>
#include <zembu_common/data/git/library_files.hpp>
#include <zembu_common/data/git/working_copy.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/mask.hpp>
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
  if (auto recovered = recover_interrupted(copy.repo.get()); !recovered)
    return std::unexpected(recovered.error());
  if (!cloned)
    if (auto fetched = fetch(copy.repo.get(), false, progress); !fetched)
      return std::unexpected(fetched.error());
  if (branch)
    if (auto prepared = prepare(copy.repo.get(), *branch, progress); !prepared)
      return std::unexpected(prepared.error());
  return copy;
}

GitResult<void> WorkingCopy::clone(const std::optional<ProgressSender>& progress) const {
  logger.info("Cloning repo");
  // Cloned beside the working directory, then moved into place: an interrupted clone leaves no
  // half-made copy, and another program cloning at the same time keeps its own.
  std::random_device random;
  const std::filesystem::path parent = directory_.parent_path();
  const std::filesystem::path temporary =
      parent / fmt::format(".{}.clone-{:08x}", directory_.filename().string(), random());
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
  std::error_code ignored;
  if (code < 0) {
    auto failure = session.failure(code);
    std::filesystem::remove_all(temporary, ignored);
    return std::unexpected(std::move(failure));
  }
  cloned.reset();
  std::filesystem::rename(temporary, directory_, ignored);
  // Someone else's clone took the place first: theirs is used.
  if (ignored) std::filesystem::remove_all(temporary, ignored);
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

GitResult<void> recover_interrupted(git_repository* repo) {
  const int state = git_repository_state(repo);
  if (state == GIT_REPOSITORY_STATE_NONE) return {};
  logger.warn(
      "The working copy was left in the middle of an operation (a rebase or a merge): it goes back to "
      "where it was before that operation");
  // Both kinds of rebase keep the branch they started from and its commit: the branch has not
  // moved yet, so going back is putting HEAD on it and the working tree at its commit.
  std::optional<std::string> head_name, orig_head;
  for (const std::string_view folder : {"rebase-merge/", "rebase-apply/"}) {
    head_name = state_file(repo, std::string(folder) + "head-name");
    orig_head = state_file(repo, std::string(folder) + "orig-head");
    if (head_name && orig_head) break;
  }
  if (auto cleaned = check(git_repository_state_cleanup(repo)); !cleaned) return cleaned;
  if (head_name && orig_head) {
    git_oid id;
    if (auto parsed = check(git_oid_fromstr(&id, orig_head->c_str())); !parsed) return parsed;
    const int code = head_name->starts_with("refs/") ? git_repository_set_head(repo, head_name->c_str())
                                                     : git_repository_set_head_detached(repo, &id);
    if (code < 0) return check(code);
  }
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  checkout.checkout_strategy = GIT_CHECKOUT_FORCE;
  refuse_linked_rule_files(checkout);
  return check(git_checkout_head(repo, &checkout));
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
