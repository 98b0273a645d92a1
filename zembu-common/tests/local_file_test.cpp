// Local files of a transfer: digests checked against the md5sum program on sparse files around the
// 100 MiB segment size, ranges, the HashBytes events a digest sends, and the paths refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <zembu_common/data/event.hpp>
#include <zembu_common/log/level.hpp>
#include <zembu_common/utils/local_file.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_testing/log_capture.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_common::utils::local_file {
namespace {

using data::event::DataEvent;
using data::event::Worker;
using data::event::WorkerEvent;
using digest::ByteRange;
using digest::kDefaultSegmentSize;

/// A worker whose events the test reads once it is done with it.
class Recorder {
 public:
  Recorder() {
    auto [sender, receiver] = utils::task::unbounded_channel<WorkerEvent>();
    receiver_ = std::move(receiver);
    worker_.emplace(2, std::move(sender));
  }
  const Worker& worker() const { return *worker_; }
  /// Every event sent, in order; the worker is gone afterwards.
  std::vector<WorkerEvent> events() {
    worker_.reset();
    std::vector<WorkerEvent> events;
    while (auto event = receiver_.recv()) events.push_back(std::move(*event));
    return events;
  }

 private:
  utils::task::Receiver<WorkerEvent> receiver_;
  std::optional<Worker> worker_;
};

class LocalFileTest : public zembu::testing::TempFolderTest {
 protected:
  /// A file of `size` zero bytes that takes no disk space.
  std::filesystem::path sparse(const std::string& name, std::uint64_t size) {
    const auto path = root_ / name;
    std::ofstream(path).close();
    std::filesystem::resize_file(path, size);
    return path;
  }
  /// The digest the md5sum program prints for the file at `path`.
  std::string md5sum(const std::filesystem::path& path) {
    const auto printed = run({"/usr/bin/md5sum", path.string()});
    return printed ? printed->substr(0, 32) : "md5sum failed";
  }
};

/// The events of one digest: each names the file alone and holds at most one read of 1 MiB.
std::uint64_t hashed_bytes(const std::vector<WorkerEvent>& events, std::string_view label) {
  std::uint64_t total = 0;
  for (const auto& [id, event] : events) {
    const auto* hash = std::get_if<DataEvent::HashBytes>(&event.kind);
    EXPECT_TRUE(hash) << event.debug();
    if (!hash) continue;
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(hash->label, label);
    EXPECT_GT(hash->bytes, 0u);
    EXPECT_LE(hash->bytes, 1u << 20);
    total += hash->bytes;
  }
  return total;
}

TEST_F(LocalFileTest, DigestsAroundTheSegmentSizeMatchMd5sum) {
  const std::string one_zero = md5sum(sparse("one", 1));
  const std::string segment = md5sum(sparse("segment", kDefaultSegmentSize));
  struct Case {
    std::uint64_t size;
    std::vector<std::string> segments;
  };
  const Case cases[] = {
      {0, {}},
      {kDefaultSegmentSize, {segment}},
      {kDefaultSegmentSize + 1, {segment, one_zero}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const auto path = sparse("f" + std::to_string(c.size), c.size);
    const LocalFile file(path.string());
    EXPECT_EQ(file.get_file_size(), c.size);
    Recorder whole, segments;
    EXPECT_EQ(file.compute_hash(std::nullopt, whole.worker()), md5sum(path));
    EXPECT_EQ(hashed_bytes(whole.events(), path.filename().string()), c.size);
    EXPECT_EQ(file.compute_default_segments_hash(segments.worker()), c.segments);
    EXPECT_EQ(hashed_bytes(segments.events(), path.filename().string()), c.size);
  }
}

TEST_F(LocalFileTest, RangeDigestsTheBytesThereAre) {
  const auto path = root_ / "twelve.txt";
  std::ofstream(path) << "hello world!";
  std::ofstream(root_ / "tail") << "d!";
  const LocalFile file(path.string());
  Recorder events;
  EXPECT_EQ(file.compute_hash(ByteRange{10, 5}, events.worker()), md5sum(root_ / "tail"));
  // A range that starts past the end digests nothing.
  EXPECT_EQ(file.compute_hash(ByteRange{20, 5}, events.worker()), md5sum(sparse("empty", 0)));
  EXPECT_EQ(hashed_bytes(events.events(), "twelve.txt"), 2u);
}

TEST_F(LocalFileTest, DigestLogsItsRangeAndResult) {
  const zembu::testing::CapturedLog log({.json = false, .color = false, .max_level = log::Level::Info});
  const auto path = sparse("empty", 0);
  Recorder events;
  EXPECT_EQ(LocalFile(path.string()).compute_hash(std::nullopt, events.worker()),
            "d41d8cd98f00b204e9800998ecf8427e");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("computing hash on [0, 18446744073709551615]"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("hash on [0, 18446744073709551615] = d41d8cd98f00b204e9800998ecf8427e"),
            std::string::npos)
      << lines[1];
  for (const auto& line : lines) EXPECT_NE(line.find(path.string()), std::string::npos) << line;
}

TEST_F(LocalFileTest, UnreadableFiles) {
  Recorder events;
  // A file that is not there: no size, no digest, and no segment to digest.
  const LocalFile missing((root_ / "missing").string());
  EXPECT_EQ(missing.get_file_size(), 0u);
  EXPECT_EQ(missing.compute_hash(std::nullopt, events.worker()), std::nullopt);
  EXPECT_EQ(missing.compute_default_segments_hash(events.worker()), std::vector<std::string>{});
  // A folder has a size but no bytes to read: its first segment fails.
  std::filesystem::create_directory(root_ / "folder");
  const LocalFile folder((root_ / "folder").string());
  ASSERT_GT(folder.get_file_size(), 0u);
  EXPECT_EQ(folder.compute_hash(std::nullopt, events.worker()), std::nullopt);
  const auto segments = folder.compute_default_segments_hash(events.worker());
  ASSERT_FALSE(segments);
  EXPECT_EQ(segments.error().text(), "unable to compute segment hash");
  EXPECT_EQ(segments.error().debug(), "UnableToComputeSegmentHash");
}

TEST(LocalFile, PathsThatAreNotTextAreRefused) {
  const auto refused = LocalFile::from_path("/data/caf\xC3\xA9/r\xFFsum\xE9.txt");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), R"(file path not handled: "/data/café/r\xFFsum\xE9.txt")");
  EXPECT_EQ(refused.error().debug(), R"(FilePathNotHandled("\"/data/café/r\\xFFsum\\xE9.txt\""))");

  const auto kept = LocalFile::from_path("./a//caf\xC3\xA9 \"x\".txt");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->path(), "./a//caf\xC3\xA9 \"x\".txt");
  EXPECT_EQ(fmt::format("[{:>40}]", *kept), "[./a//caf\xC3\xA9 \"x\".txt]");
  EXPECT_EQ(zembu_grpc::json::to_json(*kept).value(), R"("./a//café \"x\".txt")");
}

TEST(LocalFile, FileNameIsTheLastComponent) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"dir/sub/a.bin", "a.bin"}, {"a.bin", "a.bin"}, {"dir/sub/", "sub"}, {"dir/sub/.", "sub"},
      {"dir/sub/./", "sub"},      {"dir/..", ""},     {"/", ""},           {".", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(LocalFile(std::string(path)).file_name(), name) << path;
}

}  // namespace
}  // namespace zembu_common::utils::local_file
