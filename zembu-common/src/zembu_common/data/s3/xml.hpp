// The XML bodies of the S3 API that the back end reads and writes: listings, the error document,
// the answers of multipart uploads and copies, and the list of parts that completes an upload.
// Readers check the root element, so that an answer of another kind (an HTML page from a proxy)
// is refused rather than read as an empty listing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/data/error.hpp>
#include <zembu_common/model/bucket.hpp>
#include <zembu_common/model/object.hpp>

namespace zembu_common::data::s3::xml {

/// Why a body could not be read: the parser's message or the element that was missing.
struct ParseError {
  std::string message;
};
/// A success answer whose body is not what the operation answers: Deserialize with the message
/// and the body as util::shown_body shows it (masked, then its first 4 KiB).
error::Error deserialize_error(const ParseError& problem, std::string_view body);

template <class T>
using Parsed = std::expected<T, ParseError>;

/// The error document (root Error): its code and message, each when present.
struct ErrorDocument {
  std::optional<std::string> code;
  std::optional<std::string> message;
};
/// The error document of `body`, or none when the body is no such document.
std::optional<ErrorDocument> error_document(std::string_view body);

/// One page of a listing answer (root ListBucketResult, of either version), every text as the
/// store means it: an answer that says its names are URL-encoded (EncodingType url, as a listing
/// asked for with encoding-type=url is answered, so that XML need not carry names it cannot) has
/// each key, prefix, common prefix, delimiter and marker decoded, "+" as a space. An answer that
/// does not say so is taken as it stands, as a store that ignores the request sends names raw.
/// Continuation tokens are the store's own opaque texts and are never encoded.
struct ObjectPage {
  std::vector<model::object::S3ListedObject> objects;
  /// The prefixes that stand for the names a delimiter grouped, in the answer's order.
  std::vector<std::string> common_prefixes;
  std::optional<std::string> prefix;
  std::optional<std::string> delimiter;
  /// StartAfter of a version 2 answer; Marker and NextMarker of a version 1 answer.
  std::optional<std::string> start_after;
  std::optional<std::string> marker;
  std::optional<std::string> next_marker;
  bool truncated = false;
};
Parsed<ObjectPage> object_page(std::string_view body);

/// The buckets of a ListBuckets answer (root ListAllMyBucketsResult), in its order.
Parsed<std::vector<model::bucket::S3ListedBucket>> buckets(std::string_view body);

/// The upload id of a CreateMultipartUpload answer (root InitiateMultipartUploadResult), if any.
Parsed<std::optional<std::string>> upload_id(std::string_view body);

/// The ETag of an answer whose root is `root` (CompleteMultipartUploadResult, CopyObjectResult),
/// if any.
Parsed<std::optional<std::string>> e_tag(std::string_view body, std::string_view root);

/// One part of a completed multipart upload: its number and, when known, its tag's text.
struct CompletedPart {
  std::uint32_t number = 0;
  std::optional<std::string> e_tag;
};
/// The CompleteMultipartUpload body listing `parts` in order; each tag is sent between quotes.
std::string complete_multipart_upload(std::span<const CompletedPart> parts);

}  // namespace zembu_common::data::s3::xml
