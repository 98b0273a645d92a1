// A working copy the user works in with git too: an operation of theirs left in progress, files
// of their own in the way of the remote's, a rebase of the program's own that a killed run left,
// and a copy whose own changes the remote's history no longer takes. Each case checks what survives
// with git's command line, over file:// and HTTP.
#include <git2.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <zembu_common/data/git/git_data_api.hpp>
#include <zembu_common/data/git/working_copy.hpp>

#include "git_peer.hpp"

namespace zembu_common::testing::git_peer {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const data::api::UploadRequest kRequest = data::api::UploadRequest::StartMultipart{};

class GitUsersWorkTest : public CopyTest {
 protected:
  /// A commit of `files` by another client on main, deleting `removed`, pushed with git.
  void push_from_elsewhere(const std::vector<std::pair<std::string, std::string>>& files,
                           const std::vector<std::string>& removed = {}) const {
    const fs::path other = clone_with_git(repo_, "main", Environment::root / ("other-" + name_));
    for (const auto& [file, text] : files) write(other / file, text);
    for (const std::string& file : removed) fs::remove(other / file);
    EXPECT_EQ(git(other, {"add", "-f", "-A"}), 0);
    EXPECT_EQ(git(other, {"commit", "-qm", "other client"}), 0);
    EXPECT_EQ(git(other, {"push", "-q", "origin", "HEAD:main"}), 0);
  }
  /// The text of the failure of a download (or an upload) of main; nothing when it succeeds.
  std::optional<std::string> failure(bool download) const {
    if (download) {
      auto done = store().download("main", "");
      if (!done) return done.error().text();
    } else if (auto done = store().upload("main", "", kRequest); !done) {
      return done.error().text();
    }
    return std::nullopt;
  }
  /// The failure of the dry run's judgement of a transfer of main; nothing when it passes.
  std::optional<std::string> dry_run_failure() const {
    if (auto judged = store().transfer_refusal("main"); !judged) return judged.error().text();
    return std::nullopt;
  }
  /// What a run of the program killed in its rebase of main onto origin/main leaves: its marker,
  /// and the rebase stopped after its first commit was applied, conflicts and all.
  void leave_own_rebase_interrupted() const {
    const std::string orig_head = git_in(work_, {"rev-parse", "main"});
    std::ofstream(work_ / ".git" / std::string(data::git::kOwnRebaseMarker))
        << orig_head << "\nrefs/heads/main\n";
    git_libgit2_init();
    git_repository* repo = nullptr;
    ASSERT_EQ(git_repository_open(&repo, work_.c_str()), 0);
    git_reference *branch_ref = nullptr, *onto_ref = nullptr;
    git_annotated_commit *branch = nullptr, *onto = nullptr;
    ASSERT_EQ(git_reference_lookup(&branch_ref, repo, "refs/heads/main"), 0);
    ASSERT_EQ(git_reference_lookup(&onto_ref, repo, "refs/remotes/origin/main"), 0);
    ASSERT_EQ(git_annotated_commit_from_ref(&branch, repo, branch_ref), 0);
    ASSERT_EQ(git_annotated_commit_from_ref(&onto, repo, onto_ref), 0);
    git_rebase* rebase = nullptr;
    ASSERT_EQ(git_rebase_init(&rebase, repo, branch, onto, nullptr, nullptr), 0);
    git_rebase_operation* operation = nullptr;
    ASSERT_EQ(git_rebase_next(&operation, rebase), 0);
    git_rebase_free(rebase);
    git_annotated_commit_free(branch);
    git_annotated_commit_free(onto);
    git_reference_free(branch_ref);
    git_reference_free(onto_ref);
    git_repository_free(repo);
    ASSERT_TRUE(fs::exists(work_ / ".git" / "rebase-merge"));
  }
  /// Every file of the copy's .git folder, with its content.
  std::map<std::string, std::string> git_folder() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(work_ / ".git"))
      if (entry.is_regular_file()) files[fs::relative(entry.path(), work_).string()] = read(entry.path());
    return files;
  }
  /// Every path of the working tree, but those of its .git, whose name holds a "~": the other side
  /// of a conflict that a checkout placed beside a file.
  std::vector<std::string> strays() const {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(work_); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path().filename() == ".git")
        it.disable_recursion_pending();
      else if (it->path().filename().string().find('~') != std::string::npos)
        found.push_back(fs::relative(it->path(), work_).string());
    }
    return found;
  }
};

