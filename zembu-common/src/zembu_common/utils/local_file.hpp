// The local side of a transfer item: a file on the user's disk, known by the path text the walk
// found. Its size and its MD5 digests (whole, any byte range, 100 MiB segments) are computed on
// demand from reads of 1 MiB, each reported to the transfer as a HashBytes event, so that a file
// is compared with a stored object without ever being held whole.
#pragma once

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <variant>
#include <vector>
#include <zembu_common/utils/digest.hpp>

namespace zembu_grpc::json {
class Emitter;
class Reader;
}  // namespace zembu_grpc::json

namespace zembu_common::data::event {
class Worker;
}  // namespace zembu_common::data::event

namespace zembu_common::utils::local_file {

/// Why a local file cannot take part in a transfer.
struct Error {
  /// A path that is not UTF-8 text, by its debug form (quoted, foreign bytes as \xNN).
  struct FilePathNotHandled {
    std::string path;
    static constexpr std::string_view name = "FilePathNotHandled", format = "file path not handled: {}";
    auto payload() const { return std::tie(path); }
    bool operator==(const FilePathNotHandled&) const = default;
  };
  /// A segment of the file could not be opened, positioned or read.
  struct UnableToComputeSegmentHash {
    static constexpr std::string_view name = "UnableToComputeSegmentHash",
                                      format = "unable to compute segment hash";
    bool operator==(const UnableToComputeSegmentHash&) const = default;
  };

  using Kind = std::variant<FilePathNotHandled, UnableToComputeSegmentHash>;
  Kind kind;

  std::string text() const;
  std::string debug() const;
  bool operator==(const Error&) const = default;
};

class LocalFile {
 public:
  /// The file at `path`, kept exactly as given (neither normalised nor made absolute).
  explicit LocalFile(std::string path) : path_(std::move(path)) {}
  /// The file at `path` when the path is UTF-8 text; FilePathNotHandled otherwise.
  static std::expected<LocalFile, Error> from_path(std::filesystem::path path);

  const std::string& path() const { return path_; }
  /// The last component of the path ("b" for "a/b/" and "a/b/."); empty when there is none ("/",
  /// ".", a path ending in "..").
  std::string_view file_name() const;

  /// The metadata of the file, symbolic links followed.
  std::expected<struct ::stat, std::error_code> metadata() const;
  /// The size in bytes; 0 when the metadata cannot be read.
  std::uint64_t get_file_size() const;

  /// The MD5 of `range` of the file (the whole file without one) as 32 lowercase hexadecimal
  /// digits: a range past the end covers the bytes there are. Nothing when the file cannot be
  /// opened, positioned or read. Each read sends HashBytes (file_name(), its size) through `worker`.
  std::optional<std::string> compute_hash(std::optional<digest::ByteRange> range,
                                          const data::event::Worker& worker) const;
  /// The digests of the consecutive 100 MiB segments, in file order (none for an empty or
  /// unreadable file); UnableToComputeSegmentHash when one segment cannot be read.
  std::expected<std::vector<std::string>, Error> compute_default_segments_hash(
      const data::event::Worker& worker) const;

  /// This file as the listing records compare it with a stored object, its reads reported
  /// through `worker` as compute_hash reports them. Both must outlive the hasher.
  class Hasher final : public digest::LocalFileHasher {
   public:
    Hasher(const LocalFile& file, const data::event::Worker& worker) : file_(file), worker_(worker) {}
    /// get_file_size(): a file that cannot be read counts as empty.
    std::expected<std::uint64_t, std::string> size() const override;
    std::expected<std::string, std::string> md5(std::optional<digest::ByteRange> range) const override;

   private:
    const LocalFile& file_;
    const data::event::Worker& worker_;
  };
  Hasher hasher(const data::event::Worker& worker) const { return Hasher(*this, worker); }

  bool operator==(const LocalFile&) const = default;

 private:
  std::string path_;
};

/// The JSON and YAML form: the path as a plain string.
void json_write(zembu_grpc::json::Emitter& e, const LocalFile& file);
bool json_read(zembu_grpc::json::Reader& r, LocalFile& file);

}  // namespace zembu_common::utils::local_file

/// The path text as it is: width and alignment are not applied.
template <>
struct fmt::formatter<zembu_common::utils::local_file::LocalFile> {
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') ++it;
    return it;
  }
  auto format(const zembu_common::utils::local_file::LocalFile& file, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{}", file.path());
  }
};
