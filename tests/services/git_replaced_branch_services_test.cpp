// A remote branch replaced under a working copy (a forced push of another history, or of a
// rewritten one): what the copy then downloads and uploads, over file:// and HTTP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>
#include <zembu_common/data/git/git_data_api.hpp>

#include "git_peer.hpp"

namespace zembu_common::testing::git_peer {
namespace {

using ::testing::HasSubstr;

const data::api::UploadRequest kRequest = data::api::UploadRequest::StartMultipart{};

class GitReplacedBranchTest : public CopyTest {
 protected:
  /// Main's last commit on the remote made again with `file` holding `text`, pushed with force.
  void amend_remote(const std::string& file, const std::string& text) const {
    const fs::path other = clone_with_git(repo_, "main", Environment::root / ("amend-" + name_));
    write(other / file, text);
    EXPECT_EQ(git(other, {"commit", "-qa", "--amend", "-m", "amended"}), 0);
    EXPECT_EQ(git(other, {"push", "-qf", "origin", "HEAD:main"}), 0);
  }
  std::string remote_files() const { return git_in(repo_, {"ls-tree", "--name-only", "main"}); }
};

INSTANTIATE_TEST_SUITE_P(Transports, GitReplacedBranchTest, ::testing::Values("file", "http"),
                         [](const auto& info) { return info.param; });

TEST_P(GitReplacedBranchTest, ADownloadAfterAnUnrelatedHistoryGivesItAndNoUploadBringsTheOldOneBack) {
  // The copy records where the remote branch was in its reflog; without one (reflogs switched off)
  // the fetch that moves the branch still tells.
  for (const bool reflog : {true, false}) {
    SCOPED_TRACE(reflog ? "reflog" : "no reflog");
    fs::remove_all(work_);
    upload("f1.txt", "one");
    if (!reflog) {
      ASSERT_EQ(git(work_, {"config", "core.logAllRefUpdates", "false"}), 0);
      fs::remove_all(work_ / ".git" / "logs");
    }
    const std::string g = reflog ? "g" : "g without reflog";
    const std::string forced = force_unrelated("g.txt", g);

    ASSERT_TRUE(store().download("main", "")) << "first download";
    EXPECT_EQ(read(work_ / "g.txt"), g);
    EXPECT_FALSE(fs::exists(work_ / "f1.txt"));
    EXPECT_FALSE(fs::exists(work_ / "README.md"));
    EXPECT_EQ(git_in(work_, {"rev-parse", "HEAD"}), forced);
    EXPECT_EQ(remote_main(), forced);

    // Nothing left to bring: a second download changes nothing anywhere.
    ASSERT_TRUE(store().download("main", "")) << "second download";
    EXPECT_EQ(git_in(work_, {"rev-parse", "HEAD"}), forced);
    EXPECT_EQ(git_in(work_, {"status", "--porcelain"}), "");
    EXPECT_EQ(remote_main(), forced);

    upload("h.txt", "h");
    EXPECT_EQ(git_in(repo_, {"rev-parse", "main~1"}), forced);
    EXPECT_EQ(remote_files(), "g.txt\nh.txt");
  }
}

TEST_P(GitReplacedBranchTest, ADownloadAfterTheLastCommitWasAmendedGivesTheAmendedContent) {
  upload("f1.txt", "one");
  amend_remote("f1.txt", "amended");
  const std::string amended = remote_main();
  ASSERT_TRUE(store().download("main", ""));
  EXPECT_EQ(read(work_ / "f1.txt"), "amended");
  EXPECT_EQ(git_in(work_, {"rev-parse", "HEAD"}), amended);
  EXPECT_EQ(remote_main(), amended);
}

TEST_P(GitReplacedBranchTest, TheCopysOwnWorkSurvivesOnTopOfTheReplacingHistory) {
  upload("f1.txt", "one");
  // A commit of the copy that never reached the remote, and a change not committed yet.
  write(work_ / "mine.txt", "mine");
  ASSERT_EQ(git(work_, {"add", "mine.txt"}), 0);
  ASSERT_EQ(git(work_, {"commit", "-qm", "mine"}), 0);
  write(work_ / "later.txt", "not committed yet");
  const std::string forced = force_unrelated("g.txt", "g");

  ASSERT_TRUE(store().download("main", ""));
  EXPECT_EQ(read(work_ / "mine.txt"), "mine");
  EXPECT_EQ(read(work_ / "later.txt"), "not committed yet");
  EXPECT_FALSE(fs::exists(work_ / "f1.txt"));
  EXPECT_FALSE(fs::exists(work_ / "README.md"));
  EXPECT_EQ(git_in(work_, {"rev-parse", "HEAD~2"}), forced);
  // A download pushes nothing to a public store (file://); an upload does, either way.
  ASSERT_TRUE(store().upload("main", "", kRequest));
  EXPECT_EQ(git_in(repo_, {"rev-parse", "main~2"}), forced);
  EXPECT_EQ(remote_files(), "g.txt\nlater.txt\nmine.txt");
}

TEST_P(GitReplacedBranchTest, AnUnrelatedHistoryTheCopyCannotPlaceFailsAndPushesNothing) {
  upload("f1.txt", "one");
  const std::string forced = force_unrelated("g.txt", "g");
  // The copy learnt of the new history by hand, then lost the record of the old one.
  ASSERT_EQ(git(work_, {"fetch", "-q", repo_.string(), "+main:refs/remotes/origin/main"}), 0);
  fs::remove_all(work_ / ".git" / "logs");
  const std::string local = git_in(work_, {"rev-parse", "main"});

  auto downloaded = store().download("main", "");
  ASSERT_FALSE(downloaded);
  const std::string text = downloaded.error().text();
  EXPECT_THAT(text, HasSubstr("the remote branch main shares no history with the working copy's"));
  EXPECT_THAT(text, HasSubstr(work_.string()));
  EXPECT_EQ(remote_main(), forced);
  EXPECT_EQ(git_in(repo_, {"branch", "--format=%(refname:short)"}), "main");
  EXPECT_EQ(git_in(work_, {"rev-parse", "main"}), local);
  EXPECT_EQ(read(work_ / "f1.txt"), "one");

  // An upload, which pushes to any store, is refused the same way.
  write(work_ / "h.txt", "h");
  auto uploaded = store().upload("main", "", kRequest);
  ASSERT_FALSE(uploaded);
  EXPECT_THAT(uploaded.error().text(), HasSubstr("shares no history"));
  EXPECT_EQ(remote_main(), forced);
}

}  // namespace
}  // namespace zembu_common::testing::git_peer