/// Writes `text` at `path`, or a symbolic link to what follows "link:" in it.
void place(const fs::path& path, const std::string& text) {
  if (!text.starts_with("link:")) return write(path, text);
  fs::create_directories(path.parent_path());
  fs::create_symlink(text.substr(5), path);
}
/// What place() put at `path`.
std::string held(const fs::path& path) {
  return fs::is_symlink(fs::symlink_status(path)) ? "link:" + fs::read_symlink(path).string() : read(path);
}

INSTANTIATE_TEST_SUITE_P(Transports, GitUsersWorkTest, ::testing::Values("file", "http"),
                         [](const auto& info) { return info.param; });

TEST_P(GitUsersWorkTest, AnOperationOfTheUsersInProgressIsRefusedAndLeftAsItIs) {
  struct Case {
    std::string operation;
    /// What the user ran in the copy, stopping on a conflict (none for bisect).
    std::vector<std::string> command;
    /// The file of the repository's folder that says the operation is in progress.
    std::string state_file;
    /// How the sentence says to end it.
    std::string ending;
  };
  const std::vector<Case> cases = {
      {"merge", {"merge", "-q", "side"}, "MERGE_HEAD", "merge --abort"},
      {"rebase", {"rebase", "-q", "side"}, "rebase-merge", "rebase --abort"},
      {"cherry-pick", {"cherry-pick", "side"}, "CHERRY_PICK_HEAD", "cherry-pick --abort"},
      {"revert", {"revert", "--no-edit", "HEAD~1"}, "REVERT_HEAD", "revert --abort"},
      {"bisect", {"bisect", "start"}, "BISECT_LOG", "bisect reset"},
  };
  upload("f1.txt", "one");
  const std::string remote = remote_main();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    fs::remove_all(work_);
    ASSERT_TRUE(store().download("main", ""));
    // Two commits of the user's changing the same line, one on a side branch.
    ASSERT_EQ(git(work_, {"checkout", "-qb", "side"}), 0);
    write(work_ / "README.md", "side\n");
    ASSERT_EQ(git(work_, {"commit", "-qam", "side"}), 0);
    ASSERT_EQ(git(work_, {"checkout", "-q", "main"}), 0);
    write(work_ / "README.md", "main\n");
    ASSERT_EQ(git(work_, {"commit", "-qam", "main"}), 0);
    if (c.operation == "revert") {
      write(work_ / "README.md", "main again\n");
      ASSERT_EQ(git(work_, {"commit", "-qam", "main again"}), 0);
    }
    const int stopped = git(work_, c.command);
    if (c.operation != "bisect") {
      ASSERT_NE(stopped, 0);
      // The conflict resolved by hand and added, and another file edited: nowhere but here.
      write(work_ / "README.md", "resolved by hand\n");
      ASSERT_EQ(git(work_, {"add", "README.md"}), 0);
    }
    write(work_ / "f1.txt", "edited, not committed");
    write(work_ / "new.txt", "new, not added");
    const std::string head = git_in(work_, {"rev-parse", "HEAD"});
    const std::string status = git_in(work_, {"status", "--porcelain"});

    for (const bool download : {true, false}) {
      const auto text = failure(download).value_or("succeeded");
      SCOPED_TRACE(download ? "download" : "upload");
      EXPECT_THAT(text, HasSubstr("in the middle of a " + c.operation));
      EXPECT_THAT(text, HasSubstr(work_.string()));
      EXPECT_THAT(text, HasSubstr(c.ending));
      EXPECT_TRUE(fs::exists(work_ / ".git" / c.state_file));
      EXPECT_EQ(git_in(work_, {"rev-parse", "HEAD"}), head);
      EXPECT_EQ(git_in(work_, {"status", "--porcelain"}), status);
      EXPECT_EQ(read(work_ / "f1.txt"), "edited, not committed");
      EXPECT_EQ(read(work_ / "new.txt"), "new, not added");
      if (c.operation != "bisect") {
        EXPECT_EQ(read(work_ / "README.md"), "resolved by hand\n");
      }
      EXPECT_EQ(remote_main(), remote);
    }
  }
}

