// The hidden files that another writer makes for us: an ending signal removes them even when it
// comes while the writer is making one. A file written by us replaces its target only once the
// file system has taken all of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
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

}  // namespace
}  // namespace zembu_common::data::partial_file
