// The hidden files that another writer makes for us: an ending signal removes them even when it
// comes while the writer is making one. A file written by us replaces its target only once the
// file system has taken all of it. What a run makes for its own use is removed by the next run
// only once the run that made it is gone.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <zembu_common/data/partial_file.hpp>

namespace zembu_common::data::partial_file {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

/// A file system that reports the failure to write the data back only when the file is closed
/// (NFS, some FUSE file systems).
int failing_flush(int) {
  errno = EIO;
  return -1;
}

TEST(PartFile, TheOldFileStaysUnlessTheNewOneReachedTheFileSystemWhole) {
  struct Case {
    std::string name;
    PartFile::Flush flush;
    std::error_code error;
    std::string left;
  };
  const std::vector<Case> cases{
      {"flushed", flush_through_copy, {}, "new"},
      {"the flush fails", failing_flush, std::error_code(EIO, std::system_category()), "old"},
  };
  std::string pattern = (fs::temp_directory_path() / "zembu-partial-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  const fs::path target = folder / "model.bin";
  for (const Case& c : cases) {
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "old";
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    {
      const int held = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(held, 0);
      PartFile part(held, "model.bin", c.flush);
      ::close(held);
      ASSERT_TRUE(part.opened()) << c.name;
      EXPECT_EQ(part.write("new"), std::error_code()) << c.name;
      EXPECT_EQ(part.place(), c.error) << c.name;
    }
    EXPECT_EQ(read(target), c.left) << c.name;
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"model.bin"}) << c.name;
    // The file in place keeps the mode of the one it replaced, and none of a partial file's marks.
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640)) << c.name;
    EXPECT_LT(::getxattr(target.c_str(), "user.zembu.partial", nullptr, 0), 0) << c.name;
  }
  fs::remove_all(folder);
}

/// Leaves `folder/name` as a partial file a killed writer of this program left: marked, held by
/// nobody. False when the file system keeps no mark.
bool leave_stale(const fs::path& folder, const std::string& name) {
  const fs::path path = folder / name;
  std::ofstream(path) << "stale";
  return ::setxattr(path.c_str(), "user.zembu.partial", name.data(), name.size(), 0) == 0;
}

std::vector<std::string> sorted_names_in(const fs::path& folder) {
  std::vector<std::string> names = names_in(folder);
  std::sort(names.begin(), names.end());
  return names;
}