TEST_P(GitUsersWorkTest, ConflictsOutsideAnyOperationAreRefusedUntilResolvedAndNeverCommitted) {
  struct Case {
    std::string title;
    /// What the user ran in the copy, each stopping on a conflict in README.md and leaving no
    /// operation in progress.
    std::vector<std::vector<std::string>> commands;
  };
  const std::vector<Case> cases = {
      {"squashed merge", {{"merge", "--squash", "side"}}},
      {"stash applied", {{"stash", "push", "-q"}, {"merge", "-q", "side"}, {"stash", "pop"}}},
      {"checkout that merged", {{"checkout", "-q", "-m", "side"}}},
  };
  upload("f1.txt", "one");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(work_);
    ASSERT_TRUE(store().download("main", ""));
    const std::string remote = remote_main();
    ASSERT_EQ(git(work_, {"checkout", "-qb", "side"}), 0);
    write(work_ / "README.md", "side\n");
    ASSERT_EQ(git(work_, {"commit", "-qam", "side"}), 0);
    ASSERT_EQ(git(work_, {"checkout", "-q", "main"}), 0);
    write(work_ / "README.md", "main\n");
    if (c.title == "squashed merge") {
      ASSERT_EQ(git(work_, {"commit", "-qam", "main"}), 0);
    }
    for (std::size_t i = 0; i < c.commands.size(); ++i) {
      const int code = git(work_, c.commands[i]);
      if (i + 1 < c.commands.size()) {
        ASSERT_EQ(code, 0);
      }
    }
    ASSERT_THAT(git_in(work_, {"diff", "--name-only", "--diff-filter=U"}), HasSubstr("README.md"));
    write(work_ / "f1.txt", "edited, not committed");
    const std::string head = git_in(work_, {"rev-parse", "HEAD"});
    const std::string status = git_in(work_, {"status", "--porcelain"});
    const std::string conflicted = read(work_ / "README.md");
    ASSERT_THAT(conflicted, HasSubstr("<<<<<<<"));

    for (const bool download : {true, false}) {
      const auto text = failure(download).value_or("succeeded");
      SCOPED_TRACE(download ? "download" : "upload");
      EXPECT_THAT(text, HasSubstr("holds conflicts that this program did not make, in 'README.md'"));
      EXPECT_THAT(text, HasSubstr(work_.string()));
      EXPECT_EQ(git_in(work_, {"rev-parse", "HEAD"}), head);
      EXPECT_EQ(git_in(work_, {"status", "--porcelain"}), status);
      EXPECT_EQ(read(work_ / "README.md"), conflicted);
      EXPECT_EQ(read(work_ / "f1.txt"), "edited, not committed");
      EXPECT_EQ(remote_main(), remote);
    }

    // Once the user settled the conflict, the copy's changes go up as they are.
    write(work_ / "README.md", "settled\n");
    ASSERT_EQ(git(work_, {"add", "README.md"}), 0);
    ASSERT_TRUE(store().upload("main", "", kRequest));
    EXPECT_EQ(git_in(repo_, {"show", "main:README.md"}), "settled");
    EXPECT_EQ(git_in(repo_, {"show", "main:f1.txt"}), "edited, not committed");
  }
}

