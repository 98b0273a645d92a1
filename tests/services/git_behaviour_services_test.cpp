// How the git back end behaves around its working copy and its peers: refused credentials and host
// keys, pushes that race with another client, concurrent uploads, foreign working directories, nested
// repositories and links, and the counting of transferred bytes.
#include <git2.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <zembu_common/data/git/git_data_api.hpp>
#include <zembu_common/data/git/remote.hpp>
#include <zembu_testing/log_capture.hpp>

#include "git_peer.hpp"
#include "silent_server.hpp"

namespace zembu_common::testing::git_peer {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zembu::testing::CapturedLog;

// Each upload in these tests passes this same request; what gets stored is what the test has put
// in the working copy beforehand.
const data::api::UploadRequest kRequest = data::api::UploadRequest::StartMultipart{};

// Counts each matching line once, however often the text occurs in it.
std::size_t count_lines(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(std::ranges::count_if(
      lines, [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// Repository and working copy path both carry the test's name, so the tests do not see each
// other's commits. SetUp removes the working copy and does not create it, which lets a test read
// from fs::exists(work_) whether a refused call left anything behind.
class GitBehaviourTest : public ::testing::Test {
 protected:
  /// A fresh repository named after the test and a working copy path of the test's own.
  void SetUp() override {
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    repo_ = fresh_repository(name_);
    work_ = Environment::root / ("work-" + name_);
    fs::remove_all(work_);
  }
  // A store on this test's repository through the transport of that name. An unknown name records
  // a failure and still returns a store, on the first transport, because a fatal assertion cannot
  // be used in a function that returns a value.
  GitDataApi store(const std::string& transport, const fs::path& directory) const {
    for (const Transport& t : transports())
      if (t.name == transport)
        return GitDataApi::new_(t.credentials(name_)).with_working_directory(directory);
    ADD_FAILURE() << transport;
    return GitDataApi::new_(transports().front().credentials(name_));
  }
  /// A commit by another client on `branch`, pushed with git: its id.
  std::string push_from_elsewhere(const std::string& file, const std::string& text,
                                  const std::string& destination = "main") {
    const fs::path other = clone_with_git(repo_, "main", Environment::root / ("other-" + name_));
    write(other / file, text);
    EXPECT_EQ(run({"git", "-C", other.string(), "add", "-A"}, Environment::root).status, 0);
    // The identity is given on the command line, so the commit does not depend on a git
    // configuration of the user running the tests. The name "other" also tells this commit from
    // the store's own, whose author is zembu-cli.
    EXPECT_EQ(run({"git", "-C", other.string(), "-c", "user.name=other", "-c", "user.email=o@example.invalid",
                   "commit", "-qm", "other client"},
                  Environment::root)
                  .status,
              0);
    // A bare name such as "main" updates that branch; a full name such as "refs/pending/other"
    // parks the commit on the server without moving any branch.
    EXPECT_EQ(
        run({"git", "-C", other.string(), "push", "-q", "origin", "HEAD:" + destination}, Environment::root)
            .status,
        0);
    return git_in(other, {"rev-parse", "HEAD"});
  }

  std::string name_;
  fs::path repo_, work_;
};

TEST_F(GitBehaviourTest, AWrongPasswordFailsAfterThreeAnswersWithoutShowingIt) {
  // Captured at debug level, because the test counts the credentials lines and also checks that
  // the most talkative log does not hold the password.
  const CapturedLog log({.json = false, .color = false, .max_level = log::Level::Debug});
  for (const std::string setting_name : {"GIT_PEER_HTTP_URL", "GIT_PEER_HTTPS_URL"}) {
    const std::string url = url_of(setting_name, name_);
    auto credentials = GitDataCredentials::make(url, basic_auth("wrong-pass"), std::nullopt);
    ASSERT_TRUE(credentials);
    // The log runs on over both URLs, so each round counts only the lines added since this point.
    const auto before = count_lines(log.lines(), "Answering credentials request");
    const auto api = GitDataApi::new_(std::move(*credentials)).with_working_directory(work_);
    auto listed = api.create_container("main");
    ASSERT_FALSE(listed) << setting_name;
    EXPECT_THAT(listed.error().text(), HasSubstr("Git error: "));
    EXPECT_THAT(listed.error().text(), HasSubstr(url));
    EXPECT_THAT(listed.error().text(), Not(HasSubstr("wrong-pass")));
    // Bounds the retries: a server that keeps refusing the same password must not be answered
    // endlessly.
    EXPECT_LE(count_lines(log.lines(), "Answering credentials request") - before, 3u) << setting_name;
    EXPECT_FALSE(fs::exists(work_));
  }
  for (const auto& line : log.lines()) EXPECT_THAT(line, Not(HasSubstr("wrong-pass")));
}

TEST_F(GitBehaviourTest, AnUnknownOrChangedHostKeyIsRefusedBeforeAnythingIsSent) {
  const fs::path known_hosts = fs::path(std::getenv("HOME")) / ".ssh" / "known_hosts";
  // The whole file is held in memory because the loop below overwrites it; its first line also
  // supplies the name under which the peer is known.
  const std::string kept = [&] {
    std::ifstream in(known_hosts);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // Another key under the peer's name: the line a changed server key leaves behind.
  const fs::path other_key = Environment::root / ("hostkey-" + name_);
  // ssh-keygen asks before it overwrites an existing key, so leftovers of an earlier run have to
  // go first.
  fs::remove(other_key);
  fs::remove(other_key.string() + ".pub");
  ASSERT_EQ(run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", other_key.string()}, Environment::root)
                .status,
            0);
  std::ifstream pub(other_key.string() + ".pub");
  // A .pub file reads "type key comment". Taking two words drops the comment and leaves what a
  // known_hosts line needs after the host name.
  std::string type, key;
  pub >> type >> key;
  // The first field of the known_hosts line: "[peer]:22 ssh-ed25519 KEY" would give "[peer]:22".
  // Reusing it makes the forged line match the peer's name while its key does not.
  const std::string host = kept.substr(0, kept.find(' '));

  const CapturedLog log({.json = false, .color = false, .max_level = log::Level::Debug});
  const std::string main_before = git_in(repo_, {"rev-parse", "main"});
  for (const auto& [known, reason] : std::vector<std::pair<std::string, std::string>>{
           {"", "is not known"},
           {host + " " + type + " " + key + "\n", "differs from the one in known_hosts"}}) {
    // Opening the stream empties the file, and the temporary closes at the end of the statement,
    // so the new content is on disk before the store connects.
    std::ofstream(known_hosts) << known;
    for (const std::string transport : {"ssh_key", "ssh_agent"}) {
      auto created = store(transport, work_).create_container("refused");
      ASSERT_FALSE(created) << transport;
      EXPECT_THAT(created.error().text(), HasSubstr(reason)) << transport;
      EXPECT_THAT(created.error().text(), HasSubstr(host)) << transport;
      EXPECT_THAT(created.error().text(), HasSubstr("~/.ssh/known_hosts")) << transport;
    }
  }
  std::ofstream(known_hosts) << kept;
  // Refused before the user was even authenticated: no credentials were asked for.
  EXPECT_EQ(count_lines(log.lines(), "Answering credentials request"), 0u);
  // The remote still has main as its only branch, so the container "refused" was not created
  // there.
  EXPECT_EQ(git_in(repo_, {"branch", "--format=%(refname:short)"}), "main");
  EXPECT_EQ(git_in(repo_, {"rev-parse", "main"}), main_before);
  EXPECT_FALSE(fs::exists(work_));
}

TEST_F(GitBehaviourTest, ALeftListingWaitingOnASilentSshServerEndsAtOnce) {
  // A server that takes the connection and never sends its banner: the listing's task waits on it
  // until the stream is dropped, whose stop ends the wait within a tick.
  const zembu::testing::SilentServer server;
  auto credentials = GitDataCredentials::make(
      "ssh://git@127.0.0.1:" + std::to_string(server.port()) + "/srv/silent.git", std::nullopt,
      zembu_grpc::ai::v1::SshKeyPair{read(setting("GIT_PEER_SSH_KEY")), std::nullopt});
  ASSERT_TRUE(credentials);
  const GitDataApi api = GitDataApi::new_(std::move(*credentials)).with_working_directory(work_);
  std::chrono::steady_clock::time_point dropped;
  {
    auto listing = api.list_all_containers(std::nullopt);
    const auto connected_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the connection itself, up to 20 s, instead of for a fixed time: dropping the
    // listing before it had connected would not test the wait for the banner.
    while (server.accepted() == 0 && std::chrono::steady_clock::now() < connected_by)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(server.accepted(), 1);
    // Gives the task time to get from the connected socket into its wait for the banner.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Taken as the last statement of the block, so the time measured below is that of destroying
    // the listing.
    dropped = std::chrono::steady_clock::now();
  }
  // At once: far sooner than the minute of the stall time, with room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - dropped, std::chrono::seconds(10));
  EXPECT_FALSE(fs::exists(work_));
}

TEST_F(GitBehaviourTest, APushRacingAnotherClientLandsOnTopOfItsCommit) {
  for (const std::string transport : {"http", "ssh_key"}) {
    SCOPED_TRACE(transport);
    const fs::path work = work_ / transport;
    const GitDataApi api = store(transport, work);
    // Makes the working copy while main is still at the old commit; the upload below then meets a
    // main that moves during its push.
    ASSERT_TRUE(api.create_container("main"));
    // The other client's commit waits on a side reference; the server's hook moves main to it
    // when our push arrives, after our fetch: our first push is refused as out of date.
    const std::string theirs =
        push_from_elsewhere("theirs-" + transport + ".txt", "theirs", "refs/pending/other");
    const fs::path hook = repo_ / "hooks" / "pre-receive";
    // The marker file "raced" makes the hook act once: the first push creates it and moves main,
    // the retry finds it and passes. Git refuses reference updates while a push's objects are in
    // quarantine, which it detects by GIT_QUARANTINE_PATH, hence the unset. The hook is written
    // only after the other client's push, which would otherwise have set it off.
    write(hook,
          "#!/bin/sh\n"
          "[ -e \"$GIT_DIR/raced\" ] && exit 0\n"
          "touch \"$GIT_DIR/raced\"\n"
          "unset GIT_QUARANTINE_PATH\n"
          "git update-ref refs/heads/main refs/pending/other\n");
    // Git skips a hook that is not executable, and then there would be no race.
    fs::permissions(hook, fs::perms::owner_all);
    write(work / ("ours-" + transport + ".txt"), "ours");
    auto uploaded = api.upload("main", "", kRequest);
    ASSERT_TRUE(uploaded) << uploaded.error().debug();
    // The marker proves that the hook ran, and so that the store's push met a moved main.
    EXPECT_TRUE(fs::exists(repo_ / "raced"));
    // The other client's commit is the direct parent of the new tip: the store's commit was put on
    // top of it and nothing was overwritten.
    EXPECT_EQ(git_in(repo_, {"rev-parse", "main~1"}), theirs);
    EXPECT_EQ(git_in(repo_, {"log", "-1", "--format=%an", "main"}), "zembu-cli");
    EXPECT_EQ(git_in(repo_, {"show", "main:ours-" + transport + ".txt"}), "ours");
    EXPECT_EQ(git_in(repo_, {"show", "main:theirs-" + transport + ".txt"}), "theirs");
    // Readies the next transport's round: without the hook, the other client's push cannot trigger
    // the race, and without the marker the rewritten hook acts again.
    fs::remove(hook);
    fs::remove(repo_ / "raced");
  }
}

TEST_F(GitBehaviourTest, ConcurrentUploadsOnOneWorkingCopyMakeOneLinearHistory) {
  const GitDataApi api = store("file", work_);
  ASSERT_TRUE(api.create_container("main"));
  constexpr int kUploads = 8;
  // Every slot starts as an error, so an upload that stored no result would show as a failure.
  // Each thread writes only its own slot, which needs no lock.
  std::vector<data::api::Result<data::api::UploadResponse>> results(
      kUploads, std::unexpected(data::error::Error::Cli{""}));
  {
    // The jthreads join when this block ends, so all results are in place before they are read
    // below.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kUploads; ++i)
      threads.emplace_back([&, i] {
        // Each file appears whole, as a user's save does: another upload that stages it half
        // written would find it changed under its rebase, a race of the test's, not of the store.
        const std::string file = "file-" + std::to_string(i) + ".txt";
        // Written beside the working copy, under the same root, and then renamed into it: a rename
        // within one file system makes the complete file appear in a single step.
        write(Environment::root / ("staged-" + name_ + "-" + file), std::to_string(i));
        fs::rename(Environment::root / ("staged-" + name_ + "-" + file), work_ / file);
        results[static_cast<std::size_t>(i)] = api.upload("main", "", kRequest);
      });
  }
  for (const auto& result : results) EXPECT_TRUE(result) << result.error().debug();
  // No merge commits means that uploads which lost a race were replayed on top of the winner
  // instead of merged with it.
  EXPECT_EQ(git_in(repo_, {"rev-list", "--merges", "--count", "main"}), "0");
  const std::string tree = git_in(repo_, {"ls-tree", "--name-only", "main"});
  for (int i = 0; i < kUploads; ++i) EXPECT_THAT(tree, HasSubstr("file-" + std::to_string(i) + ".txt"));
  // A leftover index.lock would make later git commands on this copy fail.
  EXPECT_FALSE(fs::exists(work_ / ".git" / "index.lock"));
}

TEST_F(GitBehaviourTest, AWorkingDirectoryOfAnotherRepositoryIsRefusedBeforeAnyRequest) {
  // A valid clone, but of seed.git and not of the store's repository; only its origin gives it
  // away.
  clone_with_git(fs::path(setting("GIT_PEER_REPOS")) / "seed.git", "main", work_);
  const std::string head = git_in(work_, {"rev-parse", "HEAD"});
  write(work_ / "new.txt", "must not be pushed");
  // Nothing listens at the store's address: a request would fail otherwise than the check.
  auto credentials =
      GitDataCredentials::make("http://127.0.0.1:1/git/" + name_ + ".git", basic_auth(), std::nullopt);
  auto uploaded =
      GitDataApi::new_(std::move(*credentials)).with_working_directory(work_).upload("main", "", kRequest);
  ASSERT_FALSE(uploaded);
  EXPECT_THAT(uploaded.error().text(), HasSubstr("is not a clone of"));
  EXPECT_EQ(git_in(work_, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(git_in(work_, {"status", "--porcelain"}), "?? new.txt");

  // Nor is a folder that holds no repository, which is left as it was.
  const fs::path plain = Environment::root / ("plain-" + name_);
  write(plain / "keep.txt", "kept");
  EXPECT_THAT(store("file", plain).create_container("main").error().text(), HasSubstr("Git error"));
  // Comparing the whole directory listing also catches an added .git folder, not just a lost
  // keep.txt.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(plain), {}),
            std::vector<fs::path>{plain / "keep.txt"});
}

TEST_F(GitBehaviourTest, NestedRepositoriesAndLinksAreStoredAsTheyAre) {
  const GitDataApi api = store("file", work_);
  ASSERT_TRUE(api.create_container("main"));
  // Gives the nested folder a .git of its own, which git would normally take as the border of
  // another repository.
  ASSERT_EQ(run({"git", "init", "-q", (work_ / "tree" / "nested").string()}, Environment::root).status, 0);
  write(work_ / "tree" / "nested" / "inner.txt", "inner");
  write(work_ / "tree" / "target" / "file.txt", "target");
  // The target is relative to the link's own folder, so this points at tree/target. The next link
  // is absolute and leaves the working copy.
  fs::create_directory_symlink("target", work_ / "tree" / "link");
  fs::create_symlink("/etc/hostname", work_ / "tree" / "outside");
  auto uploaded = api.upload("main", "", kRequest);
  ASSERT_TRUE(uploaded) << uploaded.error().debug();
  const std::string listed = git_in(repo_, {"ls-tree", "-r", "main", "tree"});
  // The recursive listing shows this file only if the nested folder was stored as an ordinary
  // tree; a submodule entry would be a single line without its content.
  EXPECT_THAT(listed, HasSubstr("tree/nested/inner.txt"));
  EXPECT_THAT(listed, Not(HasSubstr(".git")));
  // Mode 120000 is git's mode for a symbolic link, whose blob holds the target path.
  EXPECT_THAT(listed, HasSubstr("120000 blob"));
  // A followed link would have stored the target's files a second time under the link's name.
  EXPECT_THAT(listed, Not(HasSubstr("tree/link/file.txt")));
  EXPECT_EQ(git_in(repo_, {"cat-file", "-p", "main:tree/link"}), "target");
  // The blob holds the path and not the content of the machine's file, so nothing from outside the
  // working copy got into the repository.
  EXPECT_EQ(git_in(repo_, {"cat-file", "-p", "main:tree/outside"}), "/etc/hostname");
}

TEST_F(GitBehaviourTest, BadInputFailsWithGitsOwnTextAndChangesNothing) {
  // A repository without commits.
  const fs::path empty = fs::path(setting("GIT_PEER_REPOS")) / (name_ + "-empty.git");
  fs::remove_all(empty);
  ASSERT_EQ(run({"git", "init", "-q", "--bare", empty.string()}, Environment::root).status, 0);
  auto credentials = GitDataCredentials::make("file://" + empty.string(), std::nullopt, std::nullopt);
  const auto unborn = GitDataApi::new_(std::move(*credentials)).with_working_directory(work_ / "empty");
  // Without any commit there is nothing a new branch could point at, so creating one has to fail.
  EXPECT_THAT(unborn.create_container("main").error().text(), HasSubstr("Git error"));
  // An empty list of references shows that the failed call left no branch behind on the remote.
  EXPECT_EQ(git_in(empty, {"for-each-ref"}), "");

  // An empty container name.
  const GitDataApi api = store("file", work_ / "copy");
  EXPECT_THAT(api.create_container("").error().text(), HasSubstr("not a valid branch name"));
  EXPECT_EQ(git_in(repo_, {"branch", "--format=%(refname:short)"}), "main");

  // The only local branch, which the copy is on, cannot be deleted; the remote keeps it.
  EXPECT_THAT(api.delete_container("main").error().text(), HasSubstr("only local branch"));
  EXPECT_EQ(git_in(repo_, {"branch", "--format=%(refname:short)"}), "main");
}

TEST_F(GitBehaviourTest, ProgressDeltasAddUpToLibgit2sByteCount) {
  // Enough data for many progress reports.
  const fs::path other = clone_with_git(repo_, "main", Environment::root / ("big-" + name_));
  // The fixed seed gives the same bytes in each run. Random bytes hardly compress, so the pack
  // stays about as large as the files.
  std::mt19937 random(7);
  std::string block(1 << 20, '\0');
  for (int file = 0; file < 4; ++file) {
    for (char& c : block) c = static_cast<char>(random());
    write(other / ("big-" + std::to_string(file)), block);
  }
  ASSERT_EQ(run({"git", "-C", other.string(), "add", "-A"}, Environment::root).status, 0);
  ASSERT_EQ(run({"git", "-C", other.string(), "-c", "user.name=o", "-c", "user.email=o@e.invalid", "commit",
                 "-qm", "big"},
                Environment::root)
                .status,
            0);
  ASSERT_EQ(run({"git", "-C", other.string(), "push", "-q"}, Environment::root).status, 0);

  auto credentials = transports()[1].credentials(name_);  // HTTP
  git_libgit2_init();
  // With room for only 2 items the channel can fill quickly, so the reader is started before the
  // fetch and drains it meanwhile.
  auto [sender, receiver] = utils::task::channel<data::git::ProgressItem>(2);
  auto reader = utils::task::spawn(
      [](utils::task::Receiver<data::git::ProgressItem> receiver) {
        // Adds up the deltas until the channel closes, which ends the loop and hands the sum to
        // join().
        std::uint64_t sum = 0;
        while (auto item = receiver.recv()) sum += item->value();
        return sum;
      },
      std::move(receiver));
  git_repository* repo = nullptr;
  ASSERT_EQ(git_repository_init(&repo, (work_ / "fetched").c_str(), 1), 0);
  git_remote* remote = nullptr;
  // An anonymous remote has only the URL: no name, and nothing written to the repository's
  // configuration.
  ASSERT_EQ(git_remote_create_anonymous(&remote, repo, credentials.git_url().c_str()), 0);
  std::uint64_t received = 0;
  {
    // The session takes over the sender. It must be gone before join() below, since the reader
    // waits for items as long as the channel is open; the block sees to that.
    data::git::RemoteSession session(credentials, std::move(sender));
    git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
    options.callbacks = session.callbacks().value();
    ASSERT_EQ(git_remote_fetch(remote, nullptr, &options, nullptr), 0) << git_error_last()->message;
    // The statistics belong to the remote, so the count is copied out before the remote is freed.
    received = git_remote_stats(remote)->received_bytes;
  }
  git_remote_free(remote);
  git_repository_free(repo);
  // Four files of 1 MiB make 4,194,304 bytes; a smaller count would mean that the data was not
  // fetched in full.
  EXPECT_GT(received, 4u << 20);
  // Exact equality: a report dropped, sent twice or missing at the end would make the sum differ
  // from libgit2's total.
  EXPECT_EQ(reader.join(), received);
}

}  // namespace
}  // namespace zembu_common::testing::git_peer