// A file made through a folder held open stays in that folder, from its making to its placing or
// removal, with the stale files of that folder cleared: when another process has put a link to
// another folder at the folder's path meanwhile, the other folder is neither written nor cleared.
TEST(PartFile, AFileMadeInAFolderHeldOpenNeverLandsWhereItsPathNowLeads) {
  struct Case {
    std::string name;
    bool place;
    std::vector<std::string> held_after;
  };
  const std::vector<Case> cases{
      {"placed", true, {"model.bin"}},
      {"dropped before placing", false, {".model.bin.zembu-part-AAAAAA"}},
  };
  const std::string stale = ".model.bin.zembu-part-ZZZZZZ";
  const std::vector<std::string> outside{stale, "s0000"};
  for (const Case& c : cases) {
    std::string pattern = (fs::temp_directory_path() / "zembu-partial-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "out" / "a");
    fs::create_directories(root / "ext");
    if (!leave_stale(root / "ext", stale) ||
        !leave_stale(root / "out" / "a", ".model.bin.zembu-part-AAAAAA")) {
      fs::remove_all(root);
      GTEST_SKIP() << "the file system keeps no extended attributes";
    }
    std::ofstream(root / "ext" / "s0000") << "the user's";
    const int held = ::open((root / "out" / "a").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The folder swapped for a link to the user's folder outside, after it was judged and opened.
    fs::rename(root / "out" / "a", root / "out" / "a.moved");
    fs::create_directory_symlink(root / "ext", root / "out" / "a");
    {
      PartFile part(held, "model.bin");
      ASSERT_TRUE(part.opened()) << c.name;
      EXPECT_EQ(sorted_names_in(root / "ext"), outside) << c.name;
      EXPECT_EQ(part.write("new"), std::error_code()) << c.name;
      if (c.place) {
        EXPECT_EQ(part.place(), std::error_code()) << c.name;
      }
    }
    ::close(held);
    EXPECT_EQ(sorted_names_in(root / "out" / "a.moved"), c.held_after) << c.name;
    if (c.place) {
      EXPECT_EQ(read(root / "out" / "a.moved" / "model.bin"), "new") << c.name;
    }
    EXPECT_EQ(sorted_names_in(root / "ext"), outside) << c.name;
    EXPECT_EQ(read(root / "ext" / stale), "stale") << c.name;
    fs::remove_all(root);
  }
}

/// Whether the file system of `folder` keeps the marks of extended attributes.
bool keeps_marks(const fs::path& folder) {
  return ::setxattr(folder.c_str(), "user.zembu.test", "x", 1, 0) == 0 &&
         ::removexattr(folder.c_str(), "user.zembu.test") == 0;
}

/// A new temporary folder, or none (removed again) where its file system keeps no marks.
std::optional<fs::path> folder_keeping_marks() {
  std::string pattern = (fs::temp_directory_path() / "zembu-made-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make " << pattern << ": " << std::strerror(errno);
    return std::nullopt;
  }
  if (keeps_marks(pattern)) return pattern;
  fs::remove_all(pattern);
  return std::nullopt;
}

/// Marks `path` (not followed) as a made thing of the name `name`.
void mark_made(const fs::path& path, const std::string& name) {
  ASSERT_EQ(::lsetxattr(path.c_str(), "user.zembu.made", name.data(), name.size(), 0), 0) << path;
}

// What a killed run left is removed by the next run that looks in the same place, judged by its
// lock and its mark alone: a live run's, the user's, a link and a thing of the other kind stay.
TEST(Made, WhatKilledRunsLeftIsRemovedAndNothingElse) {
  const std::optional<fs::path> made_root = folder_keeping_marks();
  if (!made_root) GTEST_SKIP() << "the file system keeps no extended attributes";
  const fs::path& root = *made_root;
  const fs::path place = root / "place";
  fs::create_directories(place);
  fs::create_directories(root / "elsewhere" / "inside");
  mark_made(root / "elsewhere", "x.clone-LINKED");
  {
    // A live run's, held by its lock for as long as it lives; then one left by a killed run,
    // marked and held by nobody, with files and folders in it.
    const Made live(place, "x.clone-", Made::Kind::Folder, 0777);
    ASSERT_TRUE(live.made());
    std::ofstream(live.path() / "object") << "data";
    fs::create_directories(place / "x.clone-KILLED" / "a" / "b");
    std::ofstream(place / "x.clone-KILLED" / "a" / "b" / "object") << "data";
    mark_made(place / "x.clone-KILLED", "x.clone-KILLED");
    // The user's, of such a name but unmarked; one whose mark names another name (a made thing
    // renamed); a file where a folder is looked for; a link to a marked folder elsewhere.
    fs::create_directories(place / "x.clone-USERS1");
    fs::create_directories(place / "x.clone-MOVED1");
    mark_made(place / "x.clone-MOVED1", "x.clone-OTHER1");
    std::ofstream(place / "x.clone-AFILE1") << "file";
    mark_made(place / "x.clone-AFILE1", "x.clone-AFILE1");
    fs::create_directory_symlink(root / "elsewhere", place / "x.clone-LINKED");
    // A name without the stem.
    fs::create_directories(place / "other-KILLED");
    mark_made(place / "other-KILLED", "other-KILLED");

    remove_left(place, "x.clone-", Made::Kind::Folder);
    std::vector<std::string> expected{live.path().filename(), "other-KILLED",   "x.clone-AFILE1",
                                      "x.clone-LINKED",       "x.clone-MOVED1", "x.clone-USERS1"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_names_in(place), expected);
    EXPECT_EQ(read(live.path() / "object"), "data");
    EXPECT_TRUE(fs::exists(root / "elsewhere" / "inside"));
  }
  // Its run over, the live one is gone with what it held.
  EXPECT_EQ(sorted_names_in(place),
            (std::vector<std::string>{"other-KILLED", "x.clone-AFILE1", "x.clone-LINKED", "x.clone-MOVED1",
                                      "x.clone-USERS1"}));
  fs::remove_all(root);
}

// Over drawn states of what may stand in a place, each judged by what is on disk alone: a thing
// goes exactly when nobody holds it and either its mark says this program made it under its name,
// or it is an empty folder of a name this program chooses that still has the sign of one being
// made (the sticky bit) and no mark at all, as a run killed while making it leaves it. A second
// run finds nothing more to remove.
TEST(Made, ALeftoverGoesExactlyWhenItsMarkOrItsSignOfBeingMadeSaysAKilledRunLeftIt) {
  const std::optional<fs::path> made_root = folder_keeping_marks();
  if (!made_root) GTEST_SKIP() << "the file system keeps no extended attributes";
  const fs::path& root = *made_root;
  enum class What { Folder, File, Link };
  enum class Mark { None, Own, Other };
  struct Thing {
    std::string name;
    What what;
    bool sticky, full, held, chosen;
    Mark mark;
  };
  std::mt19937 random(20261218);
  const auto draw = [&](int below) { return static_cast<int>(random() % below); };
  for (int round = 0; round < 300; ++round) {
    const fs::path place = root / "place";
    fs::create_directories(place);
    std::vector<Thing> things;
    std::vector<int> holders;
    for (int i = 0; i < 10; ++i) {
      Thing t{.name = "",
              .what = static_cast<What>(draw(3)),
              .sticky = draw(2) == 0,
              .full = draw(2) == 0,
              .held = draw(3) == 0,
              .chosen = draw(4) != 0,
              .mark = static_cast<Mark>(draw(3))};
      // Six characters as the program chooses them, or a name of the stem of another shape.
      t.name = fmt::format("x.clone-{}{:05d}", t.chosen ? "A" : "A-", i);
      const fs::path path = place / t.name;
      fs::path made = path;
      if (t.what == What::Link) {
        made = root / fmt::format("elsewhere-{}", i);
        fs::create_directories(made);
        fs::create_directory_symlink(made, path);
      } else if (t.what == What::Folder) {
        fs::create_directories(path);
      } else {
        std::ofstream(path) << "";
      }
      if (t.full) {
        if (t.what == What::File)
          std::ofstream(path) << "data";
        else
          std::ofstream(made / "object") << "data";
      }
      if (t.sticky) {
        ASSERT_EQ(::chmod(made.c_str(), 01700), 0);
      }
      if (t.mark != Mark::None) {
        const std::string named = t.mark == Mark::Own ? t.name : "x.clone-OTHER1";
        ASSERT_EQ(::setxattr(made.c_str(), "user.zembu.made", named.data(), named.size(), 0), 0);
      }
      if (t.held) {
        holders.push_back(::open(made.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(holders.back(), LOCK_EX), 0);
      }
      things.push_back(t);
    }
    for (const Made::Kind kind : {Made::Kind::Folder, Made::Kind::File}) {
      const bool folders = kind == Made::Kind::Folder;
      std::vector<std::string> expected;
      for (const Thing& t : things) {
        const bool goes =
            t.what == (folders ? What::Folder : What::File) && !t.held &&
            (t.mark == Mark::Own || (folders && t.mark == Mark::None && t.sticky && !t.full && t.chosen));
        if (!goes && fs::exists(fs::symlink_status(place / t.name))) expected.push_back(t.name);
      }
      std::sort(expected.begin(), expected.end());
      // Twice: the second run is idle.
      for (int run = 0; run < 2; ++run) {
        remove_left(place, "x.clone-", kind);
        EXPECT_EQ(sorted_names_in(place), expected) << "round " << round << ", run " << run;
      }
    }
    for (const int fd : holders) ::close(fd);
    fs::remove_all(root);
    fs::create_directories(root);
  }
  fs::remove_all(root);
}

// A run killed at any moment while it makes a folder, a key file or a partial file leaves nothing
// that the next run, looking in the same place, does not remove.
TEST(Made, WhatARunKilledAtAnyMomentOfItsMakingLeftTheNextRunRemoves) {
  const std::optional<fs::path> made_root = folder_keeping_marks();
  if (!made_root) GTEST_SKIP() << "the file system keeps no extended attributes";
  const fs::path& root = *made_root;
  std::mt19937 random(1218);
  for (int run = 0; run < 400; ++run) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const Made folder(root, "x.clone-", Made::Kind::Folder, 0777);
      const Made key(root, "key-", Made::Kind::File, 0600);
      const int held = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      PartFile part(held, "model.bin");
      for (;;) ::pause();
    }
    // Drawn across the child's start and its making, most often where the making is.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  remove_left(root, "x.clone-", Made::Kind::Folder);
  remove_left(root, "key-", Made::Kind::File);
  {
    const int held = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    PartFile part(held, "model.bin");
    ::close(held);
    ASSERT_TRUE(part.opened());
    EXPECT_EQ(part.place(), std::error_code());
  }
  EXPECT_EQ(sorted_names_in(root), std::vector<std::string>{"model.bin"});
  fs::remove_all(root);
}

// A run making its folder while another run clears the same place again and again: the other may
// take the folder away while it is still empty and unheld, as a killed run's, and the run then makes
// another. Each folder it ends up with is its own, held, marked, and kept while it lives.
TEST(Made, AFolderMadeWhileAnotherRunClearsThePlaceIsItsOwnAndKept) {
  const std::optional<fs::path> made_root = folder_keeping_marks();
  if (!made_root) GTEST_SKIP() << "the file system keeps no extended attributes";
  const fs::path& root = *made_root;
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done) remove_left(root, "x.clone-", Made::Kind::Folder);
  });
  for (int run = 0; run < 3000; ++run) {
    const Made folder(root, "x.clone-", Made::Kind::Folder, 0777);
    ASSERT_TRUE(folder.made()) << std::strerror(errno);
    std::ofstream(folder.path() / "object") << "data";
    std::array<char, 64> mark{};
    const ssize_t size = ::getxattr(folder.path().c_str(), "user.zembu.made", mark.data(), mark.size());
    ASSERT_EQ(std::string(mark.data(), std::max<ssize_t>(size, 0)), folder.path().filename()) << run;
    ASSERT_EQ(fs::status(folder.path()).permissions() & fs::perms::sticky_bit, fs::perms::none) << run;
    ASSERT_EQ(read(folder.path() / "object"), "data") << run;
  }
  done = true;
  other.join();
  EXPECT_EQ(names_in(root), std::vector<std::string>{});
  fs::remove_all(root);
}

