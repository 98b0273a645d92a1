// The hidden files that another writer makes for us: an ending signal removes them even when it
// comes while the writer is making one. A file written by us replaces its target only once the
// file system has taken all of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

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

TEST(PartialFile, ASignalThatComesWhileTheFileIsMadeRemovesItOnceMade) {
  std::string pattern = (fs::temp_directory_path() / "zembu-partial-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  const fs::path made = folder.parent_path() / (folder.filename().string() + ".made");

  EXPECT_EXIT(
      {
        Registration registration;
        registration.reserve((folder / "model.bin").string());
        registration.make([&] {
          ::raise(SIGTERM);
          // Time enough for the removal to pass by a file not made yet, were it not held back.
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          const int fd = ::open(registration.path().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
          ::close(::open(made.c_str(), O_WRONLY | O_CREAT, 0600));
          return fd;
        });
        std::this_thread::sleep_for(std::chrono::seconds(30));
      },
      ::testing::KilledBySignal(SIGTERM), "");
  // The writer finished making the file before the signal ended the program, and it is gone.
  EXPECT_TRUE(fs::exists(made));
  EXPECT_EQ(names_in(folder), std::vector<std::string>{});
  fs::remove_all(folder);
  fs::remove(made);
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
      PartFile part(target.string(), c.flush);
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

}  // namespace
}  // namespace zembu_common::data::partial_file
