// The hidden files that another writer makes for us: an ending signal removes them even when it
// comes while the writer is making one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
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

}  // namespace
}  // namespace zembu_common::data::partial_file
