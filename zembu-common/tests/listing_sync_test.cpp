// Whether a local file holds a listed object's bytes, over real files: plain, dynamic and static
// large Swift objects, and S3 objects with single and multipart tags. The expected digests and tags
// were computed with md5sum, over the files' pieces where the tag is made of pieces:
//   head -c 104857600 /dev/zero | md5sum            the first 100 MiB piece of the large file
//   (printf <d1> | xxd -r -p; printf <d2> | xxd -r -p) | md5sum   an S3 tag of two parts
//   printf <d1><d2> | md5sum                        a Swift static large object's tag
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zembu_common/model/data.hpp>
#include <zembu_common/model/object.hpp>
#include <zembu_common/utils/digest.hpp>
#include <zembu_testing/log_capture.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_common::model {
namespace {

using data::DetailedObject;
using data::SwiftObjectType;
using e_tag::ETag;
using object::S3Object;
using zembu_common::utils::digest::ByteRange;
using zembu_common::utils::digest::kDefaultSegmentSize;
using zembu_common::utils::digest::LocalFileHasher;
using zembu_common::utils::digest::PathHasher;

constexpr std::string_view kHelloWorldMd5 = "5eb63bbbe01eeed093cb22bb8f5acdc3";
// The trailing space belongs to the digested text: "hello " is bytes 0 to 5 of "hello world" and
// "world" is bytes 6 to 10, so these two digests describe the file cut at offset 6.
constexpr std::string_view kHelloMd5 = "f814893777bcc2295fff05f00e508da6";  // "hello "
constexpr std::string_view kWorldMd5 = "7d793037a0760186574b0282f2f435e7";  // "world"
constexpr std::string_view kWorleMd5 = "a02b7fe8573ad3b1a874cdaf99dc6974";  // "worle"

// The large file: 100 MiB of zeros, then "hello".
constexpr std::string_view kZeros100MiBMd5 = "2f282b84e7e608d5852449ed940bfc51";
// Digest of "hello" with no trailing space, unlike kHelloMd5. It covers the 5 bytes after the
// zeros, which form the second and last piece.
constexpr std::string_view kTailHelloMd5 = "5d41402abc4b2a76b9719d911017c592";
constexpr std::string_view kLargeMd5 = "5ec2709645f3ef135c950ef63e7ba3b1";
constexpr std::string_view kLargeS3Tag100MiB = "\"97522bf637f017fc6b559ac50f4c5c18-2\"";
// The same bytes cut every 50 MiB give three parts, 50 MiB, 50 MiB and 5 bytes, hence the suffix
// -3 and a different digest from the two-part tag.
constexpr std::string_view kLargeS3Tag50MiB = "\"817180b481c43178129656ce60bd9a55-3\"";
constexpr std::string_view kLargeSloTag100MiB = "\"601077b2ab5eb787e20a9c10e59d7042\"";
constexpr std::string_view kLargeSloTag50MiB = "\"3082c879acd7de91227b124e2ed2a529\"";

DetailedObject swift_object(std::string hash, std::uint64_t bytes, SwiftObjectType type) {
  return {{.name = "o", .hash = std::move(hash), .bytes = bytes}, {"c", std::move(type)}};
}
DetailedObject classic(std::string_view hash, std::uint64_t bytes) {
  return swift_object(std::string(hash), bytes, {SwiftObjectType::Classic{}});
}
// The object gets an empty hash of its own and a size that is the sum of its segments, 6 + 5 = 11
// for "hello " and "world". Only the segments carry digests to compare.
DetailedObject dlo(std::vector<DetailedObject> segments) {
  std::uint64_t bytes = 0;
  for (const auto& s : segments) bytes += s.object.bytes;
  return swift_object("", bytes, {SwiftObjectType::Dlo{std::move(segments)}});
}
DetailedObject slo(std::string_view tag, std::uint64_t bytes) {
  return swift_object("", bytes, {SwiftObjectType::Slo{ETag::from(tag)}});
}
S3Object s3(std::optional<std::string_view> tag, std::uint64_t size) {
  // A missing tag stays nullopt instead of becoming an empty ETag, so tests can build an object
  // that has no tag at all.
  return {.key = "k", .maybe_e_tag = tag ? std::optional(ETag::from(*tag)) : std::nullopt, .size = size};
}

class SyncTest : public zembu::testing::TempFolderTest {
 protected:
  std::filesystem::path write(std::string_view name, std::string_view content) {
    const auto path = root_ / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  /// 100 MiB of zeros (a hole, so the file costs no disk) then "hello".
  std::filesystem::path large_file() {
    const auto path = root_ / "large";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a path.
    EXPECT_GE(fd, 0);
    // Writing at offset 104857600 of an empty file leaves a hole before it that reads as zeros, so
    // the file ends up 104857605 bytes long.
    EXPECT_EQ(::pwrite(fd, "hello", 5, static_cast<off_t>(kDefaultSegmentSize)), 5);
    ::close(fd);
    return path;
  }
  static constexpr std::uint64_t kLargeSize = kDefaultSegmentSize + 5;
};

TEST_F(SyncTest, SwiftPlainAndDynamicLargeObjects) {
  const PathHasher file(write("f", "hello world"));
  struct Case {
    const char* what;
    DetailedObject object;
    bool in_sync;
  };
  // Digests are compared as exact text, so upper case does not match. Segments are laid end to end
  // in list order: with "world" first, its digest is compared with bytes 0 to 4, "hello", and
  // fails. With no segment to compare, the expected result is true.
  const Case cases[] = {
      {"plain, lowercase digest", classic(kHelloWorldMd5, 11), true},
      {"plain, the same digest in upper case", classic("5EB63BBBE01EEED093CB22BB8F5ACDC3", 11), false},
      {"plain, another digest", classic(kWorldMd5, 11), false},
      {"segments at their offsets", dlo({classic(kHelloMd5, 6), classic(kWorldMd5, 5)}), true},
      {"second segment differs at its offset", dlo({classic(kHelloMd5, 6), classic(kWorleMd5, 5)}), false},
      {"segments in the wrong order", dlo({classic(kWorldMd5, 5), classic(kHelloMd5, 6)}), false},
      {"no segments", dlo({}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.object.is_sync_with(file), c.in_sync) << c.what;
}

TEST_F(SyncTest, LargeObjectsMatchOnlyWhenStoredIn100MiBPieces) {
  const auto path = large_file();
  const PathHasher file(path);
  // The tags checked below are built from these two digests, so a wrong split stops the test here
  // instead of showing up as several unexplained mismatches.
  ASSERT_EQ(zembu_common::utils::digest::default_segments_md5(file).value(),
            (std::vector<std::string>{std::string(kZeros100MiBMd5), std::string(kTailHelloMd5)}));

  EXPECT_TRUE(slo(kLargeSloTag100MiB, kLargeSize).is_sync_with(file));
  // The local file is cut every 100 MiB whatever the size of the stored pieces, so identical bytes
  // stored in 50 MiB pieces are reported as not in sync.
  EXPECT_FALSE(slo(kLargeSloTag50MiB, kLargeSize).is_sync_with(file));
  EXPECT_TRUE(s3(kLargeS3Tag100MiB, kLargeSize).is_sync_with(file));
  EXPECT_FALSE(s3(kLargeS3Tag50MiB, kLargeSize).is_sync_with(file));
  // Same digest as the matching tag, but the part count is written 02. The suffix must match as
  // written; being equal as a number is not enough.
  EXPECT_FALSE(s3("\"97522bf637f017fc6b559ac50f4c5c18-02\"", kLargeSize).is_sync_with(file));
  // A tag with no part count is compared with the digest of the whole file, and is accepted
  // without quotes.
  EXPECT_TRUE(s3(kLargeMd5, kLargeSize).is_sync_with(file));

  // One changed byte, in the first piece.
  const int fd = ::open(path.c_str(), O_WRONLY);
  // The file was reopened without O_TRUNC, so only the byte at offset 1 MiB changes and the size
  // stays the same. The checks below reuse the same PathHasher and therefore need it to read the
  // file again on each call.
  ASSERT_EQ(::pwrite(fd, "x", 1, 1024 * 1024), 1);
  ::close(fd);
  EXPECT_FALSE(slo(kLargeSloTag100MiB, kLargeSize).is_sync_with(file));
  EXPECT_FALSE(s3(kLargeS3Tag100MiB, kLargeSize).is_sync_with(file));
  EXPECT_FALSE(s3(kLargeMd5, kLargeSize).is_sync_with(file));
  // The whole-file digest of the changed content matches, which shows that the refusals above come
  // from the new byte and not from a failed read.
  EXPECT_TRUE(s3("\"56e76c941e56b839c74959b705734c47\"", kLargeSize).is_sync_with(file));
}

TEST_F(SyncTest, S3ObjectWithoutTagIsNeverInSync) {
  const PathHasher file(write("f", "hello world"));
  const S3Object object = s3(std::nullopt, 11);
  EXPECT_EQ(object.hash(), "");
  EXPECT_FALSE(object.is_sync_with(file));
  // hash() drops the quotes around the tag, which lets it be compared with a bare digest.
  EXPECT_EQ(s3("\"5eb63bbbe01eeed093cb22bb8f5acdc3\"", 11).hash(), kHelloWorldMd5);
  EXPECT_TRUE(s3("\"5eb63bbbe01eeed093cb22bb8f5acdc3\"", 11).is_sync_with(file));
}

TEST_F(SyncTest, UnreadableFileIsNeverInSyncAndTheLargeRoadsSayWhy) {
  const zembu::testing::CapturedLog log({.json = false, .color = false, .max_level = log::Level::Warn});
  const auto missing = root_ / "missing";
  const PathHasher file(missing);
  EXPECT_FALSE(classic(kHelloWorldMd5, 11).is_sync_with(file));
  EXPECT_FALSE(dlo({classic(kHelloMd5, 6)}).is_sync_with(file));
  EXPECT_FALSE(slo(kLargeSloTag100MiB, kLargeSize).is_sync_with(file));
  EXPECT_FALSE(s3(kHelloWorldMd5, 11).is_sync_with(file));
  EXPECT_FALSE(s3(kLargeS3Tag100MiB, kLargeSize).is_sync_with(file));
  // A folder opens but does not read.
  EXPECT_FALSE(classic(kHelloWorldMd5, 11).is_sync_with(PathHasher(root_)));

  const auto lines = log.lines();
  // Six checks fail but only two warn: the static large object and the multipart tag, which need
  // the file size to cut it into pieces. The plain digests fail without a warning.
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("WARN"), std::string::npos) << line;
    EXPECT_NE(line.find("cannot read the size of " + missing.string() + ": No such file or directory"),
              std::string::npos)
        << line;
  }
}

// A FIFO that took a file's place since it was listed is not waited on, even with a writer that
// writes nothing.
TEST_F(SyncTest, AFifoInAFilesPlaceIsNotWaitedOn) {
  const auto fifo = root_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // On Linux, opening a FIFO with O_RDWR does not wait for a reader, as O_WRONLY would. Keeping it
  // open means a blocking read would find neither data nor end of file and would hang the test.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_FALSE(PathHasher(fifo).md5(std::nullopt).has_value());
  ::close(writer);
}

/// A local file of a given size whose pieces all have one digest, and which records the ranges
/// it was asked for.
class FakeFile final : public LocalFileHasher {
 public:
  FakeFile(std::uint64_t size, std::string digest) : size_(size), digest_(std::move(digest)) {}
  std::expected<std::uint64_t, std::string> size() const override { return size_; }
  std::expected<std::string, std::string> md5(std::optional<ByteRange> range) const override {
    asked.push_back(range);
    return digest_;
  }
  // Mutable because md5 is const in the interface. A nullopt entry records a request for the whole
  // file.
  mutable std::vector<std::optional<ByteRange>> asked;

