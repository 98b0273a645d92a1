/*
 * Checks, on real files under a folder made for the test, how the per-user temporary folder is
 * chosen and vetted, how a secret file is created, and how a file is replaced in one step. The
 * tests steer the code through process-wide state: environment variables, the umask and the
 * file-size limit. The first two are set through scoped guards, while the limit is put back by
 * hand. Outcomes are read back from the file system as contents, mode bits and remaining names, so
 * a success or error result is rarely trusted alone.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <zembu_common/utils/platform.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_common::utils::platform {
namespace {

namespace fs = std::filesystem;

using zembu::testing::ScopedEnv;
using zembu::testing::ScopedUmask;

class PlatformTest : public zembu::testing::TempFolderTest {
 protected:
  static void write(const fs::path& path, std::string_view text) { std::ofstream(path) << text; }
  /// The names in the test folder, to see that no temporary file was left behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename());
    // Directory iteration has no defined order, so the names are sorted to compare equal to a
    // literal list. Names with a leading dot are listed too, so a hidden temporary file would show
    // up.
    std::ranges::sort(names);
    return names;
  }
};

// Built from the effective user id, for example "zembu-1000", and must match the name
// user_temp_dir gives its folder.
const std::string kUserFolder = "zembu-" + std::to_string(::geteuid());

TEST_F(PlatformTest, TempBaseFollowsTheEnvironment) {
  struct Case {
    std::optional<std::string> xdg, tmpdir;
    fs::path base;
  };
  const fs::path xdg = root_ / "xdg", tmp = root_ / "tmp";
  fs::create_directories(xdg);
  fs::create_directories(tmp);
  // XDG_RUNTIME_DIR wins over TMPDIR, and an empty value counts as unset. The last case uses the
  // real /tmp, outside the test folder, so a folder of that name already there must itself pass
  // the privacy checks.
  const Case cases[] = {
      {xdg.string(), tmp.string(), xdg},
      {"", tmp.string(), tmp},
      {std::nullopt, tmp.string(), tmp},
      {std::nullopt, std::nullopt, "/tmp"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg_env("XDG_RUNTIME_DIR", c.xdg), tmp_env("TMPDIR", c.tmpdir);
    auto dir = user_temp_dir();
    ASSERT_TRUE(dir) << dir.error().text();
    EXPECT_EQ(*dir, c.base / kUserFolder);
  }
}

TEST_F(PlatformTest, TempFolderIsCreatedPrivateWhateverTheUmask) {
  ScopedEnv env("XDG_RUNTIME_DIR", root_.string());
  ScopedUmask mask(0377);  // would take even the owner's bits away
  ASSERT_TRUE(user_temp_dir());
  // Under this umask a plain mkdir with 0700 would leave 0700 & ~0377 = 0400, so 0700 here shows
  // that the mode does not depend on the umask.
  EXPECT_EQ(mode_of(root_ / kUserFolder), 0700u);
  // Found again as it is.
  auto again = user_temp_dir();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, root_ / kUserFolder);
}

TEST_F(PlatformTest, TempFolderIsRefusedUnlessPrivate) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string_view reason;
  };
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  // The link's target is itself private, so the link is the only ground for refusing that case.
  fs::permissions(elsewhere, fs::perms::owner_all);
  // The explicit chmod is needed because mkdir applies the umask: with 022, a requested 0777 would
  // become 0755.
  const Case cases[] = {
      {"open to the group", [](const fs::path& p) { ::mkdir(p.c_str(), 0750); }, "is open to other users"},
      {"open to all", [](const fs::path& p) { ::mkdir(p.c_str(), 0777), ::chmod(p.c_str(), 0777); },
       "is open to other users"},
      {"a symbolic link", [&](const fs::path& p) { fs::create_directory_symlink(elsewhere, p); },
       "is a symbolic link"},
      {"a file", [](const fs::path& p) { write(p, ""); }, "Not a directory"},
  };
  for (const auto& c : cases) {
    const fs::path base = root_ / c.name;
    fs::create_directory(base);
    c.make(base / kUserFolder);
    ScopedEnv env("XDG_RUNTIME_DIR", base.string());
    auto dir = user_temp_dir();
    ASSERT_FALSE(dir) << c.name;
    EXPECT_EQ(dir.error().text(), fmt::format("{}: {}", (base / kUserFolder).string(), c.reason));
  }
}

TEST_F(PlatformTest, TempFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  ::mkdir((root_ / kUserFolder).c_str(), 0700);
  // The folder was made with mode 0700, which leaves its owner as the only thing to object to.
  ASSERT_EQ(::chown((root_ / kUserFolder).c_str(), 65534, 65534), 0);
  ScopedEnv env("XDG_RUNTIME_DIR", root_.string());
  auto dir = user_temp_dir();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().code, Unsafe::ForeignOwner);
  EXPECT_EQ(dir.error().text(), (root_ / kUserFolder).string() + ": belongs to another user");
}

TEST_F(PlatformTest, SecretFileIsNewAndOwnerOnly) {
  // With no umask to remove bits, the 0600 below has to come from the creation itself.
  ScopedUmask mask(0);
  const fs::path key = root_ / "key";
  auto file = create_secret_file(key);
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_TRUE(file->write_all("secret"));
  ASSERT_TRUE(file->close());
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(read(key), "secret");

  // Nothing that is already there is opened: neither a file nor a link, even one to nowhere.
  EXPECT_EQ(create_secret_file(key).error().code, std::errc::file_exists);
  EXPECT_EQ(read(key), "secret");
  // The link's target does not exist: an open that followed the link would create it, which the
  // last check rules out.
  fs::create_symlink(root_ / "target", root_ / "link");
  EXPECT_FALSE(create_secret_file(root_ / "link"));
  EXPECT_FALSE(fs::exists(root_ / "target"));
}

TEST_F(PlatformTest, SaveReplacesTheFileWithTheGivenMode) {
  // This umask would cut 0644 down to 0600, so the first save shows the mode is applied in full.
  // The second shows that the given mode replaces the old file's.
  ScopedUmask mask(0077);
  const fs::path config = root_ / "config.json";
  ASSERT_TRUE(save_file_atomically(config, "first", 0644));
  EXPECT_EQ(read(config), "first");
  EXPECT_EQ(mode_of(config), 0644u);
  ASSERT_TRUE(save_file_atomically(config, "second", 0600));
  EXPECT_EQ(read(config), "second");
  EXPECT_EQ(mode_of(config), 0600u);
  EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});
}

TEST_F(PlatformTest, SaveWritesThroughLinksToTheirTarget) {
  ScopedUmask mask(0);
  // The target lives in a folder of its own, as a dotfile repository does.
  const fs::path repo = root_ / "repo";
  const fs::path target = repo / "config.json";
  const fs::path link = root_ / "config.json";
  struct Case {
    std::string name;
    std::function<void()> arrange;
  };
  // The relative link holds only if it is resolved against the folder it lies in, not the working
  // directory.
  const std::vector<Case> cases = {
      {"absolute link", [&] { fs::create_symlink(target, link); }},
      {"relative link", [&] { fs::create_symlink("repo/config.json", link); }},
      {"chain of links",
       [&] {
         fs::create_symlink(target, root_ / "middle");
         fs::create_symlink("middle", link);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts afresh; removing a link leaves its target alone, and removing a name that
    // is absent is no error.
    fs::remove_all(repo);
    fs::remove(link);
    fs::remove(root_ / "middle");
    fs::create_directory(repo);
    write(target, "old");
    ::chmod(target.c_str(), 0644);
    c.arrange();

    ASSERT_TRUE(save_file_atomically(link, "new", 0600));
    // Renaming onto the link's own path would have put a regular file in its place.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(mode_of(target), 0600u);
    // The temporary file was made and renamed beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(repo), fs::directory_iterator()), 1);
  }

  // A link that leads nowhere yet gets its target made.
  fs::remove(target);
  // The links of the last case still stand, so this save passes through "middle" to the missing
  // file.
  ASSERT_TRUE(save_file_atomically(link, "created", 0600));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(target), "created");
  EXPECT_EQ(mode_of(target), 0600u);

  // A loop of links is refused and left as it was.
  fs::create_symlink("loop-b", root_ / "loop-a");
  fs::create_symlink("loop-a", root_ / "loop-b");
  auto looped = save_file_atomically(root_ / "loop-a", "x", 0600);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().code, std::errc::too_many_symbolic_link_levels);
  EXPECT_TRUE(fs::is_symlink(root_ / "loop-a"));
}

TEST_F(PlatformTest, FailedSaveKeepsTheOldFileAndNoTemporary) {
  const fs::path config = root_ / "config.json";
  write(config, "old");
  {
    // The file-size limit makes the write fail part-way, as a full disk would.
    struct rlimit old_limit {};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    // By default SIGXFSZ ends the process; once ignored, a write past the limit fails with EFBIG
    // instead.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit;
    // 10000 bytes cannot fit in 4096. Only the soft limit is lowered, so it can be raised again
    // without privileges.
    limit.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto saved = save_file_atomically(config, std::string(10000, 'x'), 0600);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    // Checked only after the limit and handler are restored, since a failed ASSERT returns from
    // the test at once.
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().path, config);
    EXPECT_EQ(saved.error().code, std::errc::file_too_large);
  }
  EXPECT_EQ(read(config), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});

  // A rename that fails (a folder in the way) cleans up too.
  fs::create_directories(root_ / "busy" / "child");
  EXPECT_FALSE(save_file_atomically(root_ / "busy", "x", 0600));
  EXPECT_EQ(entries(), (std::vector<std::string>{"busy", "config.json"}));
}

}  // namespace
}  // namespace zembu_common::utils::platform