// A made folder placed under its final name is the user's from then on: unmarked, unlocked, kept.
// A made file ends with its run unless another file has taken its name.
TEST(Made, APlacedFolderIsKeptAndAFileGoesOnlyWhileItIsItsOwn) {
  std::string pattern = (fs::temp_directory_path() / "zembu-made-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  {
    Made folder(root, ".copy.clone-", Made::Kind::Folder, 0777);
    ASSERT_TRUE(folder.made());
    std::ofstream(folder.path() / "object") << "data";
    EXPECT_EQ(folder.place(root / "copy"), std::error_code());
  }
  EXPECT_EQ(read(root / "copy" / "object"), "data");
  // Without the sign of one being made: the mode a folder made now gets.
  EXPECT_EQ(static_cast<unsigned>(fs::status(root / "copy").permissions()), 0777 & ~process_umask());
  EXPECT_LT(::getxattr((root / "copy").c_str(), "user.zembu.made", nullptr, 0), 0);
  const int fd = ::open((root / "copy").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);

  fs::path replaced;
  {
    const Made gone(root, "key-", Made::Kind::File, 0600);
    const Made other(root, "key-", Made::Kind::File, 0600);
    ASSERT_TRUE(gone.made() && other.made());
    EXPECT_EQ(fs::status(gone.path()).permissions(), fs::perms(0600));
    replaced = other.path();
    fs::remove(replaced);
    std::ofstream(replaced) << "someone else's";
  }
  EXPECT_EQ(sorted_names_in(root), (std::vector<std::string>{"copy", replaced.filename()}));
  EXPECT_EQ(read(replaced), "someone else's");
  fs::remove_all(root);
}

