// MD5 digests of texts and of local files, and the seam through which the listing records compare
// a local file with a listed object: a local file gives its size and the digest of any byte range
// of it, read in pieces, so that no comparison ever holds a whole file.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembu_common::utils::digest {

/// A running MD5 computation over bytes fed piece by piece.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void update(std::string_view bytes);
  /// The digest of everything fed so far; the computation is over afterwards.
  std::array<unsigned char, 16> finish();
  /// finish() as 32 lowercase hexadecimal digits.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The MD5 of `bytes` as 32 lowercase hexadecimal digits.
std::string md5_hex(std::string_view bytes);

/// `bytes` as lowercase hexadecimal digits, two per byte.
std::string lower_hex(std::string_view bytes);

/// A range of a file: `length` bytes from `offset`.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

/// The size of the pieces whose digests make the tag of an object stored in parts: 100 MiB.
inline constexpr std::uint64_t kDefaultSegmentSize = 104857600;

/// The MD5 of the bytes of `range` of the file at `path` (the whole file without a range; a range
/// past the end gives the digest of the bytes there are), as 32 lowercase hexadecimal digits. The
/// file is read once, in pieces of 1 MiB, and `on_read` (when set) is told the size of each piece.
/// The error is a text naming the path and what failed (open, seek or read).
std::expected<std::string, std::string> md5_file(const std::filesystem::path& path,
                                                 std::optional<ByteRange> range,
                                                 const std::function<void(std::uint64_t)>& on_read = {});

/// What a comparison of a listed object needs of a local file. The data-store core implements it
/// over its own local-file type (which reports hashing progress); PathHasher is the plain one.
class LocalFileHasher {
 public:
  virtual ~LocalFileHasher() = default;
  /// The file's size in bytes, or the failure's debug text.
  virtual std::expected<std::uint64_t, std::string> size() const = 0;
  /// The MD5 of `range` of the file (the whole file without one) as 32 lowercase hexadecimal
  /// digits, read in pieces; or the failure's debug text.
  virtual std::expected<std::string, std::string> md5(std::optional<ByteRange> range) const = 0;
};

/// The local file at a path.
class PathHasher final : public LocalFileHasher {
 public:
  explicit PathHasher(std::filesystem::path path) : path_(std::move(path)) {}
  std::expected<std::uint64_t, std::string> size() const override;
  std::expected<std::string, std::string> md5(std::optional<ByteRange> range) const override;

 private:
  std::filesystem::path path_;
};

/// The digests of the consecutive kDefaultSegmentSize pieces of the file, in order (the last piece
/// holds what remains; an empty file has none); or the failure of the size or of the first piece
/// that fails.
std::expected<std::vector<std::string>, std::string> default_segments_md5(const LocalFileHasher& file);

}  // namespace zembu_common::utils::digest
