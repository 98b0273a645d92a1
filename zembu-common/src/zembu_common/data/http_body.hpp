// The two ends of an object's bytes over HTTP, shared by the object-store back ends: an upload body
// read from its source while it is sent, and a download whose body is pulled a chunk at a time as
// it arrives. Neither ever holds an object whole in memory.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <zembu_common/data/api.hpp>
#include <zembu_common/data/download_response.hpp>
#include <zembu_common/data/error.hpp>
#include <zembu_common/utils/http_client.hpp>

namespace zembu_common::data::http_body {

/// The streamed request body of one attempt, read from `reader` (which it borrows), `length`
/// bytes. When the reader fails, or ends before `length` bytes (Io), its error is kept in `failure`
/// for the caller to return rather than the transfer's text.
utils::http_client::BodySource source_of(api::BodyReader& reader, std::uint64_t length,
                                         std::optional<error::Error>& failure);

/// A download whose head has arrived.
struct OpenedDownload {
  /// Status, headers and final URL. Unless the status is 2xx, `head.body` holds the answer's body
  /// (its first 64 KiB, cut back as log::mask_registered_cut cuts it), which an error text reports.
  utils::http_client::Response head;
  /// For a 2xx answer, the body as it arrives, read on the reader's thread; a body breaking off
  /// ends it with ReadBodyError. Otherwise the stream ends at once. Dropping it abandons the
  /// transfer.
  download_response::ByteStream body;
};

/// Sends `request` and returns once the answer's head is in, or the failure when no answer came.
/// The body moves on only as the caller reads it, on the caller's thread.
std::expected<OpenedDownload, utils::http_client::Failure> open_download(
    std::shared_ptr<const utils::http_client::HttpClient> http, utils::http_client::Request request);

}  // namespace zembu_common::data::http_body
