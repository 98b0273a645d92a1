/*
 * Serves the data store calls from a local working copy of the repository. The calls that need the
 * repository first check the default folder, then open the copy through WorkingCopy, and that
 * opening, given a branch request, does the committing, fetching and pushing; the code here
 * chooses the request and turns the outcome into API answers. Uploads and downloads also pass a
 * progress sender, whose items a ProgressDrain gathers on a second thread until the opening has
 * returned. The branch listing runs on a thread of its own and reports failures as stream items,
 * while the other calls return them.
 */
#include <fmt/format.h>

#include <zembu_common/data/git/git_data_api.hpp>
#include <zembu_common/data/git/library_files.hpp>
#include <zembu_common/data/git/lock.hpp>
#include <zembu_common/data/git/working_copy.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/private_folder.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_common::data::git {

namespace {

constexpr log::Logger logger("zembu_common::data::git");
constexpr std::size_t kProgressCapacity = 128;

/// Reads a progress channel on a thread of its own while the operation runs, so that the
/// operation's reporters never wait long on the bounded channel.
class ProgressDrain {
 public:
  // The thread owns the receiving end and this object keeps the first sender, from which the
  // operation gets its own.
  ProgressDrain() {
    auto [sender, receiver] = utils::task::channel<ProgressItem>(kProgressCapacity);
    sender_ = std::move(sender);
    task_ = utils::task::spawn(
        [](utils::task::Receiver<ProgressItem> receiver) {
          // Receiving gives nothing only when the channel is empty and no sender is left, so the
          // loop ends by the senders going, not by a mark in the data.
          std::vector<ProgressItem> items;
          while (auto item = receiver.recv()) items.push_back(std::move(*item));
          return items;
        },
        std::move(receiver));
  }
  const std::optional<ProgressSender>& sender() const { return sender_; }
  /// Every item sent, in order, once every sender has gone.
  std::vector<ProgressItem> finish() && {
    // This object's own sender has to go before the join: while it lives the channel stays open,
    // the thread keeps receiving and the join would never return.
    sender_.reset();
    return task_.join();
  }

 private:
  // Optional so that it can be dropped ahead of the object itself.
  std::optional<ProgressSender> sender_;
  utils::task::JoinHandle<std::vector<ProgressItem>> task_;
};

/// The path as text, when it is UTF-8.
std::optional<std::string> directory_text(const std::filesystem::path& directory) {
  // Paths on Linux may hold any bytes. The two callers differ on a path that is not UTF-8: the
  // object listing fails, while an upload answers with an empty object name.
  std::string text = directory.string();
  if (!zembu_grpc::is_valid_utf8(text)) return std::nullopt;
  return text;
}

error::Error not_offered(std::string_view operation) {
  return error::Error::NotImplemented{fmt::format("{} is not offered by git data stores", operation)};
}

}  // namespace

// The folder is worked out from the member, not the parameter, which has been moved from by then;
// this relies on `credentials_` being declared before `working_directory_`.
GitDataApi::GitDataApi(ai::dez::GitDataCredentials credentials)
    : credentials_(std::move(credentials)),
      working_directory_(default_working_directory(credentials_.git_url())),
      large_object_config_{std::nullopt, "_segments", 1073741824, 104857600} {}

GitDataApi GitDataApi::new_(ai::dez::GitDataCredentials credentials) {
  return GitDataApi(std::move(credentials));
}

GitDataApi GitDataApi::with_retry_policy(ai::dez::RetryPolicy policy) && {
  retry_policy_ = policy;
  return std::move(*this);
}

GitDataApi GitDataApi::with_working_directory(std::optional<std::filesystem::path> directory) && {
  // A directory given by the caller also clears the flag, and from then on `check_folder` accepts
  // it unexamined and leaves its parent's permissions alone.
  if (directory) {
    working_directory_ = std::move(*directory);
    default_directory_ = false;
  }
  return std::move(*this);
}

GitDataApi GitDataApi::open(ai::dez::GitBackend backend) {
  return new_(std::move(backend.credentials))
      .with_retry_policy(backend.retry_policy)
      .with_working_directory(std::move(backend.working_directory));
}

// One secret of any of the three kinds is enough to make the store private. `download` depends on
// this to decide whether it may push local commits.
bool GitDataApi::is_public() const {
  return !credentials_.basic_auth() && !credentials_.ssh_keypair() && !credentials_.key_file_path();
}

