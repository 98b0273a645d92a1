/*
 * Follows the SSH private key file through its life: written when git credentials with a private
 * key are made, shared by their copies, and removed with the last of them. Most tests get
 * credentials from with_key, note the path while the owner lives, then look at the disk after it
 * has gone. Whatever a test itself puts at a path in the key folder it also removes, since the
 * fixture's TearDown expects that folder to be empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_testing/log_capture.hpp>

#include "credentials_fixture.hpp"

namespace zembu_common::ai::dez {
namespace {

namespace fs = std::filesystem;
using testing::KeyFolderTest;
using zembu::testing::CapturedLog;
using zembu::testing::ScopedUmask;
using zembu_grpc::ai::v1::HttpsBasicAuth;
using zembu_grpc::ai::v1::SshKeyPair;

using KeyFileTest = KeyFolderTest;

/// Git credentials over SSH whose private key is `key`.
GitDataCredentials with_key(std::string key) {
  // ASSERT macros need a function returning void, so a failure is recorded with its text first and
  // value() then throws to end the test.
  auto git =
      GitDataCredentials::make("git@git.example:r.git", std::nullopt, SshKeyPair{std::move(key), "pub"});
  if (!git) ADD_FAILURE() << git.error().text();
  return std::move(git).value();
}

TEST_F(KeyFileTest, IsPrivateRandomlyNamedAndHoldsTheKeyAsGiven) {
  const std::string key = "-----BEGIN KEY-----\nabc\n-----END KEY-----";  // no final line end
  const GitDataCredentials first = with_key(key);
  const GitDataCredentials second = with_key(key);
  const fs::path path = first.key_file_path().value();

  EXPECT_EQ(path.parent_path(), key_dir());
  // Layout of a version 4 UUID: the third group starts with 4, the fourth with 8, 9, a or b. The
  // whole name must match, so an extension would fail.
  EXPECT_TRUE(
      std::regex_match(path.filename().string(),
                       std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << path;
  // symlink_status does not follow links, so a link to a regular file would fail here.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  EXPECT_EQ(mode_of(path), 0600);
  EXPECT_EQ(read(path), key);
  EXPECT_NE(second.key_file_path(), first.key_file_path());
}

TEST_F(KeyFileTest, IsPrivateWhateverTheUmask) {
  // Creating a file with mode 0600 under this mask yields 0600 & ~0277 = 0400, so creation alone
  // cannot give the mode expected below.
  const ScopedUmask umask(0277);
  const GitDataCredentials git = with_key("k");
  EXPECT_EQ(mode_of(git.key_file_path().value()), 0600);
}

TEST_F(KeyFileTest, ExistsExactlyWhenThereIsAPrivateKey) {
  // An empty key is still a key and gets an empty file; only an absent one gets none.
  const GitDataCredentials empty_key = with_key("");
  EXPECT_EQ(read(empty_key.key_file_path().value()), "");

  for (const std::optional<SshKeyPair>& pair :
       {std::optional<SshKeyPair>(SshKeyPair{std::nullopt, "pub"}), std::optional<SshKeyPair>()}) {
    auto git = GitDataCredentials::make("git@git.example:r.git", HttpsBasicAuth{"p", "u"}, pair);
    ASSERT_TRUE(git);
    EXPECT_EQ(git->key_file_path(), std::nullopt);
  }
  // The one file belongs to empty_key, which is still alive.
  EXPECT_EQ(std::distance(fs::directory_iterator(key_dir()), fs::directory_iterator()), 1);
}

TEST_F(KeyFileTest, IsRemovedWithTheLastCopy) {
  // Optionals let the test end each copy at a chosen moment.
  std::optional<GitDataCredentials> original = with_key("k");
  const fs::path path = original->key_file_path().value();
  std::optional<GitDataCredentials> copy = *original;
  EXPECT_EQ(copy->key_file_path(), path);

  original.reset();
  EXPECT_TRUE(fs::exists(path)) << "removed while a copy still uses it";
  copy.reset();
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(KeyFileTest, GoesWithTheCredentialsConvertedForTheStore) {
  GitDataCredentials git = with_key("k");
  const fs::path path = git.key_file_path().value();
  // Moving hands over ownership: the file goes at once, although git is still in scope, and the
  // key lives on in memory.
  auto converted = DataCredentials::from(std::move(git));
  ASSERT_TRUE(converted);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(std::get<GitSshDataCredentials>(converted->kind).private_key->expose(), "k");
}

// Whatever stands at the path by the time the credentials go is not theirs to remove or report.
TEST_F(KeyFileTest, LeavesAnythingElseAtItsPathAlone) {
  const fs::path target = root_ / "target";
  std::ofstream(target) << "keep";
  fs::path path;
  // Opened before the blocks at the Trace level, so it also records what the destructors log.
  const CapturedLog log({.json = false, .color = false, .max_level = log::Level::Trace});
  {
    const GitDataCredentials gone = with_key("k");
    fs::remove(gone.key_file_path().value());
  }
  {
    const GitDataCredentials replaced = with_key("k");
    path = replaced.key_file_path().value();
    fs::remove(path);
    fs::create_symlink(target, path);
  }
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(read(target), "keep");
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
  // Removes the link, not its target; left in place, it would fail the check in TearDown.
  fs::remove(path);
}

// Another user may plant a link where the per-user folder belongs, to have the key written
// elsewhere.
TEST_F(KeyFileTest, IsNotWrittenThroughAPlantedLink) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  // Owner-only access leaves the link as the reason for the refusal.
  fs::permissions(elsewhere, fs::perms::owner_all);
  fs::create_directory_symlink(elsewhere, key_dir());

  // Calls make directly because with_key would report the expected error as a failure.
  auto git = GitDataCredentials::make("git@git.example:r.git", std::nullopt, SshKeyPair{"k", "pub"});
  ASSERT_FALSE(git);
  EXPECT_EQ(git.error().text(),
            "cannot write the SSH private key file " + key_dir().string() + ": is a symbolic link");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove(key_dir());
}

}  // namespace
}  // namespace zembu_common::ai::dez
