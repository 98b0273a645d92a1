/*
 * Produces the bytes of an upload from a file range or from a string in memory. A provider only
 * describes the body; each call to get_new_request_body makes a separate reader with its own
 * position, so one attempt's progress cannot affect another's. Callers then read until 0 comes
 * back, which marks the end of the body, while a file that ends early gives an error instead.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <zembu_common/data/http/body.hpp>

namespace zembu_common::data::http {

namespace {

error::Error io_error(std::string_view what, const std::filesystem::path& path, int code) {
  return error::Error::Io{fmt::format("{} {}: {}", what, path.native(),
                                      std::error_code(code, std::generic_category()).message())};
}

/// One reading of a file range: its own descriptor, closed with the reader, and its own copies of
/// the path and worker, as a reader may outlive the body that made it.
class FileRangeReader final : public api::BodyReader {
 public:
  FileRangeReader(int fd, std::filesystem::path path, std::uint64_t length,
                  std::optional<event::Worker> worker)
      : fd_(fd), path_(std::move(path)), left_(length), worker_(std::move(worker)) {}
  ~FileRangeReader() override { ::close(fd_); }
  FileRangeReader(const FileRangeReader&) = delete;
  FileRangeReader& operator=(const FileRangeReader&) = delete;

  api::Result<std::size_t> read(std::span<char> buffer) override {
    if (left_ == 0 || buffer.empty()) return 0;
    // The smallest of three limits wins: with a 4 MiB buffer and 3 MiB left, 1 MiB is read and
    // left_ drops to 2 MiB. Bounding by left_ keeps bytes past the range out of the body.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({buffer.size(), kFileChunk, left_}));
    ssize_t got = 0;
    // A signal arriving before any byte was read is no failure, so the read is repeated.
    do got = ::read(fd_, buffer.data(), want);
    while (got < 0 && errno == EINTR);
    if (got < 0) return std::unexpected(io_error("cannot read", path_, errno));
    if (got == 0)
      return std::unexpected(error::Error::Io{
          fmt::format("{} ended {} bytes before the end of the range being sent", path_.native(), left_)});
    left_ -= static_cast<std::uint64_t>(got);
    if (worker_) worker_->send_event(event::DataEvent::Upload{static_cast<std::uint64_t>(got)});
    return static_cast<std::size_t>(got);
  }

 private:
  int fd_;
  std::filesystem::path path_;
  std::uint64_t left_;
  std::optional<event::Worker> worker_;
};

// Views the text of the TextBody that made it, which must therefore outlive the reader. Five bytes
// read through a three-byte buffer come as 3, 2, then 0.
class TextReader final : public api::BodyReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}
  api::Result<std::size_t> read(std::span<char> buffer) override {
    const std::size_t n = std::min(buffer.size(), text_.size());
    std::memcpy(buffer.data(), text_.data(), n);
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
};

}  // namespace

// Raising the end to at least the start keeps the unsigned end_ - start_ from wrapping: (10, 4)
// becomes an empty range of length 0.
FileStreamProvider::FileStreamProvider(std::filesystem::path path, std::uint64_t start, std::uint64_t end,
                                       std::optional<event::Worker> worker)
    : path_(std::move(path)), start_(start), end_(std::max(start, end)), worker_(std::move(worker)) {}

api::Result<std::unique_ptr<api::BodyReader>> FileStreamProvider::get_new_request_body() const {
  // Not waited on should a FIFO have taken the file's place since it was listed: its read ends or
  // fails at once.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(io_error("cannot open", path_, errno));
  if (::lseek(fd, static_cast<off_t>(start_), SEEK_SET) < 0) {
    // Saved first, as close may overwrite errno.
    const int code = errno;
    ::close(fd);
    return std::unexpected(io_error("cannot seek in", path_, code));
  }
  return std::make_unique<FileRangeReader>(fd, path_, end_ - start_, worker_);
}

api::Result<std::unique_ptr<api::BodyReader>> TextBody::get_new_request_body() const {
  return std::make_unique<TextReader>(text_);
}

}  // namespace zembu_common::data::http
