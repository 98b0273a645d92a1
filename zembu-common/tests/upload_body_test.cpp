// Upload bodies over file ranges and texts: every reader starts again from the first byte of its
// range, reports what it hands out to the worker, and refuses to pass off a file that shrank as a
// whole body.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zembu_common/data/http/body.hpp>
#include <zembu_common/data/http/http_data_api.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_common::data::http {
namespace {

using event::DataEvent;
using event::Worker;
using event::WorkerEvent;

/// Reads a reader to its end in pieces of `piece` bytes: the bytes, or the error's text.
std::string drain(api::BodyReader& reader, std::size_t piece = 100000) {
  std::string out;
  std::vector<char> buffer(piece);
  for (;;) {
    auto n = reader.read(buffer);
    if (!n) return "error: " + n.error().text();
    if (*n == 0) return out;
    out.append(buffer.data(), *n);
  }
}

class UploadBodyTest : public zembu::testing::TempFolderTest {
 protected:
  std::filesystem::path file(std::string_view name, const std::string& bytes) {
    const auto path = root_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  /// The Upload byte counts the worker received, in order; the worker is gone afterwards.
  std::vector<std::uint64_t> uploads() {
    worker_.reset();
    std::vector<std::uint64_t> counts;
    while (auto event = receiver_.recv())
      if (const auto* upload = std::get_if<DataEvent::Upload>(&event->second.kind))
        counts.push_back(upload->bytes);
    return counts;
  }

  utils::task::Receiver<WorkerEvent> receiver_;
  std::optional<Worker> worker_ = [this] {
    auto [sender, receiver] = utils::task::unbounded_channel<WorkerEvent>();
    receiver_ = std::move(receiver);
    return std::optional<Worker>(std::in_place, 1, std::move(sender));
  }();
};

TEST_F(UploadBodyTest, EveryReaderReadsTheRangeAgainAndReportsIt) {
  std::string bytes(20000, 'x');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  const auto path = file("data.bin", bytes);
  {
    // The body holds a copy of the worker: it goes before the events are read to their end.
    const ObservableFileStreamProvider body(*worker_, path, 100, 17000);
    EXPECT_EQ(body.get_content_length(), 16900u);
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto reader = body.get_new_request_body();
      ASSERT_TRUE(reader) << reader.error().debug();
      EXPECT_EQ(drain(**reader, 8192), bytes.substr(100, 16900));
    }
  }
  // Pieces as large as the reader's buffer, counted again by the second attempt.
  EXPECT_EQ(uploads(), (std::vector<std::uint64_t>{8192, 8192, 516, 8192, 8192, 516}));

  // Without a worker, and over an empty range: the same bytes, nothing to report.
  auto plain = FileStreamProvider(path, 0, 3).get_new_request_body();
  ASSERT_TRUE(plain);
  EXPECT_EQ(drain(**plain, 2), "abc");
  auto empty = FileStreamProvider(path, 5, 5).get_new_request_body();
  ASSERT_TRUE(empty);
  EXPECT_EQ(drain(**empty), "");
}

TEST_F(UploadBodyTest, MissingOrShrunkFilesFailAsIo) {
  const auto path = file("short.bin", "0123456789");
  const FileStreamProvider beyond(path, 4, 20);
  auto reader = beyond.get_new_request_body();
  ASSERT_TRUE(reader);
  const std::string read = drain(**reader);
  EXPECT_TRUE(read.starts_with("error: IO error: ")) << read;
  EXPECT_NE(read.find("ended 10 bytes before the end"), std::string::npos) << read;

  auto missing = FileStreamProvider(root_ / "absent", 0, 1).get_new_request_body();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<error::Error::Io>()) << missing.error().debug();
}

TEST(TextBody, HandsOutTheSameBytesEveryTime) {
  const TextBody body("[{\"path\":\"c/o\"}]");
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto reader = body.get_new_request_body();
    ASSERT_TRUE(reader);
    EXPECT_EQ(drain(**reader, 5), "[{\"path\":\"c/o\"}]");
  }
}

TEST(SwiftNames, RefusedNamesAndEncodedHeaderPaths) {
  for (const char* bad : {"", ".", ".."}) {
    auto checked = check_names({"container", bad});
    ASSERT_FALSE(checked) << bad;
    EXPECT_NE(checked.error().text().find("must not be empty"), std::string::npos);
  }
  EXPECT_TRUE(check_names({"c", "...", "a/..", " "}));
  struct Case {
    std::string name, encoded;
  };
  for (const Case& c : {
           Case{"c/a b.txt", "c/a%20b.txt"},
           Case{"c/100%/x?y#z", "c/100%25/x%3Fy%23z"},
           Case{"c/\xc3\xa9+&=", "c/%C3%A9%2B%26%3D"},
           Case{"c/~-._", "c/~-._"},
       })
    EXPECT_EQ(encode_path(c.name), c.encoded) << c.name;
}

}  // namespace
}  // namespace zembu_common::data::http
