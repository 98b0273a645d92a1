#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <zembu_common/utils/platform.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_common::utils::platform {
namespace {

namespace fs = std::filesystem;
using Kind = ReadError::Kind;

class BoundedReadTest : public zembu::testing::TempFolderTest {
 protected:
  static void write(const fs::path& path, std::string_view text) { std::ofstream(path) << text; }
};

constexpr std::size_t kLimit = 1024 * 1024;

// What stands at a path decides the outcome, whatever size it reports: counting what is read is
// what stops a file of /proc (size 0), a sparse one (8 GiB) or a device without end at the bound, a
// device that ends at once reads as the empty file it is, and what would wait for another to write
// (a FIFO, with a writer or without, or a terminal) is refused at once instead of waited on.
TEST_F(BoundedReadTest, FilesAreReadWithinTheirBoundOnly) {
  std::optional<File> writer, terminal;  // the other ends, kept open while the file is read
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::optional<std::size_t> size;  // the bytes read, or none when refused
    Kind kind = Kind::System;
    std::string text;
  };
  const Case cases[] = {
      {"exactly the bound", [](const fs::path& at) { write(at, std::string(kLimit, 'a')); }, kLimit},
      {"an empty file", [](const fs::path& at) { write(at, ""); }, 0},
      {"one byte over the bound", [](const fs::path& at) { write(at, std::string(kLimit + 1, 'a')); },
       std::nullopt, Kind::TooLarge, "larger than 1 MiB"},
      {"a sparse file of 8 GiB",
       [](const fs::path& at) {
         write(at, "");
         fs::resize_file(at, std::uintmax_t{8} << 30);
       },
       std::nullopt, Kind::TooLarge, "larger than 1 MiB"},
      {"a file of /proc that reports no size, behind a link",
       [](const fs::path& at) { fs::create_symlink("/proc/self/pagemap", at); }, std::nullopt, Kind::TooLarge,
       "larger than 1 MiB"},
      {"a device without end behind a link", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
       std::nullopt, Kind::TooLarge, "larger than 1 MiB"},
      {"a device that ends at once behind a link",
       [](const fs::path& at) { fs::create_symlink("/dev/null", at); }, 0},
      {"a FIFO with no writer", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       std::nullopt, Kind::WouldWait, "it would wait for input"},
      {"a FIFO with a writer that writes nothing",
       [&](const fs::path& at) {
         ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
         writer.emplace(::open(at.c_str(), O_RDWR | O_CLOEXEC));
       },
       std::nullopt, Kind::WouldWait, "it would wait for input"},
      {"a terminal with nothing typed",
       [&](const fs::path& at) {
         terminal.emplace(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
         ASSERT_EQ(::grantpt(terminal->fd()), 0);
         ASSERT_EQ(::unlockpt(terminal->fd()), 0);
         fs::create_symlink(::ptsname(terminal->fd()), at);
       },
       std::nullopt, Kind::WouldWait, "it would wait for input"},
      {"a folder", [](const fs::path& at) { fs::create_directory(at); }, std::nullopt, Kind::System,
       "Is a directory"},
      {"nothing", [](const fs::path&) {}, std::nullopt, Kind::System, "No such file or directory"},
      {"a link leading nowhere", [](const fs::path& at) { fs::create_symlink("gone", at); }, std::nullopt,
       Kind::System, "No such file or directory"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path at = root_ / std::to_string(n++);
    c.make(at);
    const auto start = std::chrono::steady_clock::now();
    const auto text = read_file(at, kLimit);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    if (c.size) {
      ASSERT_TRUE(text) << text.error().text();
      EXPECT_EQ(text->size(), *c.size);
      continue;
    }
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind, c.kind);
    EXPECT_EQ(text.error().text(), c.text);
    EXPECT_EQ(text.error().missing(), c.text == "No such file or directory");
  }
}

TEST(BoundedRead, TheBoundIsNamedInItsLargestWholeUnit) {
  const std::pair<std::size_t, std::string> cases[] = {
      {16 * 1024 * 1024, "larger than 16 MiB"},
      {4096, "larger than 4 KiB"},
      {1536 * 1024, "larger than 1536 KiB"},
      {100, "larger than 100 bytes"},
  };
  for (const auto& [limit, text] : cases)
    EXPECT_EQ((ReadError{.kind = Kind::TooLarge, .limit = limit}.text()), text);
}

/// A pipe holding `text` whose writing end is closed, so that reading it ends.
int pipe_of(std::string_view text) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(ends[1]);
  return ends[0];
}

