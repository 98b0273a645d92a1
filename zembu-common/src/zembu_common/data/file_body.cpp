/*
 * Streams a range of a local file for one upload attempt. Each body opens its own descriptor;
 * read() drains a block buffer and calls fill() once it is used up, and fill() moves the offset on
 * and reports the block.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>
#include <zembu_common/data/file_body.hpp>

namespace zembu_common::data::file_body {
namespace {

class FileRangeReader final : public api::BodyReader {
 public:
  FileRangeReader(int fd, const std::optional<event::Worker>& worker, std::uint64_t start, std::uint64_t end)
      : fd_(fd), worker_(worker), offset_(start), end_(end) {}
  ~FileRangeReader() override { ::close(fd_); }
  FileRangeReader(const FileRangeReader&) = delete;
  FileRangeReader& operator=(const FileRangeReader&) = delete;

  api::Result<std::size_t> read(std::span<char> buffer) override {
    // Both are zero at first, so the first read fills the block.
    if (held_ == block_.size()) {
      if (offset_ == end_) return 0;
      if (auto filled = fill(); !filled) return std::unexpected(std::move(filled.error()));
    }
    const std::size_t n = std::min(buffer.size(), block_.size() - held_);
    std::memcpy(buffer.data(), block_.data() + held_, n);
    held_ += n;
    return n;
  }

 private:
  /// Reads the next block of the range.
  api::Result<void> fill() {
    // A range of 2.5 MiB is read as blocks of 1, 1 and 0.5 MiB.
    block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, end_ - offset_)));
    std::size_t got = 0;
    while (got < block_.size()) {
      const ssize_t n =
          ::pread(fd_, block_.data() + got, block_.size() - got, static_cast<off_t>(offset_ + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(error::Error(std::error_code(errno, std::system_category())));
      // Ending quietly here would send fewer bytes than get_content_length() announced.
      if (n == 0) return std::unexpected(error::Error::Io{"the file ended before the bytes to upload did"});
      got += static_cast<std::size_t>(n);
    }
    offset_ += got;
    held_ = 0;
    // Counts bytes when they are read from disk, before the caller has taken them.
    if (worker_) worker_->send_event(event::DataEvent::Upload{got});
    return {};
  }

  int fd_;
  // Refers to the provider's own member, so the provider must outlive its readers.
  const std::optional<event::Worker>& worker_;
  std::uint64_t offset_;
  std::uint64_t end_;
  std::vector<char> block_;
  std::size_t held_ = 0;
};

}  // namespace

api::Result<std::unique_ptr<api::BodyReader>> ObservableFileStreamProvider::get_new_request_body() const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(error::Error(std::error_code(errno, std::system_category())));
  return std::make_unique<FileRangeReader>(fd, worker_, start_, end_);
}

}  // namespace zembu_common::data::file_body
