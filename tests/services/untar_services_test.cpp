// Archives unpacked by the built program with --untar, GNU tar as the judge: the same archive
// unpacked by `tar -x` must give the same modes, times, link targets, contents and room on disk
// (sparse files keep their holes), whatever order the archive lists a folder and its files in;
// the folder the user named and the folders that were there keep their own permissions; and with
// --no-overwrite a link of the user's where the archive needs a folder stays, nothing written
// through it, and is named with the other things kept.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "store_cli.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

using UntarCli = DataCliTest;

// Unpacking does not depend on the side of the store the archive comes from.
INSTANTIATE_TEST_SUITE_P(Stores, UntarCli, ::testing::Values("s3"),
                         [](const auto& info) { return info.param; });

/// What a check compares of one thing below a folder: its kind and permissions, its time, and a
/// link's target, or a file's size, room on disk (blocks of 512 bytes) and count of names. A time
/// from `since` on reads "the run's": a run that writes into a folder gives it the time of the run.
std::string described(const fs::path& path, std::time_t since) {
  struct ::stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  std::string text = S_ISDIR(st.st_mode) ? "folder" : S_ISLNK(st.st_mode) ? "link" : "file";
  if (!S_ISLNK(st.st_mode)) text += fmt::format(" {:04o}", st.st_mode & 07777);
  if (st.st_mtim.tv_sec >= since)
    text += " time of the run";
  else
    text += fmt::format(" time {}.{:09}", st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  if (S_ISLNK(st.st_mode)) text += " -> " + fs::read_symlink(path).string();
  if (S_ISREG(st.st_mode))
    text += fmt::format(" size {} blocks {} names {}", st.st_size, st.st_blocks, st.st_nlink);
  return text;
}

/// Everything below `root` described, by path below it (the root as ".").
std::map<std::string, std::string> tree_described(const fs::path& root, std::time_t since) {
  std::map<std::string, std::string> tree = {{".", described(root, since)}};
  for (const auto& entry : fs::recursive_directory_iterator(root))
    tree[fs::relative(entry.path(), root).string()] = described(entry.path(), since);
  return tree;
}

TEST_P(UntarCli, AnArchiveUnpacksAsGnuTarUnpacksItAndTheFoldersThatWereThereKeepTheirOwn) {
  // A tree of folders of their own modes and times, a read-only one holding files, a link and a
  // hard link; `tar` below is the archive of it in each header format.
  const std::string tree = R"(
    mkdir -p src/d/e src/ro src/open && echo a > src/d/a.txt && echo b > src/d/e/b.txt
    echo r > src/ro/r.txt && ln -s ../d/a.txt src/d/e/to-a && ln src/d/a.txt src/open/same
    find src -exec touch -h -d @1300000000 {} +
    chmod 0750 src/d && chmod 0700 src/d/e && chmod 0555 src/ro && chmod 0777 src/open
    touch -h -d @1500000000.25 src/d/e/to-a src/d/e/b.txt
    touch -d @1500000100.5 src/d/e src/ro src/open && touch -d @1500000200 src/d && chmod 0755 src
  )";
  // Two small pieces in a file of 1 GiB, and a file that ends in a hole.
  const std::string sparse = R"(
    mkdir -p src && truncate -s 1G src/big && truncate -s 5M src/tail
    printf first | dd of=src/big bs=1 seek=4096 conv=notrunc status=none
    printf second | dd of=src/big bs=1 seek=536870912 conv=notrunc status=none
    printf only | dd of=src/tail bs=1 seek=1048576 conv=notrunc status=none
    touch -d @1300000000 src/big src/tail src
  )";
  // Folders listed after their files, as `find -depth` lists them.
  const std::string late = R"(
    mkdir -p src/late/a && echo b > src/late/a/b.txt && chmod 0700 src/late/a && chmod 0750 src/late
    touch -d @1300000000 src/late/a/b.txt && touch -d @1400000000 src/late/a && touch -d @1400000100 src/late
    printf 'late/a/b.txt\nlate/a/\nlate/\n' > list && tar --no-recursion -C src -T list -cf a.tar
  )";
  struct Case {
    std::string name;
    std::string make;  // shell, in a fresh folder: makes a.tar there
    std::string umask = "022";
    // Shell, in each output folder (0700) before the run: makes what the user had there.
    std::string before = "";
    std::string small = "";  // a file of a gigabyte that takes a few KiB on disk
    // The archive ends inside a file: both fail, tar leaving the file cut where the program leaves
    // none, and the folders made so far are compared.
    bool cut = false;
  };
  const std::vector<Case> cases = {
      {"gnu", tree + "tar --format=gnu -C src -cf a.tar ."},
      {"posix", tree + "tar --format=posix -C src -cf a.tar ."},
      {"ustar", tree + "tar --format=ustar -C src -cf a.tar ."},
      {"names without ./", tree + "tar --format=gnu -C src -cf a.tar d ro open"},
      {"a ./ of 0555", tree + "chmod 0555 src && tar --format=gnu -C src -cf a.tar ."},
      {"a umask closing folders to their owner", tree + "tar --format=gnu -C src -cf a.tar .", "0277"},
      {"folders after their files", late},
      {"sparse, gnu", sparse + "tar --sparse --format=gnu -C src -cf a.tar .", "022", "", "big"},
      {"sparse, posix", sparse + "tar --sparse --format=posix -C src -cf a.tar .", "022", "", "big"},
      {"folders of the user's that the archive holds", tree + "tar --format=gnu -C src -cf a.tar .", "022",
       "mkdir -m 0711 d && mkdir -m 0700 ro && touch -d @1000000000 d ro"},
      {"an archive cut short",
       R"(mkdir -p src/d/e && head -c 100000 /dev/urandom > src/d/e/big && chmod 0750 src/d && chmod 0700 src/d/e
          touch -d @1400000000 src/d/e src/d && tar --format=gnu -C src -cf whole.tar d
          head -c 20000 whole.tar > a.tar)",
       "022", "", "", true},
  };
  // Without root's power over every file, as a user meets a read-only folder.
  if (!drop_file_privileges()) GTEST_SKIP() << "root's power over every file cannot be dropped here";
  const std::vector<std::string> unprivileged = launcher_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path at = work() / "case";
    fs::remove_all(at);
    fs::create_directories(at);
    const Output made = run_program({"/bin/sh", "-ec", "cd \"$0\" && " + c.make, at.string()}, home_.env());
    ASSERT_EQ(made.code, 0) << made.err;
    put(bucket_, "a.tar", read_file(at / "a.tar"));

    const fs::path ours = work() / "ours";
    const fs::path gnu = work() / "gnu";
    for (const fs::path& out : {ours, gnu}) {
      fs::remove_all(out);
      const Output prepared = run_program(
          {"/bin/sh", "-ec", "mkdir -m 0700 \"$0\" && cd \"$0\"\n" + c.before, out.string()}, home_.env());
      ASSERT_EQ(prepared.code, 0) << prepared.err;
    }
    // What was there keeps its permissions, and its time is the run's once the run wrote into it.
    const std::map<std::string, std::string> before = tree_described(ours, 0);
    // The archives hold times of long ago only.
    const std::time_t since = std::time(nullptr) - 60;
    launcher_ = {"/bin/sh", "-c", R"(umask "$0" && exec "$@")", c.umask};
    launcher_.insert(launcher_.end(), unprivileged.begin(), unprivileged.end());
    const Output untarred = transfer("download", bucket_, {"a.tar", "--untar", "--output", "ours/"});
    launcher_ = unprivileged;
    ASSERT_EQ(untarred.code, c.cut ? 1 : 0) << untarred.out << untarred.err;
    const Output extracted = run_program(
        {"/bin/sh", "-c", R"(umask "$0" && exec "$@")", c.umask, "/usr/bin/tar", "-x", "--no-same-owner",
         "--no-same-permissions", "-f", (at / "a.tar").string(), "-C", gnu.string()},
        home_.env());
    ASSERT_EQ(extracted.code, c.cut ? 2 : 0) << extracted.err;

    std::map<std::string, std::string> expected = tree_described(gnu, since);
    // tar gives the archive's word on a folder to one that was there too; the user's keep theirs.
    for (const auto& [rel, was] : before) expected[rel] = was;
    std::map<std::string, std::string> got = tree_described(ours, since);
    if (c.cut) {
      const auto file = [](const auto& described) { return described.second.starts_with("file"); };
      std::erase_if(expected, file);
      std::erase_if(got, file);
    }
    EXPECT_EQ(got, expected);
    for (const auto& entry : fs::recursive_directory_iterator(gnu)) {
      if (c.cut || entry.is_symlink() || !entry.is_regular_file()) continue;
      const fs::path rel = fs::relative(entry.path(), gnu);
      EXPECT_EQ(run_program({"/usr/bin/cmp", entry.path().string(), (ours / rel).string()}, home_.env()).code,
                0)
          << rel;
    }
    // Room on disk as tar leaves it is the judge; this says what it is in numbers.
    if (!c.small.empty()) {
      struct ::stat st {};
      ASSERT_EQ(::stat((ours / c.small).c_str(), &st), 0);
      EXPECT_LE(st.st_blocks * 512, 64 * 1024) << c.small;
    }
  }
}