 private:
  std::uint64_t size_;
  std::string digest_;
};

TEST(Sync, ReadsEachByteOnceInPieces) {
  const std::uint64_t size = 2 * kDefaultSegmentSize + 1;
  // The size is 209715201 bytes, so the third piece holds a single byte, yet its range still asks
  // for a full segment; the hasher stops at the end of the file.
  const std::vector<std::optional<ByteRange>> pieces = {
      ByteRange{0, kDefaultSegmentSize}, ByteRange{kDefaultSegmentSize, kDefaultSegmentSize},
      ByteRange{2 * kDefaultSegmentSize, kDefaultSegmentSize}};
  const FakeFile for_s3(size, std::string(kHelloMd5));
  // The suffix -3 selects the multipart comparison, and "abc" can never equal a digest, so the
  // result is false while the requested ranges are still recorded.
  EXPECT_FALSE(s3("\"abc-3\"", size).is_sync_with(for_s3));
  EXPECT_EQ(for_s3.asked, pieces);
  const FakeFile for_slo(size, std::string(kHelloMd5));
  EXPECT_FALSE(slo("abc", size).is_sync_with(for_slo));
  EXPECT_EQ(for_slo.asked, pieces);
  const FakeFile for_dlo(11, std::string(kHelloMd5));
  // The fake's fixed digest matches the first segment, so the check moves on to the range at
  // offset 6, where the same digest differs from that of "world".
  EXPECT_FALSE(dlo({classic(kHelloMd5, 6), classic(kWorldMd5, 5)}).is_sync_with(for_dlo));
  EXPECT_EQ(for_dlo.asked, (std::vector<std::optional<ByteRange>>{ByteRange{0, 6}, ByteRange{6, 5}}));
  const FakeFile for_classic(11, std::string(kHelloMd5));
  EXPECT_FALSE(s3(kHelloWorldMd5, 11).is_sync_with(for_classic));
  EXPECT_EQ(for_classic.asked, std::vector<std::optional<ByteRange>>{std::nullopt});
}

TEST(Sync, NonHexadecimalPieceDigestIsLoggedAndNotInSync) {
  const zembu::testing::CapturedLog log({.json = false, .color = false, .max_level = log::Level::Warn});
  // An S3 multipart tag is computed over the raw bytes of the piece digests, so each must decode
  // from hexadecimal. "zz" fails at its first character, which gives a warning and false.
  EXPECT_FALSE(s3("\"abc-1\"", 3).is_sync_with(FakeFile(3, "zz")));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("invalid hexadecimal character 'z' at index 0"), std::string::npos) << lines[0];
}

TEST_F(SyncTest, FileDigestsOfRanges) {
  const auto path = write("f", "hello world!");
  struct Case {
    std::optional<ByteRange> range;
    std::string_view md5;
  };
  // A range is cut at the end of the file. One that starts past the end, or has length 0, yields
  // the digest of no bytes, not an error and not the rest of the file.
  const Case cases[] = {
      {std::nullopt, "fc3ff98e8c6a0d3087d515c0473f8677"},
      {ByteRange{0, 6}, kHelloMd5},
      {ByteRange{6, 5}, kWorldMd5},
      {ByteRange{6, 100}, "08cf82251c975a5e9734699fadf5e9c0"},  // "world!": the bytes there are
      {ByteRange{20, 5}, "d41d8cd98f00b204e9800998ecf8427e"},
      {ByteRange{3, 0}, "d41d8cd98f00b204e9800998ecf8427e"},
  };
  std::uint64_t read = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(
        zembu_common::utils::digest::md5_file(path, c.range, [&](std::uint64_t n) { read += n; }).value(),
        c.md5);
  }
  // The callback receives the bytes actually read: {6, 100} adds 6, not 100, and the last two
  // ranges add nothing, for a total of 29.
  EXPECT_EQ(read, 12u + 6 + 5 + 6);
  // An empty file has no pieces at all, rather than one piece with the digest of no bytes.
  EXPECT_EQ(zembu_common::utils::digest::default_segments_md5(PathHasher(write("empty", ""))).value(),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace zembu_common::model
