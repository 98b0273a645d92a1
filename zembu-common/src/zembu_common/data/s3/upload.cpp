// Uploads: one PutObject for a whole object, a multipart upload for a large one.
#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <variant>
#include <zembu_common/data/names.hpp>
#include <zembu_common/data/retry.hpp>
#include <zembu_common/data/s3/api.hpp>
#include <zembu_common/data/s3/xml.hpp>
#include <zembu_common/log/event.hpp>

namespace zembu_common::data::s3 {

namespace {

using api::Result;
using api::UploadResponse;
using client::Operation;
using error::Error;
using model::e_tag::ETag;

constexpr log::Logger logger("zembu_common::data::s3");

/// The completion is tried up to six times, one attempt right after the other, after any failure
/// another attempt may mend (data/retry.hpp: one that fell silent, once).
constexpr ai::dez::RetryPolicy kCompletionRetries{.retries = 5};

// A missing ETag header is not a failure: the upload succeeded, and its response simply carries no
// tag.
std::optional<ETag> e_tag_of(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return ETag::from(*text);
}

std::string debug_of(const std::optional<ETag>& tag) {
  return tag ? fmt::format("Some({})", tag->debug()) : std::string("None");
}

/// Aborts the upload `id` of `key`; a failure to abort is logged, not returned.
void send_abort(const client::S3Client& client, const MultipartId& key, const UploadId& id) {
  auto aborted = client.send(Operation{
      .method = "DELETE", .bucket = key.bucket, .key = key.object_name, .query = {{"uploadId", id.id}}});
  // A 404 means that the store no longer knows the upload, which is the state an abort is meant to
  // reach, so it counts as success.
  if (aborted || aborted.error().status == 404) {
    logger.info(fmt::format("Aborted multipart upload {} of {}", id.debug(), key.debug()));
    return;
  }
  logger.warn(fmt::format("Could not abort multipart upload {} of {}: {}", id.debug(), key.debug(),
                          aborted.error().error().text()));
}

}  // namespace

// The bucket's hash is also shifted and added to the object's hash before the XOR. This makes the
// result depend on the order of the two, so that swapping the names does not by itself give the
// same hash, as a plain XOR would.
std::size_t S3DataApi::UploadIds::Hash::operator()(const MultipartId& key) const {
  const std::size_t bucket = std::hash<std::string>{}(key.bucket);
  return bucket ^
         (std::hash<std::string>{}(key.object_name) + 0x9e3779b97f4a7c15ULL + (bucket << 6) + (bucket >> 2));
}

std::optional<UploadId> S3DataApi::UploadIds::insert(const MultipartId& key, UploadId id,
                                                     const client::S3Client& client) {
  // The function captures copies of the client, key and id, so it can still run when the caller's
  // arguments are gone.
  std::function<void()> abort = [client, key, id] { send_abort(client, key, id); };
  Open open{id, abort, std::make_unique<partial_file::OnEnding>(abort)};
  const std::unique_lock lock(mutex_);
  // try_emplace leaves its argument untouched when the key is already present, so open can still
  // be moved into the existing entry below. The id it replaces goes back to the caller, who has to
  // abort that upload; this method sends no request itself.
  auto [at, inserted] = ids_.try_emplace(key, std::move(open));
  if (inserted) return std::nullopt;
  return std::exchange(at->second, std::move(open)).id;
}

// Uploads still registered here were neither completed nor aborted, so each is aborted now. No
// lock is taken: as with any destructor, no other thread may be using the object by this time.
S3DataApi::UploadIds::~UploadIds() {
  for (auto& [key, open] : ids_) {
    // The OnEnding object made from the same function is destroyed before that function is called
    // here directly.
    open.on_ending.reset();
    open.abort();
  }
}

// The shared lock lets parts of several uploads look up their ids at once. The id is returned as a
// copy, so it stays usable after the lock is released, even if the entry is erased meanwhile.
std::optional<UploadId> S3DataApi::UploadIds::find(const MultipartId& key) const {
  const std::shared_lock lock(mutex_);
  const auto at = ids_.find(key);
  if (at == ids_.end()) return std::nullopt;
  return at->second.id;
}

// The id must match as well as the key. When upload B has replaced upload A of the same object,
// aborting A finds B's id here and leaves the entry alone; erasing by key would lose track of B.
void S3DataApi::UploadIds::erase(const MultipartId& key, const UploadId& id) {
  const std::unique_lock lock(mutex_);
  if (const auto at = ids_.find(key); at != ids_.end() && at->second.id == id) ids_.erase(at);
}

Result<UploadResponse> S3DataApi::upload(std::string_view container, std::string_view object,
                                         const api::UploadRequest& request) const {
  if (auto checked = names::check_names({container, object}); !checked)
    return std::unexpected(checked.error());
  return std::visit(
      [&](const auto& kind) -> Result<UploadResponse> {
        using K = std::decay_t<decltype(kind)>;
        // The last branch takes whatever alternative is left, the one with segments. A new kind of
        // request needs its own branch above it.
        if constexpr (std::is_same_v<K, api::UploadRequest::Regular>)
          return upload_regular(container, object, kind.body);
        else if constexpr (std::is_same_v<K, api::UploadRequest::StartMultipart>)
          return initialize_multipart(container, object);
        else if constexpr (std::is_same_v<K, api::UploadRequest::Segment>)
          return upload_part(container, object, kind.index, kind.body);
        else
          return finalize_multipart(container, object, kind.segments);
      },
      request.kind);
}

// The reported size is the length the body declares, not a figure from the store. The operation
// only points to the body, which therefore has to live until send returns.
Result<UploadResponse> S3DataApi::upload_regular(std::string_view bucket, std::string_view key,
                                                 const api::GetNewRequestBody& body) const {
  logger.info(
      fmt::format("Uploading regular object {} on bucket {}...", quoted_form(key), quoted_form(bucket)));
  const std::uint64_t length = body.get_content_length();
  auto stored = client_.send(
      Operation{.method = "PUT", .bucket = std::string(bucket), .key = std::string(key), .upload = &body});
  if (!stored) return std::unexpected(stored.error().error());
  return UploadResponse{std::string(bucket), std::string(key), e_tag_of(stored->header("etag")), length};
}

Result<UploadResponse> S3DataApi::initialize_multipart(std::string_view bucket, std::string_view key) const {
  logger.info(fmt::format("Initializing multipart upload for object {} on bucket {}...", quoted_form(key),
                          quoted_form(bucket)));
  auto created = client_.send(Operation{
      .method = "POST", .bucket = std::string(bucket), .key = std::string(key), .query = {{"uploads", ""}}});
  if (!created) return std::unexpected(created.error().error());
  auto id = xml::upload_id(created->body);
  if (!id) return std::unexpected(xml::deserialize_error(id.error(), created->body));
  const UploadResponse response{std::string(bucket), std::string(key), std::nullopt, 0};
  if (!*id) return response;
  logger.info(fmt::format("Initialized multipart upload {} for object {} on bucket {}", quoted_form(**id),
                          quoted_form(key), quoted_form(bucket)));
  // The new id is registered before the replaced upload is aborted. abort_multipart erases by key
  // and id, so it cannot remove the entry just made.
  const MultipartId multipart{std::string(bucket), std::string(key)};
  // An upload of the same object started before and never finished goes, with its parts.
  if (auto replaced = upload_ids_->insert(multipart, UploadId{**id}, client_))
    abort_multipart(multipart, *replaced);
  return response;
}

// Needs an earlier initialize_multipart for the same bucket and key in this object, since the id
// comes from upload_ids_ and not from the caller. One failed part ends the whole upload: its id is
// erased, so later parts find none and return the S3Error unless a new upload was started.
Result<UploadResponse> S3DataApi::upload_part(std::string_view bucket, std::string_view key,
                                              std::size_t index, const api::GetNewRequestBody& body) const {
  // Indexes count from zero while S3 numbers parts from one: index 0 is sent as part 1.
  const std::uint64_t number = index + 1;
  const MultipartId multipart{std::string(bucket), std::string(key)};
  const auto id = upload_ids_->find(multipart);
  if (!id)
    return std::unexpected(
        Error::S3Error{"failure trying to get the upload_id for the multipart object " + multipart.debug()});
  logger.info(fmt::format("Uploading {} part {} {}...", id->debug(), number, id->debug()));
  const std::uint64_t length = body.get_content_length();
  auto stored =
      client_.send(Operation{.method = "PUT",
                             .bucket = multipart.bucket,
                             .key = multipart.object_name,
                             .query = {{"partNumber", std::to_string(number)}, {"uploadId", id->id}},
                             .upload = &body});
  if (!stored) {
    // The object can no longer be whole: its upload goes rather than keep the parts sent so far.
    abort_multipart(multipart, *id);
    return std::unexpected(stored.error().error());
  }
  auto tag = e_tag_of(stored->header("etag"));
  logger.info(fmt::format("Uploaded {} bytes into part {} of object {} of bucket {}, etag = {}", length,
                          number, quoted_form(key), quoted_form(bucket), debug_of(tag)));
  return UploadResponse{multipart.bucket, multipart.object_name, std::move(tag), length};
}

// The segments must be the responses of all parts in index order. A response does not carry its
// part number, so the position in the span is the only thing that ties a tag to its part.
Result<UploadResponse> S3DataApi::finalize_multipart(std::string_view bucket, std::string_view key,
                                                     std::span<const UploadResponse> segments) const {
  const MultipartId multipart{std::string(bucket), std::string(key)};
  const auto id = upload_ids_->find(multipart);
  if (!id)
    return std::unexpected(
        Error::S3Error{"failure trying to get the upload_id for the multipart object " + multipart.debug()});
  logger.info(fmt::format("Finalizing multipart upload {} for object {} on bucket {}...", id->debug(),
                          quoted_form(key), quoted_form(bucket)));
  std::vector<xml::CompletedPart> parts;
  parts.reserve(segments.size());
  for (const UploadResponse& segment : segments) {
    logger.info(debug_of(segment.e_tag));
    // The size is read before the new element is added, so the first segment gets number 1 and the
    // third number 3. A segment without a tag is still listed, with its number alone.
    parts.push_back({static_cast<std::uint32_t>(parts.size() + 1),
                     segment.e_tag ? std::optional(segment.e_tag->text()) : std::nullopt});
  }
  // S3 may answer a completion with a success status and then an error document in the body, hence
  // error_in_success. The operation's own retrying is turned off because the loop below repeats
  // it.
  const Operation complete{.method = "POST",
                           .bucket = multipart.bucket,
                           .key = multipart.object_name,
                           .query = {{"uploadId", id->id}},
                           .body = xml::complete_multipart_upload(parts),
                           .error_in_success = true,
                           .retried = false};
  // Each attempt sends the same operation, built once above. The second function decides from the
  // failure whether another attempt is worthwhile, and the third logs the failure being retried.
  auto completed = retry::with_retries(
      kCompletionRetries, [&](std::uint64_t) { return client_.send(complete); },
      [](const client::Failure& failure) { return failure.resend(true); },
      [](const client::Failure& failure) {
        logger.warn(fmt::format("An error occurred while completing the multipart upload, retrying... {}",
                                failure.error().debug()));
      });
  // After the last failed attempt the parts are given up too, so the caller cannot call finalize
  // again for this upload and has to start over.
  if (!completed) {
    abort_multipart(multipart, *id);
    return std::unexpected(completed.error().error());
  }
  // Erased only once the store has accepted the completion; an entry left behind would be aborted
  // when the registry is destroyed.
  upload_ids_->erase(multipart, *id);
  // By now the upload is complete, so an answer that cannot be read or has no ETag costs only the
  // tag and is not an error. The size is 0 because this request sends no object data.
  auto tag = xml::e_tag(completed->body, "CompleteMultipartUploadResult");
  return UploadResponse{multipart.bucket, multipart.object_name, tag ? e_tag_of(*tag) : std::nullopt, 0};
}

// The id is erased before the request goes out, so other calls stop finding it while the abort is
// under way, and a failed abort is not repeated by the registry's destructor. The registry's lock
// is not held during the request.
void S3DataApi::abort_multipart(const MultipartId& key, const UploadId& id) const {
  upload_ids_->erase(key, id);
  send_abort(client_, key, id);
}

}  // namespace zembu_common::data::s3