/// Writes `text` to the standard error, which a death test reads.
void note(std::string_view text) {
  [[maybe_unused]] const ssize_t written = ::write(2, text.data(), text.size());
}

// An ending signal removes the local things first, then runs the releases, waits for those that
// return within its bound and ends the process as the signal would; a second ending signal
// meanwhile ends it at once. Each row runs in a process of its own, which notes what it saw.
TEST(OnEnding, AnEndingSignalRemovesTheLocalThingsThenWaitsForTheReleasesBoundedUnlessSignalledAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string name;
    std::vector<void (*)()> releases;
    /// What the process notes, whole.
    std::string noted;
  };
  const std::vector<Case> cases{
      {"a release that returns is waited for",
       {[] {
         std::this_thread::sleep_for(std::chrono::seconds(1));
         note("returned;");
       }},
       "^local things gone;returned;$"},
      {"a release that never returns is given up",
       {[] {
         std::this_thread::sleep_for(kReleaseTime * 6);
         note("returned;");
       }},
       "^local things gone;$"},
      {"a second signal ends the process at once",
       {[] { ::kill(::getpid(), SIGINT); },
        [] {
          std::this_thread::sleep_for(std::chrono::seconds(2));
          note("returned;");
        }},
       "^local things gone;$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          const fs::path root = fs::temp_directory_path();
          const Made file(root, "zembu-ending-key-", Made::Kind::File, 0600);
          const Made folder(root, "zembu-ending-clone-", Made::Kind::Folder, 0777);
          std::ofstream(folder.path() / "object") << "data";
          std::vector<std::unique_ptr<OnEnding>> releases;
          for (std::size_t i = 0; i < c.releases.size(); ++i)
            releases.push_back(std::make_unique<OnEnding>([&, i, release = c.releases[i]] {
              if (i == 0)
                note(fs::exists(file.path()) || fs::exists(folder.path()) ? "local things kept;"
                                                                          : "local things gone;");
              release();
            }));
          ::kill(::getpid(), SIGINT);
          for (;;) ::pause();
        },
        ::testing::KilledBySignal(SIGINT), c.noted);
  }
}