api::Result<void> GitDataApi::check_folder() const {
  // Only the default place is looked after here. The parent is what is made private, since it is
  // the folder in which the working copies of different URLs lie side by side.
  if (!default_directory_) return {};
  if (auto folder = utils::platform::private_folder(working_directory_.parent_path()); !folder)
    return std::unexpected(
        error::Error::Io{"the folder of git working copies is not safe to use: " + folder.error().text()});
  return {};
}

error::Error GitDataApi::failure(const GitFailure& failure) const {
  return to_error(credentials_, failure);
}

api::Result<std::optional<api::DynamicObject>> GitDataApi::get_object(std::string_view,
                                                                      std::string_view) const {
  return std::unexpected(not_offered("get_object"));
}

// The container, prefix and marker are ignored and no repository is opened: the answer is built
// from the path alone, so it says nothing about whether the folder exists yet.
api::Result<api::ListResult<api::DynamicObject>> GitDataApi::list_objects_from_marker(
    std::string_view, std::optional<std::string>, std::optional<std::string>) const {
  auto key = directory_text(working_directory_);
  if (!key) return std::unexpected(failure(GitFailure::own("Could not working directory as str")));
  api::ListResult<api::DynamicObject> page;
  page.entries.push_back(api::DynamicObject{dynamic_object::GitObject{std::move(*key), 0, std::nullopt}});
  page.entry_count = 1;
  return page;
}

// The folder check runs on the caller's thread, while the captures are made, and its outcome
// travels into the listing thread with the copies.
api::ListingStream<api::Bucket> GitDataApi::list_all_containers(std::optional<std::string> prefix) const {
  using Item = std::expected<api::Bucket, error::Error>;
  return utils::paging::spawn_stream<api::Bucket, error::Error>(
      // The listing holds copies: it may outlive the back end.
      [credentials = credentials_, directory = working_directory_, checked = check_folder(),
       prefix = std::move(prefix)](utils::task::Sender<Item>& sender) {
        // An error is sent as an item and ends the listing, since each caller of this returns or
        // is at its end. When the reader has already gone, the log is the only place left for it.
        const auto fail = [&](const GitFailure& git) {
          if (!sender.send(std::unexpected(to_error(credentials, git))))
            logger.error(fmt::format("Could not send error {} trough sender: Closed", git.text()));
        };
        if (!checked) {
          sender.send(std::unexpected(checked.error()));
          return;
        }
        auto copy = WorkingCopy(credentials, directory).open(std::nullopt, std::nullopt);
        if (!copy) return fail(copy.error());
        auto branches = make<BranchIterator>(git_branch_iterator_new, copy->repo.get(), GIT_BRANCH_REMOTE);
        if (!branches) return fail(branches.error());
        // For the prefix "fea" this is "origin/fea", because the names libgit2 gives for remote
        // branches carry the remote in front. It is used only when a prefix was asked for.
        const std::string full_prefix = fmt::format("{}/{}", kRemote, prefix.value_or(""));
        git_reference* raw = nullptr;
        git_branch_t type;
        int code;
        while ((code = git_branch_next(&raw, &type, branches->get())) == 0) {
          // The handle takes over the reference libgit2 returned, so that every `continue` and
          // `return` below releases it.
          const Reference ref(raw);
          // origin/HEAD only points at the remote's default branch, which is listed itself.
          if (git_reference_type(ref.get()) == GIT_REFERENCE_SYMBOLIC) continue;
          auto entry = api::Bucket::from(ref.get());
          // One branch whose name cannot be read is logged and left out; the others are still
          // listed.
          if (!entry) {
            logger.error(fmt::format("name() error on branch : {}", entry.error().message));
            continue;
          }
          if (prefix) {
            auto& branch = std::get<model::bucket::GitBranch>(entry->value);
            if (!branch.name.starts_with(full_prefix)) {
              std::string shown;
              zembu_grpc::debug::write_string(shown, branch.name);
              logger.info(fmt::format("Branch {} not matching {}", shown, full_prefix));
              continue;
            }
            // The name is known to start with the remote and a slash at this point, so the cut
            // cannot hit the branch's own name: "origin/feature" loses 7 characters and becomes
            // "feature".
            branch.name.erase(0, kRemote.size() + 1);
          }
          // A failed send means that nobody reads the stream any more, so the rest of the branches
          // is not walked.
          if (!sender.send(std::move(*entry))) return;
        }
        // GIT_ITEROVER is the normal end of the walk; any other code is a real failure and becomes
        // the last item.
        if (code != GIT_ITEROVER) fail(GitFailure::last(code));
      });
}

