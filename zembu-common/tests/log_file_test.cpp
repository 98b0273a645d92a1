/*
 * Runs the log file writer against a real temporary folder and reads back what reached the disk:
 * where the file lies, its modes, which ids and links are refused, and whether lines from many
 * threads stay whole. The fixture points XDG_RUNTIME_DIR at its own root, so the paths that the
 * code under test computes fall inside that folder. Its tests call open_log_file directly or hand
 * a FileWriter to a ScopedSubscriber, whose scope bounds the time in which the shared logger
 * writes there. The last test works without the fixture: it installs a global subscriber and
 * captures the lines in memory.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <zembu_common/log/file.hpp>
#include <zembu_common/log/subscriber.hpp>
#include <zembu_testing/log_capture.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_common::log {
namespace {

namespace fs = std::filesystem;

const Logger logger("zembu_common::test");

/// A fresh temporary base (XDG_RUNTIME_DIR) for the test, with umask 0 so that only the code
/// under test restricts modes.
class LogFileTest : public zembu::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    runtime_.emplace("XDG_RUNTIME_DIR", root_.string());
  }
  void TearDown() override {
    runtime_.reset();
    TempFolderTest::TearDown();
  }

  // Builds the expected path by hand instead of asking log_file_path, so that a change of layout
  // shows; user 1000 gets root_/zembu-1000/<uuid>.
  fs::path folder(std::string_view uuid) const {
    return root_ / ("zembu-" + std::to_string(::geteuid())) / uuid;
  }
  // getline drops the newline, so a last line that lacks one counts like a complete one.
  static std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  /// A writer on the log file of `uuid`.
  static std::unique_ptr<FileWriter> writer(std::string_view uuid, bool mirror = false) {
    auto file = open_log_file(uuid);
    EXPECT_TRUE(file.has_value()) << file.error().text();
    return std::make_unique<FileWriter>(std::move(*file), mirror);
  }

  // Optional because it is filled in SetUp; TearDown empties it before the base tears down.
  std::optional<zembu::testing::ScopedEnv> runtime_;
  zembu::testing::ScopedUmask umask_{0};
};

constexpr std::string_view kUuid = "3f1c8a52-9d7e-4b1a-a0c4-5e2f7d9b6c11";

TEST_F(LogFileTest, FileLivesInAPrivateFolderOfTheContextAndIsAppended) {
  const fs::path path = folder(kUuid) / "zembu.log";
  EXPECT_EQ(log_file_path(kUuid), path);
  // Opening twice is the point: an open that truncated would leave just "second\n".
  for (const char* text : {"first\n", "second\n"}) {
    auto file = open_log_file(kUuid);
    ASSERT_TRUE(file.has_value()) << file.error().text();
    ASSERT_TRUE(file->write_all(text));
  }
  EXPECT_EQ(read(path), "first\nsecond\n");
  EXPECT_EQ(mode_of(folder(kUuid)), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(LogFileTest, LooseModesOfAnEarlierRunAreNarrowed) {
  ASSERT_TRUE(log_file_path(kUuid).has_value());  // the user's temporary folder, made private
  // create_directory makes a single level, so the call above has to create the parent first.
  fs::create_directory(folder(kUuid));
  fs::permissions(folder(kUuid), fs::perms(0755));
  std::ofstream(folder(kUuid) / "zembu.log") << "old\n";
  fs::permissions(folder(kUuid) / "zembu.log", fs::perms(0644));
  // The opened file is dropped at once: opening alone has to narrow 0755 to 0700 and 0644 to 0600,
  // without losing the old content.
  ASSERT_TRUE(open_log_file(kUuid).has_value());
  EXPECT_EQ(mode_of(folder(kUuid)), 0700u);
  EXPECT_EQ(mode_of(folder(kUuid) / "zembu.log"), 0600u);
  EXPECT_EQ(read(folder(kUuid) / "zembu.log"), "old\n");
}

TEST_F(LogFileTest, UnsafeIdsAndLinksAreRefused) {
  // Each of these would lead away from a folder directly under the user's own: "../x", for
  // example, would resolve to root_/x.
  for (std::string_view uuid : {"", ".", "..", "a/b", "../x"}) {
    auto file = open_log_file(uuid);
    ASSERT_FALSE(file.has_value()) << uuid;
    EXPECT_EQ(file.error().code, std::errc::invalid_argument) << uuid;
  }
  ASSERT_TRUE(log_file_path("linked").has_value());
  fs::create_directory(folder("linked"));
  // The link's target does not exist, so an open that followed the link would create it; the check
  // on elsewhere.log below catches that.
  fs::create_symlink(root_ / "elsewhere.log", folder("linked") / "zembu.log");
  auto file = open_log_file("linked");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().code, utils::platform::make_error_code(utils::platform::Unsafe::SymbolicLink));
  EXPECT_FALSE(fs::exists(root_ / "elsewhere.log"));

  fs::create_directories(root_ / "real");
  // Here the context's folder itself is the link, while the file name in it is free.
  fs::create_directory_symlink(root_ / "real", folder("dir-link"));
  EXPECT_FALSE(open_log_file("dir-link").has_value());
}

TEST_F(LogFileTest, LinesFromManyThreadsStayWhole) {
  for (const bool json : {true, false}) {
    const std::string uuid = json ? "json" : "text";
    {
      const ScopedSubscriber subscriber(writer(uuid),
                                        {.json = json, .color = false, .max_level = Level::Info});
      // 3200 lines of more than 8000 bytes each per form.
      constexpr int kThreads = 16, kLines = 200;
      // Long lines, so that a line split by the system would show.
      const std::string filler(8000, 'x');
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
          for (int i = 0; i < kLines; ++i) logger.info("line", {{"thread", t}, {"i", i}, {"filler", filler}});
        });
      // All writers must be done before the file is read. The subscriber is still in place then,
      // so the lines must reach the file without waiting for its end.
      for (auto& thread : threads) thread.join();
      const std::vector<std::string> lines = lines_of(folder(uuid) / "zembu.log");
      ASSERT_EQ(lines.size(), std::size_t{kThreads * kLines});
      std::vector<int> next(kThreads, 0);  // each thread's lines arrive whole and in its order
      for (const std::string& line : lines) {
        int thread = -1, i = -1;
        if (json) {
          // With exceptions turned off, a torn line yields a discarded value, which the next check
          // reports.
          const auto parsed = nlohmann::json::parse(line, nullptr, false);
          ASSERT_FALSE(parsed.is_discarded()) << line.substr(0, 200);
          ASSERT_EQ(parsed["filler"], filler);
          thread = parsed["thread"], i = parsed["i"];
        } else {
          ASSERT_EQ(std::sscanf(line.c_str() + line.find(" thread="), " thread=%d i=%d", &thread, &i), 2);
          // The filler is the last field, so a line cut short or mixed with another does not end
          // this way.
          ASSERT_TRUE(line.ends_with(" filler=\"" + filler + "\"")) << line.substr(0, 200);
        }
        // Must come before the index into next.
        ASSERT_TRUE(thread >= 0 && thread < kThreads);
        EXPECT_EQ(i, next[thread]++);
      }
    }
  }
}

TEST_F(LogFileTest, MirroredLinesAlsoReachStandardError) {
  const fs::path captured = root_ / "stderr";
  // Standard error is redirected at the descriptor, which catches direct writes as well as stream
  // output; the saved copy restores it afterwards.
  const int saved = ::dup(STDERR_FILENO);
  const int sink = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(sink, 0);
  ::dup2(sink, STDERR_FILENO);
  ::close(sink);
  {
    const ScopedSubscriber mirrored(writer(kUuid, true),
                                    {.json = true, .color = false, .max_level = Level::Info});
    logger.info("to both");
  }
  {
    const ScopedSubscriber file_only(writer(kUuid, false),
                                     {.json = true, .color = false, .max_level = Level::Info});
    logger.info("file only");
  }
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);

  const std::vector<std::string> file = lines_of(folder(kUuid) / "zembu.log");
  ASSERT_EQ(file.size(), 2u);
  // The file holds both lines, standard error the first alone, with the same text down to its
  // time.
  EXPECT_EQ(lines_of(captured), std::vector<std::string>{file[0]});
}

TEST(LogInit, SecondInstallationFailsAndKeepsTheFirst) {
  auto lines = std::make_shared<zembu::testing::Lines>();
  ASSERT_TRUE(init_subscriber(std::make_unique<zembu::testing::CaptureWriter>(lines),
                              {.json = true, .color = false, .max_level = Level::Info}));
  // Differs from the first in form and level, so a replacement would show: the first capture would
  // stay empty, and a filter widened to Trace would let the debug line in as a second one.
  auto again = init_subscriber(
      std::make_unique<zembu::testing::CaptureWriter>(std::make_shared<zembu::testing::Lines>()),
      {.json = false, .color = false, .max_level = Level::Trace});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text(), "a global subscriber has already been installed");
  logger.debug("filtered by the first");
  logger.info("kept by the first");
  ASSERT_EQ(lines->lines.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(lines->lines[0])["msg"], "kept by the first");
}

}  // namespace
}  // namespace zembu_common::log