// A thread that goes on making a folder by its path (as the git library fills a clone, making the
// folders on a file's way) after an ending signal removed it makes nothing that outlives the
// program, nor does a signal that comes twice at once. Each run is a process of its own, its thread
// making the folder again and again.
TEST(OnEnding, WhatAnotherThreadGoesOnMakingInARemovedFolderIsGoneWhenTheProgramEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The process of each run starts this test again: the folder comes to it in the environment.
  constexpr const char* kRootVariable = "ZEMBU_TEST_ENDING_ROOT";
  const char* given = std::getenv(kRootVariable);
  std::string made = (fs::temp_directory_path() / "zembu-ending-XXXXXX").string();
  const fs::path root = given != nullptr ? given : ::mkdtemp(made.data());
  ::setenv(kRootVariable, root.c_str(), 1);
  for (int run = 0; run < 24; ++run) {
    EXPECT_EXIT(
        {
          const Made folder(root, "zembu-filled-", Made::Kind::Folder, 0777);
          std::thread([path = folder.path()] {
            for (;;) {
              ::mkdir(path.c_str(), 0777);
              ::mkdir((path / "objects").c_str(), 0777);
              std::ofstream(path / "objects" / "pack") << "data";
            }
          }).detach();
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          // Every other run the signal comes twice at once, as a wrapper such as timeout sends it to
          // the program and to its group: one ending still.
          for (int sent = 0; sent < 1 + run % 2; ++sent) ::kill(::getpid(), SIGINT);
          for (;;) ::pause();
        },
        ::testing::KilledBySignal(SIGINT), "");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "run " << run;
    fs::remove_all(root);
    fs::create_directory(root);
  }
  ::unsetenv(kRootVariable);
  fs::remove_all(root);
}

}  // namespace
}  // namespace zembu_common::data::partial_file