TEST_P(UntarCli, ALinkOfTheUsersWhereTheArchiveNeedsAFolderIsKeptWithNoOverwriteAndReplacedWithout) {
  // The archive's folder d with two files, with an entry of its own or only by its files' names,
  // and a hard link to one of them beside it.
  write_file(work() / "src" / "top.txt", "top");
  write_file(work() / "src" / "d" / "x", "archive's x");
  write_file(work() / "src" / "d" / "y", "archive's y");
  fs::create_hard_link(work() / "src" / "d" / "x", work() / "src" / "hard");
  struct Archive {
    std::vector<std::string> names;
    std::vector<std::string> d;  // the entries kept out with --no-overwrite
  };
  const std::vector<Archive> archives = {
      {{"top.txt", "d", "hard"}, {"d/", "d/x", "d/y", "hard"}},
      {{"--no-recursion", "top.txt", "d/x", "d/y", "hard"}, {"d/x", "d/y", "hard"}},
  };
  // Where the user's link d leads: a folder, a file or nothing, all outside the output folder.
  const fs::path folder = work() / "elsewhere";
  const fs::path file = work() / "elsewhere.txt";
  const std::vector<fs::path> targets = {folder, file, work() / "nothing"};
  const auto outside = [&] {
    std::map<std::string, std::string> found = {{"file", read_file(file)}};
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      found[entry.path().filename().string()] = read_file(entry.path());
    return found;
  };
  const std::map<std::string, std::string> untouched = {{"file", "theirs"}, {"x", "their x"}};
  const fs::path out = work() / "out";
  for (const Archive& archive : archives) {
    std::vector<std::string> argv = {"/usr/bin/tar", "-C", (work() / "src").string(), "-cf",
                                     (work() / "a.tar").string()};
    argv.insert(argv.end(), archive.names.begin(), archive.names.end());
    ASSERT_EQ(run_program(argv, home_.env()).code, 0);
    put(bucket_, "a.tar", read_file(work() / "a.tar"));
    for (const fs::path& target : targets) {
      for (const bool keep : {true, false}) {
        SCOPED_TRACE(fmt::format("{} to {}{}", archive.d.front(), target.filename().string(),
                                 keep ? ", --no-overwrite" : ""));
        fs::remove_all(out);
        fs::remove_all(folder);
        write_file(folder / "x", "their x");
        write_file(file, "theirs");
        fs::create_directories(out);
        fs::create_symlink(target, out / "d");
        std::vector<std::string> args = {"a.tar", "--untar", "--output", "out/"};
        if (keep) args.push_back("--no-overwrite");
        const Output untarred = transfer("download", bucket_, args);
        EXPECT_EQ(untarred.code, 0) << untarred.out << untarred.err;
        EXPECT_EQ(read_file(out / "top.txt"), "top");
        // Nothing is written through the link, either way.
        EXPECT_EQ(outside(), untouched);
        const std::string note = "--no-overwrite kept";
        if (keep) {
          EXPECT_FALSE(fs::exists(fs::symlink_status(out / "hard")));
          std::error_code no_link;
          EXPECT_EQ(fs::read_symlink(out / "d", no_link), target) << no_link.message();
          std::vector<std::string> quoted;
          for (const std::string& name : archive.d) quoted.push_back("\"" + name + "\"");
          EXPECT_THAT(untarred.out + untarred.err,
                      HasSubstr(fmt::format(
                          "{} {} file(s) of yours that entries of \"a.tar\" would have replaced: {}", note,
                          archive.d.size(), fmt::join(quoted, ", "))));
        } else {
          EXPECT_FALSE(fs::is_symlink(out / "d"));
          EXPECT_EQ(read_file(out / "d" / "x"), "archive's x");
          EXPECT_EQ(read_file(out / "d" / "y"), "archive's y");
          EXPECT_EQ(read_file(out / "hard"), "archive's x");
          EXPECT_THAT(untarred.out + untarred.err, Not(HasSubstr(note)));
        }
      }
    }
  }
}

}  // namespace
}  // namespace zembu::e2e
