// An upload body over a byte range of a local file: every attempt of a request opens the file
// again and streams the range from its first byte, in reads of up to 1 MiB, each reported to the
// transfer as an Upload event of its length. No file is ever held whole in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <zembu_common/data/api.hpp>
#include <zembu_common/data/event.hpp>

namespace zembu_common::data::file_body {

/// How much of the file one read takes, and so what one Upload event counts at most.
inline constexpr std::size_t kReadBlock = 1 << 20;

class ObservableFileStreamProvider final : public api::GetNewRequestBody {
 public:
  /// The bytes [start, end) of the file at `path`; events go to `worker` when there is one.
  ObservableFileStreamProvider(std::optional<event::Worker> worker, std::string path, std::uint64_t start,
                               std::uint64_t end)
      : worker_(std::move(worker)), path_(std::move(path)), start_(start), end_(end < start ? start : end) {}

  /// Io when the file cannot be opened; its reads give Io when the file cannot be read or ends
  /// before the range does.
  api::Result<std::unique_ptr<api::BodyReader>> get_new_request_body() const override;
  std::uint64_t get_content_length() const override { return end_ - start_; }

 private:
  std::optional<event::Worker> worker_;
  std::string path_;
  std::uint64_t start_;
  std::uint64_t end_;
};

}  // namespace zembu_common::data::file_body