// Opening the copy with a request that may create the branch is the whole work; the opened copy is
// let go again at once.
api::Result<void> GitDataApi::create_container(std::string_view container) const {
  if (auto checked = check_folder(); !checked) return checked;
  auto copy = WorkingCopy(credentials_, working_directory_)
                  .open(BranchRequest{std::string(container), true}, std::nullopt);
  if (!copy) return std::unexpected(failure(copy.error()));
  return {};
}

// The object name and the request are not read: what goes up is whatever the working tree holds,
// so the files must be there before the call.
api::Result<api::UploadResponse> GitDataApi::upload(std::string_view container, std::string_view,
                                                    const api::UploadRequest&) const {
  if (auto checked = check_folder(); !checked) return std::unexpected(checked.error());
  api::UploadResponse response;
  response.container = std::string(container);
  response.object = directory_text(working_directory_).value_or("");
  ProgressDrain progress;
  auto copy = WorkingCopy(credentials_, working_directory_)
                  .open(BranchRequest{std::string(container), true}, progress.sender());
  // Finished before the outcome is looked at, so that the thread is joined on failure as well. A
  // failure of the opening is then reported ahead of any error among the items.
  auto items = std::move(progress).finish();
  if (!copy) return std::unexpected(failure(copy.error()));
  // Items of 100 and 250 bytes add 350 to the size. The first error among them fails the whole
  // upload, even though the copy was opened.
  for (auto& item : items) {
    if (!item) return std::unexpected(std::move(item.error()));
    response.size += *item;
  }
  return response;
}

api::Result<api::DownloadResponse> GitDataApi::download(std::string_view container, std::string_view) const {
  if (auto checked = check_folder(); !checked) return std::unexpected(checked.error());
  std::error_code ignored;
  // Asked before the opening, which may create the folder. An error while asking counts as "not
  // there".
  const bool existed = std::filesystem::is_directory(working_directory_, ignored);
  const bool public_store = is_public();
  std::optional<BranchRequest> branch;
  // A public repository takes no pushes: local commits stay local.
  if (!container.empty()) branch = BranchRequest{std::string(container), true, !public_store};
  ProgressDrain progress;
  auto copy = WorkingCopy(credentials_, working_directory_).open(branch, progress.sender());
  auto items = std::move(progress).finish();
  if (!copy) return std::unexpected(failure(copy.error()));
  if (public_store) {
    if (existed)
      logger.warn(
          "This git repository is public and target directory exists already, nothing was changed here.");
  } else {
    git_repository* repo = copy->repo.get();
    // The local branch is looked up, not the remote one, because HEAD is to stand on a branch that
    // can take commits. The lookups use the repository of `copy`, which has to stay alive until
    // the end of this block.
    auto ref = make<Reference>(git_branch_lookup, repo, std::string(container).c_str(), GIT_BRANCH_LOCAL);
    if (!ref) return std::unexpected(failure(ref.error()));
    // Null for a symbolic reference, which names another reference instead of a commit.
    const git_oid* id = git_reference_target(ref->get());
    if (id == nullptr) return std::unexpected(failure(GitFailure::own("Could not get branch target id")));
    auto object = make<Object>(git_object_lookup, repo, id, GIT_OBJECT_ANY);
    if (!object) return std::unexpected(failure(object.error()));
    // Preparing the branch left HEAD on it and the working tree at its commit: a checkout that finds
    // a file changed since stops rather than overwrite what the program did not write.
    git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
    // The safe strategy alone would still overwrite ignored files; the second flag makes those
    // stop the checkout too.
    checkout.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_DONT_OVERWRITE_IGNORED;
    data::git::refuse_linked_rule_files(checkout);
    int code = git_checkout_tree(repo, object->get(), &checkout);
    // HEAD moves only after the files are in place, so a refused checkout does not leave it naming
    // a branch whose files were not written. Giving the full reference name keeps HEAD attached to
    // the branch.
    if (code >= 0) code = git_repository_set_head(repo, git_reference_name(ref->get()));
    // This error is built by hand instead of through `failure`, so the secrets are masked out of
    // libgit2's message right here.
    if (code < 0)
      return std::unexpected(
          error::Error::GitError{fmt::format("Failed to download branch {} : {}", container,
                                             mask_secrets(credentials_, GitFailure::last(code).message))});
  }
  // The transfer is over by now: the stream only replays the gathered counts. An error among them
  // reaches the reader as an item of the stream, where `upload` would have failed the call.
  return api::DownloadResponse::new_nb_bytes(utils::paging::spawn_stream<std::uint64_t, error::Error>(
      [items = std::move(items)](utils::task::Sender<ProgressItem>& sender) mutable {
        sender.send_all(items);
      }));
}