TEST_P(GitUsersWorkTest, AFileOfTheCopysInTheWayOfTheRemotesIsKeptAndNamedWithNothingChanged) {
  struct Case {
    std::string title;
    /// The user's files (a link where the text is "link:<target>"), which .gitignore ignores, or
    /// which are of another kind than what the remote's next commit brings at their path.
    std::vector<std::pair<std::string, std::string>> mine;
    /// What the remote's next commit adds.
    std::vector<std::pair<std::string, std::string>> theirs;
    /// What the failure names.
    std::string named;
    /// Whether .gitignore ignores the user's files.
    bool ignored = true;
  };
  const std::vector<Case> cases = {
      {"ignored file", {{"secret.env", "mine"}}, {{"secret.env", "theirs"}}, "'secret.env'"},
      {"ignored file where a folder comes",
       {{"conf.env", "mine"}},
       {{"conf.env/settings", "theirs"}},
       "'conf.env'"},
      {"ignored folder where a file comes", {{"cache/x", "mine"}}, {{"cache", "theirs"}}, "'cache/'"},
      {"file of an ignored folder", {{"cache/x", "mine"}}, {{"cache/x", "theirs"}}, "'cache/x'"},
      {"link where a file comes", {{"ln", "link:f1.txt"}}, {{"ln", "theirs"}}, "'ln'", false},
      {"folder where a file comes", {{"uf/a", "mine"}}, {{"uf", "theirs"}}, "'uf/'", false},
      {"file where a folder comes", {{"ff", "mine"}}, {{"ff/x.txt", "theirs"}}, "'ff'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    repo_ = fresh_repository(name_);
    fs::remove_all(work_);
    upload("f1.txt", "one");
    push_from_elsewhere({{".gitignore", "*.env\ncache/\n"}});
    ASSERT_TRUE(store().download("main", ""));
    for (const auto& [file, text] : c.mine) place(work_ / file, text);
    if (c.ignored) {
      // An upload before the remote brings its files: what .gitignore ignores is not pushed.
      ASSERT_TRUE(store().upload("main", "", kRequest));
      for (const auto& [file, text] : c.mine)
        EXPECT_THAT(git_in(repo_, {"ls-tree", "-r", "--name-only", "main"}), Not(HasSubstr(file)));
    }
    push_from_elsewhere(c.theirs);
    const std::string remote = remote_main();
    const std::string head = git_in(work_, {"rev-parse", "HEAD"});

    write(work_ / "f1.txt", "edited");
    const std::string status = git_in(work_, {"status", "--porcelain", "--ignored"});
    const auto before = git_folder();
    for (const std::string run : {"dry run", "download", "upload", "download again"}) {
      SCOPED_TRACE(run);
      if (run == "download") {
        EXPECT_EQ(git_folder(), before);
      }
      const auto text =
          (run == "dry run" ? dry_run_failure() : failure(run != "upload")).value_or("succeeded");
      EXPECT_THAT(text, HasSubstr(c.named));
      EXPECT_THAT(text, HasSubstr(work_.string()));
      EXPECT_THAT(text, HasSubstr("Nothing was checked out or pushed"));
      for (const auto& [file, text] : c.mine) EXPECT_EQ(held(work_ / file), text);
      EXPECT_EQ(read(work_ / "f1.txt"), "edited");
      // Nothing committed, nothing placed beside.
      EXPECT_EQ(git_in(work_, {"rev-parse", "HEAD"}), head);
      EXPECT_EQ(git_in(work_, {"status", "--porcelain", "--ignored"}), status);
      EXPECT_THAT(strays(), ::testing::IsEmpty());
      EXPECT_EQ(remote_main(), remote);
    }
    EXPECT_EQ(dry_run_failure(), failure(true));

    // Once the user moved their files away, the copy takes the remote's and its own change goes up.
    fs::rename(work_ / c.mine.front().first.substr(0, c.mine.front().first.find('/')),
               Environment::root / ("moved-" + name_));
    fs::remove_all(Environment::root / ("moved-" + name_));
    EXPECT_EQ(dry_run_failure(), std::nullopt);
    ASSERT_TRUE(store().upload("main", "", kRequest));
    for (const auto& [file, text] : c.theirs) EXPECT_EQ(read(work_ / file), text);
    EXPECT_EQ(git_in(repo_, {"rev-parse", "main~1"}), remote);
    EXPECT_EQ(git_in(repo_, {"show", "main:f1.txt"}), "edited");
  }
}

TEST_P(GitUsersWorkTest, AnUploadFromAnotherBranchRefusedForAFileInTheWaySaysWhatWasDone) {
  upload("f1.txt", "one");
  push_from_elsewhere({{".gitignore", "*.env\n"}});
  ASSERT_TRUE(store().download("main", ""));
  ASSERT_EQ(git(work_, {"checkout", "-qb", "mine"}), 0);
  write(work_ / "secret.env", "mine");
  write(work_ / "f1.txt", "edited on mine");
  push_from_elsewhere({{"secret.env", "theirs"}});
  const std::string remote = remote_main();
  const std::string branches = git_in(repo_, {"branch", "--format=%(refname:short)"});

  ::testing::internal::CaptureStderr();
  const auto text = failure(false).value_or("succeeded");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(text, HasSubstr("'secret.env'"));
  EXPECT_THAT(text, HasSubstr("Nothing was checked out or pushed"));
  EXPECT_THAT(err, Not(HasSubstr("now holds")));
  EXPECT_EQ(git_in(repo_, {"branch", "--format=%(refname:short)"}), branches);
  EXPECT_EQ(remote_main(), remote);
  EXPECT_EQ(git_in(work_, {"rev-parse", "--abbrev-ref", "HEAD"}), "mine");
  EXPECT_EQ(read(work_ / "secret.env"), "mine");
  EXPECT_EQ(read(work_ / "f1.txt"), "edited on mine");

  // Moved away: the changes go to a dated branch, and the copy to main, as it says.
  fs::remove(work_ / "secret.env");
  ::testing::internal::CaptureStderr();
  const auto uploaded = store().upload("main", "", kRequest);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(uploaded) << uploaded.error().debug();
  EXPECT_THAT(said, HasSubstr("was on branch mine, not on main"));
  EXPECT_THAT(said, HasSubstr("and the working copy now holds main. To get them back"));
  EXPECT_EQ(git_in(work_, {"rev-parse", "--abbrev-ref", "HEAD"}), "main");
  const std::string dated = git_in(repo_, {"branch", "--list", "mine-*", "--format=%(refname:short)"});
  ASSERT_THAT(dated, ::testing::StartsWith("mine-"));
  EXPECT_EQ(git_in(repo_, {"show", dated + ":f1.txt"}), "edited on mine");

  // Pushed aside, then refused: main's own commit changes f1.txt, which the remote deleted. The
  // copy stays on the user's branch, and says so.
  write(work_ / "f1.txt", "edited on main");
  ASSERT_EQ(git(work_, {"commit", "-qam", "main's own"}), 0);
  push_from_elsewhere({}, {"f1.txt"});
  const std::string deleted = remote_main();
  ASSERT_EQ(git(work_, {"checkout", "-qb", "second"}), 0);
  write(work_ / "second.txt", "on second");
  ::testing::internal::CaptureStderr();
  const auto refused = failure(false).value_or("succeeded");
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(refused, HasSubstr("'f1.txt' (the working copy changed it; the remote branch deleted it). They "
                                 "cannot be replayed onto it, and nothing was pushed to it"));
  EXPECT_THAT(told,
              ::testing::ContainsRegex("pushed to the new branch second-[0-9]{14}, and the working copy "
                                       "still holds them"));
  EXPECT_THAT(told, Not(HasSubstr("now holds")));
  EXPECT_EQ(git_in(work_, {"rev-parse", "--abbrev-ref", "HEAD"}), "second");
  EXPECT_EQ(read(work_ / "second.txt"), "on second");
  EXPECT_EQ(remote_main(), deleted);
  const std::string second = git_in(repo_, {"branch", "--list", "second-*", "--format=%(refname:short)"});
  ASSERT_THAT(second, ::testing::StartsWith("second-"));
  EXPECT_EQ(git_in(repo_, {"show", second + ":second.txt"}), "on second");
}

TEST_P(GitUsersWorkTest, TheProgramsOwnInterruptedRebaseIsUndoneKeepingEveryFileTheUserMadeSince) {
  // The user makes, after the interruption, p.env (ignored) where the commit the rebase started
  // from holds it and the remote deleted it, or does not.
  for (const bool ignored_in_the_way : {false, true}) {
    SCOPED_TRACE(ignored_in_the_way ? "an ignored file in the way" : "no ignored file");
    repo_ = fresh_repository(name_);
    fs::remove_all(work_);
    upload("f1.txt", "one");
    push_from_elsewhere({{".gitignore", "*.env\n"}, {"p.env", "tracked"}});
    ASSERT_TRUE(store().download("main", ""));
    // A local commit and another client's commit that change the same line; the other deletes p.env.
    write(work_ / "README.md", "ours\n");
    ASSERT_EQ(git(work_, {"commit", "-qam", "local"}), 0);
    push_from_elsewhere({{"README.md", "theirs\n"}}, {"p.env"});
    const std::string theirs = remote_main();
    ASSERT_EQ(git(work_, {"fetch", "-q", repo_.string(), "+main:refs/remotes/origin/main"}), 0);
    leave_own_rebase_interrupted();
    ASSERT_FALSE(fs::exists(work_ / "p.env"));
    // Since then, an edit and a new file, and p.env.
    write(work_ / "README.md", "edited since\n");
    write(work_ / "later.txt", "written after the interruption");
    if (ignored_in_the_way) write(work_ / "p.env", "mine");

    if (ignored_in_the_way) {
      const std::string status = git_in(work_, {"status", "--porcelain", "--ignored"});
      for (const std::string run : {"dry run", "download", "upload"}) {
        SCOPED_TRACE(run);
        const auto text =
            (run == "dry run" ? dry_run_failure() : failure(run == "download")).value_or("succeeded");
        EXPECT_THAT(text, HasSubstr("left in the middle of a rebase by an earlier run"));
        EXPECT_THAT(text, HasSubstr("'p.env'"));
        EXPECT_THAT(text, HasSubstr(work_.string()));
        EXPECT_THAT(text, HasSubstr("Nothing was changed"));
        EXPECT_EQ(read(work_ / "p.env"), "mine");
        EXPECT_EQ(read(work_ / "README.md"), "edited since\n");
        EXPECT_EQ(git_in(work_, {"status", "--porcelain", "--ignored"}), status);
        EXPECT_TRUE(fs::exists(work_ / ".git" / "rebase-merge"));
        EXPECT_EQ(git_in(work_, {"stash", "list"}), "");
        EXPECT_EQ(remote_main(), theirs);
      }
      EXPECT_EQ(dry_run_failure(), failure(true));
      fs::rename(work_ / "p.env", Environment::root / ("moved-" + name_));
      EXPECT_EQ(read(Environment::root / ("moved-" + name_)), "mine");
    }

    ::testing::internal::CaptureStderr();
    auto uploaded = store().upload("main", "", kRequest);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(uploaded) << uploaded.error().debug();
    EXPECT_THAT(err, HasSubstr("left in the middle of a rebase by an earlier run"));
    EXPECT_THAT(err, HasSubstr(work_.string()));
    EXPECT_THAT(err, HasSubstr("stash"));
    EXPECT_FALSE(fs::exists(work_ / ".git" / "rebase-merge"));
    EXPECT_FALSE(fs::exists(work_ / ".git" / std::string(data::git::kOwnRebaseMarker)));
    EXPECT_EQ(git_in(work_, {"show", "stash@{0}:README.md"}), "edited since");
    EXPECT_EQ(git_in(work_, {"show", "stash@{0}^3:later.txt"}), "written after the interruption");
    // The local change wins the conflict and lands on top of the other client's commit, which
    // deleted p.env; nothing the user made since went up.
    EXPECT_EQ(git_in(repo_, {"rev-parse", "main~1"}), theirs);
    EXPECT_EQ(git_in(repo_, {"show", "main:README.md"}), "ours");
    EXPECT_EQ(git_in(repo_, {"ls-tree", "--name-only", "main"}), ".gitignore\nREADME.md\nf1.txt");
    EXPECT_EQ(git_in(work_, {"status", "--porcelain", "--ignored"}), "");
    EXPECT_THAT(strays(), ::testing::IsEmpty());
  }
}

TEST_P(GitUsersWorkTest, AReplayStoppedOnAChangeOfKindLeavesNoFileBesideTheCopys) {
  upload("f1.txt", "one");
  // A commit of the copy's own adding a file where the remote then brings a folder; the file gone
  // from the working tree since, so that only the replay of that commit meets the folder.
  write(work_ / "ff", "mine");
  ASSERT_EQ(git(work_, {"add", "ff"}), 0);
  ASSERT_EQ(git(work_, {"commit", "-qm", "mine"}), 0);
  fs::remove(work_ / "ff");
  push_from_elsewhere({{"ff/x.txt", "theirs"}});
  const std::string remote = remote_main();
  for (const std::string run : {"dry run", "download", "upload"}) {
    SCOPED_TRACE(run);
    const auto text =
        (run == "dry run" ? dry_run_failure() : failure(run == "download")).value_or("succeeded");
    EXPECT_THAT(text, HasSubstr("'ff' (the working copy added it as a file; the remote branch added it as a "
                                "folder). They cannot be replayed onto it"));
    EXPECT_THAT(text, HasSubstr(work_.string()));
    EXPECT_THAT(strays(), ::testing::IsEmpty());
    EXPECT_FALSE(fs::exists(work_ / ".git" / "rebase-merge"));
    EXPECT_EQ(remote_main(), remote);
  }
}

TEST_P(GitUsersWorkTest, AnIgnoredFileIsNeverCommitted) {
  upload("f1.txt", "one");
  push_from_elsewhere({{".gitignore", "*.env\nbuild/\n"}});
  ASSERT_TRUE(store().download("main", ""));
  // Ignored files beside new ones, in a new folder and in an ignored one.
  write(work_ / "top.env", "secret");
  write(work_ / "new" / "kept.txt", "kept");
  write(work_ / "new" / "deep" / "inner.env", "secret");
  write(work_ / "build" / "out.txt", "built");
  ASSERT_TRUE(store().upload("main", "", kRequest));
  EXPECT_EQ(git_in(repo_, {"ls-tree", "-r", "--name-only", "main"}),
            ".gitignore\nREADME.md\nf1.txt\nnew/kept.txt");
  EXPECT_EQ(read(work_ / "new" / "deep" / "inner.env"), "secret");
}

TEST_P(GitUsersWorkTest, AnAttributesOrIgnoreFileTheUserMadeALinkIsNeverCommitted) {
  struct Case {
    std::string link;
    /// Whether the remote holds a file of that name that the link replaces.
    bool tracked;
  };
  const std::vector<Case> cases = {
      {".gitattributes", false}, {".gitignore", false}, {"new/.gitignore", false}, {".gitignore", true}};
  const fs::path outside = Environment::root / ("outside-" + name_);
  write(outside, "*.txt\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link + (c.tracked ? " replacing the remote's" : ""));
    repo_ = fresh_repository(name_);
    fs::remove_all(work_);
    upload("f1.txt", "one");
    if (c.tracked) upload(c.link, "*.log\n");
    const std::string remote = remote_main();
    fs::remove(work_ / c.link);
    fs::create_directories((work_ / c.link).parent_path());
    fs::create_symlink(outside, work_ / c.link);
    write(work_ / "kept.md", "mine");
    const std::string head = git_in(work_, {"rev-parse", "HEAD"});
    const std::string status = git_in(work_, {"status", "--porcelain"});

    for (const bool download : {true, false}) {
      const auto text = failure(download).value_or("succeeded");
      SCOPED_TRACE(download ? "download" : "upload");
      EXPECT_THAT(text, HasSubstr("'" + c.link + "' as a symbolic link"));
      EXPECT_THAT(text, HasSubstr(work_.string()));
      EXPECT_EQ(git_in(work_, {"rev-parse", "HEAD"}), head);
      EXPECT_EQ(git_in(work_, {"status", "--porcelain"}), status);
      EXPECT_FALSE(fs::exists(work_ / ".git" / "rebase-merge"));
      EXPECT_TRUE(fs::is_symlink(work_ / c.link));
      EXPECT_EQ(read(work_ / "kept.md"), "mine");
      EXPECT_EQ(remote_main(), remote);
    }

    // A file of its own in the link's place goes up with the rest.
    fs::remove(work_ / c.link);
    write(work_ / c.link, "*.tmp\n");
    ASSERT_TRUE(store().upload("main", "", kRequest));
    EXPECT_EQ(git_in(repo_, {"show", "main:" + c.link}), "*.tmp");
    EXPECT_EQ(git_in(repo_, {"show", "main:kept.md"}), "mine");
  }
}

TEST_P(GitUsersWorkTest, ChangesToFilesAReplacedHistoryLacksAreNamedWithWhatToDo) {
  // The user follows either way the sentence offers; the run after settles.
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "keep" : "drop");
    fs::remove_all(work_);
    upload("f1.txt", "one");
    write(work_ / "f1.txt", "edited, not committed");
    const std::string forced = force_unrelated("g.txt", keep ? "g kept" : "g dropped");
    // The failed run committed the edit: every later run says the same true sentence.
    // The dry run sees it first, as the run does once it committed the edit, changing nothing.
    const auto before = git_folder();
    for (const std::string run : {"dry run", "download", "download again", "upload"}) {
      SCOPED_TRACE(run);
      if (run == "download") {
        EXPECT_EQ(git_folder(), before);
      }
      const auto text =
          (run == "dry run" ? dry_run_failure() : failure(run != "upload")).value_or("succeeded");
      EXPECT_THAT(text, HasSubstr("'f1.txt' (the working copy changed it; the remote branch deleted it)"));
      EXPECT_THAT(text, HasSubstr(work_.string()));
      EXPECT_THAT(text, HasSubstr("reset --hard origin/main"));
      EXPECT_EQ(remote_main(), forced);
      EXPECT_EQ(read(work_ / "f1.txt"), "edited, not committed");
    }

    const fs::path aside = Environment::root / ("aside-" + name_);
    if (keep) fs::copy_file(work_ / "f1.txt", aside, fs::copy_options::overwrite_existing);
    ASSERT_EQ(git(work_, {"reset", "-q", "--hard", "origin/main"}), 0);
    if (keep) fs::copy_file(aside, work_ / "f1.txt");
    ASSERT_TRUE(store().upload("main", "", kRequest));
    const std::string settled = remote_main();
    ASSERT_TRUE(store().download("main", ""));
    EXPECT_EQ(remote_main(), settled);
    EXPECT_EQ(git_in(work_, {"status", "--porcelain"}), "");
    EXPECT_EQ(git_in(work_, {"rev-parse", "HEAD"}), settled);
    if (keep) {
      EXPECT_EQ(git_in(repo_, {"rev-parse", "main~1"}), forced);
      EXPECT_EQ(git_in(repo_, {"show", "main:f1.txt"}), "edited, not committed");
    } else {
      EXPECT_EQ(settled, forced);
      EXPECT_FALSE(fs::exists(work_ / "f1.txt"));
    }
  }
}

}  // namespace
}  // namespace zembu_common::testing::git_peer
