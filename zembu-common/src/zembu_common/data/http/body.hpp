// Upload bodies that can be produced afresh for every attempt of a request: a byte range of a
// local file, read as it is sent, and a text held in memory (the manifest of a large object). Each
// reader owns what it reads from (its own open file, its own position), so a retried attempt reads
// the range again from its first byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <zembu_common/data/api.hpp>
#include <zembu_common/data/event.hpp>

namespace zembu_common::data::http {

/// The most a file body reads at once: what one Upload event counts at most.
inline constexpr std::size_t kFileChunk = 1 << 20;

/// Bytes [start, end) of the file at `path`, without progress events.
class FileStreamProvider : public api::GetNewRequestBody {
 public:
  FileStreamProvider(std::filesystem::path path, std::uint64_t start, std::uint64_t end)
      : FileStreamProvider(std::move(path), start, end, std::nullopt) {}

  /// Opens the file and positions it at `start`: Io when it cannot. The reader fails with Io when
  /// the file cannot be read, or ends before `end` (it shrank since its size was taken), so that
  /// a short body is never sent as if it were whole.
  api::Result<std::unique_ptr<api::BodyReader>> get_new_request_body() const override;
  std::uint64_t get_content_length() const override { return end_ - start_; }

 protected:
  FileStreamProvider(std::filesystem::path path, std::uint64_t start, std::uint64_t end,
                     std::optional<event::Worker> worker);

 private:
  std::filesystem::path path_;
  std::uint64_t start_;
  std::uint64_t end_;
  std::optional<event::Worker> worker_;
};

/// The same range, each piece read reported to `worker` as an Upload event of its size, attempt
/// after attempt: a retried upload counts its bytes again.
class ObservableFileStreamProvider final : public FileStreamProvider {
 public:
  ObservableFileStreamProvider(event::Worker worker, std::filesystem::path path, std::uint64_t start,
                               std::uint64_t end)
      : FileStreamProvider(std::move(path), start, end, std::move(worker)) {}
};

/// A text owned by the body; every reader hands out the same bytes.
class TextBody final : public api::GetNewRequestBody {
 public:
  explicit TextBody(std::string text) : text_(std::move(text)) {}
  api::Result<std::unique_ptr<api::BodyReader>> get_new_request_body() const override;
  std::uint64_t get_content_length() const override { return text_.size(); }

 private:
  std::string text_;
};

}  // namespace zembu_common::data::http
