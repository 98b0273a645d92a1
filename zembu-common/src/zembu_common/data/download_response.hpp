// What a download gives: the object's bytes as a stream of chunks pulled as they arrive, with the
// file permissions stored beside the object; or, from a back end that writes the downloaded files
// itself, a stream of byte counts that tells the progress. Either stream owns the task feeding it
// (utils/paging.hpp): dropping a response part way stops the transfer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <zembu_common/data/error.hpp>
#include <zembu_common/utils/paging.hpp>

namespace zembu_common::data::download_response {

/// The content of an object in order, a chunk at a time; an error ends it.
using ByteStream = utils::paging::PagedStream<std::string, error::Error>;
/// Byte counts of files a back end has written; an error ends it.
using CountStream = utils::paging::PagedStream<std::uint64_t, error::Error>;

/// The header (and, in lower case, the S3 user metadata key) of the stored file permissions.
inline constexpr std::string_view kPermissionsHeader = "X-Object-Meta-File-Permissions";
inline constexpr std::string_view kPermissionsMetadataKey = "x-object-meta-file-permissions";

/// What the store's answer to a download says of the object beside its bytes, for checking them.
struct Served {
  /// The answer's entity tag as the store wrote it; absent when it gave none.
  std::optional<std::string> e_tag;
  /// The store keeps the object encrypted with a key of a key service or one its client supplied:
  /// its tag is then not the MD5 of its bytes.
  bool key_encrypted = false;
};

struct DownloadResponse {
  /// The stored file-permissions text, when the object carries one.
  std::optional<std::string> perm_header;
  /// The object's bytes: set by back ends that do not manage files.
  std::optional<ByteStream> bytes_stream;
  /// Byte counts: set, alone, by back ends that manage files.
  std::optional<CountStream> nb_bytes_stream;
  /// What the answer said of the object; set with the bytes.
  Served served;

  /// The response of a back end that writes the files itself: `counts` alone.
  static DownloadResponse new_nb_bytes(CountStream counts) {
    return DownloadResponse{std::nullopt, std::nullopt, std::move(counts), {}};
  }
  /// The response of a back end that hands the bytes over.
  static DownloadResponse new_bytes(std::optional<std::string> perm_header, ByteStream bytes,
                                    Served served = {}) {
    return DownloadResponse{std::move(perm_header), std::move(bytes), std::nullopt, std::move(served)};
  }
  /// The permissions text of a header or metadata value: kept only when it is visible ASCII (space
  /// and tab allowed); any other value is dropped and the download goes on without it.
  static std::optional<std::string> permissions_from(std::optional<std::string_view> value);

  /// DownloadResponse { perm_header: None, bytes_stream: ...} or Some("0644").
  std::string debug() const;
};

}  // namespace zembu_common::data::download_response