TEST(BoundedRead, StreamsAreReadWithinTheirBound) {
  const File exact(pipe_of("abcd"));
  EXPECT_EQ(read_all(exact.fd(), 4), "abcd");
  const File over(pipe_of("abcde"));
  EXPECT_EQ(read_all(over.fd(), 4).error().kind, Kind::TooLarge);
  const File endless(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(read_all(endless.fd(), kLimit).error().text(), "larger than 1 MiB");
}

TEST(BoundedRead, ALineIsReadUpToItsLineFeedAndNothingAfterIt) {
  const File input(pipe_of("key\nrest"));
  EXPECT_EQ(read_line(input.fd(), 4), "key\n");
  EXPECT_EQ(read_all(input.fd(), 4), "rest");
  const File last(pipe_of("key"));
  EXPECT_EQ(read_line(last.fd(), 4), "key");
  const File long_line(pipe_of("keys\n"));
  EXPECT_EQ(read_line(long_line.fd(), 4).error().kind, Kind::TooLarge);
  const File endless(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(read_line(endless.fd(), 4096).error().text(), "larger than 4 KiB");
}

// A line past its bound is skipped, never held whole: only its place, its size and whether it holds
// the mark are given, the mark found where a read of the file or the bound itself cuts it.
TEST_F(BoundedReadTest, LinesAreGivenWholeOrAsTheBytesSkipped) {
  const std::string across = std::string(65535, 'a') + "XY" + std::string(10000, 'a') + "\n";
  const std::string apart = std::string(65535, 'a') + "XaY" + std::string(10000, 'a') + "\n";
  struct Case {
    const char* name;
    std::string text;
    std::size_t line_limit;
    std::uint64_t total_limit;
    std::string mark;
    std::size_t stop_after;          // lines given before the reader returns false
    std::vector<std::string> lines;  // "<offset>:<text>" or "<offset>:skipped <bytes>", "*" when marked
    std::optional<Kind> error;
  };
  constexpr std::uint64_t kAll = 1 << 30;
  const Case cases[] = {
      {"lines within and past the bound",
       "ab\ncdefgh\n\nij",
       4,
       kAll,
       "",
       9,
       {"0:ab*", "3:skipped 6*", "10:*", "11:ij*"}},
      {"the mark in kept and skipped lines",
       "aXb\nccc\nXXXXXXXX\n",
       4,
       kAll,
       "X",
       9,
       {"0:aXb*", "4:ccc", "8:skipped 8*"}},
      {"the mark across a read",
       across + apart,
       1024,
       kAll,
       "XY",
       9,
       {"0:skipped 75537*", "75538:skipped 75538"}},
      {"the mark across the bound",
       across + apart,
       70000,
       kAll,
       "XY",
       9,
       {"0:skipped 75537*", "75538:skipped 75538"}},
      {"past the whole's bound", "ab\ncd\nef\n", 4, 5, "", 9, {"0:ab*"}, Kind::TooLarge},
      {"a reader that stops", "a\nb\n", 4, kAll, "", 1, {"0:a*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path at = root_ / "lines";
    write(at, c.text);
    const File file(::open(at.c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<std::string> lines;
    const auto read = for_each_line(file.fd(), c.line_limit, c.total_limit, c.mark, [&](const Line& line) {
      lines.push_back(
          std::to_string(line.offset) + ":" +
          (line.skipped != 0 ? "skipped " + std::to_string(line.skipped) : std::string(line.text)) +
          (line.marked ? "*" : ""));
      return lines.size() < c.stop_after;
    });
    EXPECT_EQ(lines, c.lines);
    if (c.error) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind, *c.error);
    } else {
      EXPECT_TRUE(read) << read.error().text();
    }
  }
}

}  // namespace
}  // namespace zembu_common::utils::platform