api::Result<void> GitDataApi::transfer_refusal(std::string_view container) const {
  std::optional<std::string> branch;
  // As in `download`, an empty name asks for no particular branch.
  if (!container.empty()) branch = std::string(container);
  if (auto refused = WorkingCopy(credentials_, working_directory_).transfer_refusal(branch); !refused)
    return std::unexpected(failure(refused.error()));
  return {};
}

api::Result<void> GitDataApi::delete_container(std::string_view container) const {
  if (auto checked = check_folder(); !checked) return checked;
  const WorkingCopy working_copy(credentials_, working_directory_);
  auto copy = working_copy.open(std::nullopt, std::nullopt);
  if (!copy) return std::unexpected(failure(copy.error()));
  git_repository* repo = copy->repo.get();
  const std::string name(container);
  // The branch may exist here, on the remote or in both places, and each side is dealt with on its
  // own. Only "not found" is accepted as an absence; another error stops before anything is
  // deleted.
  auto local = make<Reference>(git_branch_lookup, repo, name.c_str(), GIT_BRANCH_LOCAL);
  auto tracking =
      make<Reference>(git_branch_lookup, repo, remote_branch_name(name).c_str(), GIT_BRANCH_REMOTE);
  if (!local && local.error().code != GIT_ENOTFOUND) return std::unexpected(failure(local.error()));
  if (!tracking && tracking.error().code != GIT_ENOTFOUND) return std::unexpected(failure(tracking.error()));
  if (!local && !tracking) return std::unexpected(error::Error::ContainerNotFound{});

  // libgit2 refuses to delete the branch HEAD is on, so the copy has to move away first.
  if (local && git_branch_is_head(local->get()) == 1) {
    // The copy leaves the branch for the first other local branch, its changes committed first.
    auto branches = make<BranchIterator>(git_branch_iterator_new, repo, GIT_BRANCH_LOCAL);
    if (!branches) return std::unexpected(failure(branches.error()));
    std::optional<std::string> other;
    git_reference* raw = nullptr;
    git_branch_t type;
    // Stops at the first local branch with a different name, in the iterator's order.
    while (!other && git_branch_next(&raw, &type, branches->get()) == 0) {
      const Reference ref(raw);
      const char* other_name = nullptr;
      if (git_branch_name(&other_name, ref.get()) == 0 && other_name && name != other_name)
        other = other_name;
    }
    // With no other local branch the call ends here, before the remote is touched.
    if (!other)
      return std::unexpected(
          failure(GitFailure{GIT_ERROR, GIT_ERROR_REFERENCE,
                             fmt::format("cannot delete branch '{}': it is the only local branch "
                                         "of the working copy, which is on it",
                                         name)}));
    // The target was just found among the local branches, so it is not to be created if missing.
    if (auto moved = working_copy.prepare(
            repo, BranchRequest{.name = *other, .create_if_missing = false, .left_branch_goes = true},
            std::nullopt);
        !moved)
      return std::unexpected(failure(moved.error()));
    // Committing the changes may have moved the branch, and libgit2 refuses to delete a reference
    // that changed since it was looked up; the old handle is therefore replaced.
    local = make<Reference>(git_branch_lookup, repo, name.c_str(), GIT_BRANCH_LOCAL);
    if (!local) return std::unexpected(failure(local.error()));
  }
  // The local branch goes first. If the push below fails, the tracking branch is still there, so a
  // later call can find the container and try the remote again.
  if (local)
    if (auto deleted = check(git_branch_delete(local->get())); !deleted)
      return std::unexpected(failure(deleted.error()));
  if (tracking) {
    // A refspec with nothing before the colon tells the remote to delete the reference named after
    // it.
    if (auto pushed = working_copy.push(repo, ":" + local_ref(name), std::nullopt); !pushed)
      return std::unexpected(failure(pushed.error()));
    // Reached only once the remote has accepted the deletion; a failure here is reported although
    // the branch is already gone there.
    if (auto pruned = working_copy.fetch(repo, true, std::nullopt); !pruned)
      return std::unexpected(failure(pruned.error()));
  }
  return {};
}

api::Result<bool> GitDataApi::delete_object(std::string_view, std::string_view, bool) const {
  return std::unexpected(not_offered("delete_object"));
}

api::Result<void> GitDataApi::copy_object(std::string_view, std::string_view, std::string_view,
                                          std::string_view) const {
  return std::unexpected(not_offered("copy_object"));
}

// Lets a caller ask before trying: the two operations named here end above in `not_offered`,
// whatever their arguments.
bool GitDataApi::implements_method(std::string_view operation) const {
  return operation != api::kDeleteObject && operation != api::kCopyObject;
}

}  // namespace zembu_common::data::git
