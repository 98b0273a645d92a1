/*
 * Speaks the S3 protocol for the object-store interface: an operation is described as a method,
 * bucket, key and query, `client_` sends it, and the answer's XML or headers become the
 * interface's own types. Calls that name a bucket or object have the names checked before anything
 * is sent. Object listings and single-object lookups run through one page request, while buckets
 * are listed by one request whose results are handed out as a stream. Failures come back as
 * values, the client's own failure being turned into the shared `Error` on the way out.
 */
#include <fmt/format.h>

#include <utility>
#include <zembu_common/data/names.hpp>
#include <zembu_common/data/s3/api.hpp>
#include <zembu_common/data/s3/xml.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_grpc/debug.hpp>

namespace zembu_common::data::s3 {

namespace {

using api::Result;
using client::Operation;
using error::Error;

constexpr log::Logger logger("zembu_common::data::s3");

/// The number of keys a listing page asks for.
constexpr std::string_view kMaxKeys = "1000";

// An absent text reads `None` and an empty one still reads `Some(...)`, so the log tells a prefix
// that was not given from an empty one.
std::string debug_of(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({})", quoted_form(*text)) : std::string("None");
}

/// Whether the answer about an object names a key of the key service or one the client supplied:
/// the object's tag is then no MD5 of its bytes. The store's own key (AES256) keeps it one.
bool names_key_encryption(const utils::http_client::Response& answer) {
  // A missing header counts as no encryption by key. For a key the client supplied, the mere
  // presence of the algorithm header decides, whatever its value.
  const auto encryption = answer.header("x-amz-server-side-encryption");
  return (encryption && (*encryption == "aws:kms" || *encryption == "aws:kms:dsse")) ||
         answer.header("x-amz-server-side-encryption-customer-algorithm");
}

}  // namespace

std::string quoted_form(std::string_view text) {
  std::string out;
  zembu_grpc::debug::write_string(out, text);
  return out;
}

// Doubled braces are literal ones to fmt, so the text comes out as `MultipartId { bucket: ...,
// object_name: ... }`.
std::string MultipartId::debug() const {
  return fmt::format("MultipartId {{ bucket: {}, object_name: {} }}", quoted_form(bucket),
                     quoted_form(object_name));
}

std::string UploadId::debug() const {
  return fmt::format("UploadId({})", quoted_form(id));
}

// `client_` is built from the member `credentials_`, not from the parameter, which has been moved
// from by then. Members are initialised in the order the class declares them, so `credentials_`
// must stay declared before `client_`.
S3DataApi::S3DataApi(ai::dez::S3DataCredentials credentials, api::LargeObjectConfig config)
    : large_object_config_(std::move(config)),
      credentials_(std::move(credentials)),
      client_(credentials_, utils::http_client::HttpClient::make()),
      upload_ids_(std::make_shared<UploadIds>()) {}

S3DataApi S3DataApi::make(ai::dez::S3DataCredentials credentials, std::optional<std::uint64_t> segment_size) {
  api::LargeObjectConfig config;
  config.max_segments = 10000;
  // Only an absent size keeps the default of `LargeObjectConfig`; a size that is given, even 0, is
  // taken as it is.
  if (segment_size) config.segment_size = *segment_size;
  return S3DataApi(std::move(credentials), std::move(config));
}

// Replaces the whole configuration, including the segment limit that `make` set. It works on an
// expiring object only, and the object it is called on is moved from afterwards.
S3DataApi S3DataApi::with_large_object_config(api::LargeObjectConfig config) && {
  large_object_config_ = std::move(config);
  return std::move(*this);
}

S3DataApi S3DataApi::with_retry_policy(ai::dez::RetryPolicy policy) && {
  retry_policy_ = policy;
  // The client keeps a policy of its own, so both must be set together; otherwise its requests
  // would go on under the old one.
  client_.set_retry_policy(policy);
  return std::move(*this);
}

Result<api::ListResult<api::DynamicObject>> S3DataApi::list_objects_from_marker(
    std::string_view container, std::optional<std::string> prefix, std::optional<std::string> marker) const {
  return list_page(container, prefix, marker, kMaxKeys);
}

Result<std::optional<api::DynamicObject>> S3DataApi::first_object_from_marker(
    std::string_view container, std::optional<std::string> prefix, std::optional<std::string> marker) const {
  // Asks for a page of one key, so that the store does not send up to a thousand entries for the
  // sake of the first.
  auto page = list_page(container, prefix, marker, "1");
  if (!page) return std::unexpected(std::move(page.error()));
  // An empty page is an answer, not a failure: nothing has that prefix after the marker.
  if (page->entries.empty()) return std::nullopt;
  return std::move(page->entries.front());
}

Result<api::ListResult<api::DynamicObject>> S3DataApi::list_page(std::string_view container,
                                                                 const std::optional<std::string>& prefix,
                                                                 const std::optional<std::string>& marker,
                                                                 std::string_view max_keys) const {
  logger.info(fmt::format("Listing all objects with prefix {} from bucket {} from marker {}...",
                          debug_of(prefix), quoted_form(container), debug_of(marker)));
  // Only the bucket name is checked here; prefix and marker go into the query as the caller gave
  // them.
  if (auto checked = names::check_names({container}); !checked) return std::unexpected(checked.error());
  Operation list{
      .method = "GET",
      .bucket = std::string(container),
      // Names come URL-encoded: an XML answer cannot carry every character a name may hold.
      .query = {{"list-type", "2"}, {"max-keys", std::string(max_keys)}, {"encoding-type", "url"}}};
  if (prefix) list.query.emplace_back("prefix", *prefix);
  // S3 lists the names strictly after `start-after`, so the last name of one page serves as the
  // marker of the next without being listed twice.
  if (marker) list.query.emplace_back("start-after", *marker);
  auto answer = client_.send(list);
  if (!answer) return std::unexpected(answer.error().error());
  auto page = xml::object_page(answer->body);
  if (!page) return std::unexpected(xml::deserialize_error(page.error(), answer->body));

  api::ListResult<api::DynamicObject> result;
  // Counts the entries of this page only, not of the whole listing.
  result.entry_count = page->objects.size();
  result.more = page->truncated;
  const std::string endpoint(credentials_.s3_url.text());
  for (const auto& listed : page->objects) {
    auto entry = api::DynamicObject::from(listed);
    // One entry that cannot be converted fails the whole page, and those converted before it are
    // dropped.
    if (!entry) return std::unexpected(Error::S3Error{entry.error().text()});
    // Relies on `from` having made an `S3Object` out of a listed object: `std::get` throws if the
    // variant holds anything else.
    auto& object = std::get<model::object::S3Object>(entry->value);
    object.storage_class =
        model::object::S3Object::map_storage_class(std::move(object.storage_class), endpoint);
    result.entries.push_back(std::move(*entry));
  }
  // Set on the last page too, so `more`, not the marker, tells whether to go on. A page ending in
  // "a", "b", "c" gives the marker "c"; an empty page leaves the marker as it was constructed.
  if (!result.entries.empty()) result.next_marker = result.entries.back().name();
  return result;
}

Result<std::optional<api::DynamicObject>> S3DataApi::get_object(std::string_view container,
                                                                std::string_view object) const {
  if (auto checked = names::check_names({container, object}); !checked)
    return std::unexpected(checked.error());
  // The first name that begins with the object's name is that name itself, when it is there.
  auto first = first_object_from_marker(container, std::string(object), std::nullopt);
  if (!first) return std::unexpected(std::move(first.error()));
  // The prefix also matches longer names: asked for "a/b" where only "a/bc" exists, the listing
  // gives "a/bc", the comparison fails and the result is "no such object" rather than an error.
  if (*first && (*first)->name() == object) return std::move(**first);
  return std::nullopt;
}

api::ListingStream<api::Bucket> S3DataApi::list_all_containers(std::optional<std::string> prefix) const {
  logger.info(fmt::format("Listing all buckets with prefix {}...", debug_of(prefix)));
  // The request is made before the stream starts, as the caller waits for this call.
  auto listed = [&]() -> Result<std::vector<model::bucket::S3ListedBucket>> {
    auto answer = client_.send(Operation{.method = "GET"});
    if (!answer) return std::unexpected(answer.error().error());
    auto buckets = xml::buckets(answer->body);
    if (!buckets) return std::unexpected(xml::deserialize_error(buckets.error(), answer->body));
    return std::move(*buckets);
  }();
  using Item = std::expected<api::Bucket, Error>;
  // The stream's work owns the result and the prefix by value, as it may run after this call has
  // returned and its locals are gone.
  return utils::paging::spawn_stream<api::Bucket, Error>(
      [listed = std::move(listed), prefix = std::move(prefix)](utils::task::Sender<Item>& sender) {
        // A failed request does not show in the return value of this call: it is the single item
        // of the stream.
        if (!listed) {
          sender.send(std::unexpected(listed.error()));
          return;
        }
        for (const auto& bucket : *listed) {
          auto entry = api::Bucket::from(bucket);
          // Conversion comes before the prefix test, so a bucket that cannot be converted ends the
          // stream even if the prefix would have left it out.
          if (!entry) {
            sender.send(std::unexpected(Error::S3Error{entry.error().text()}));
            return;
          }
          // The request carried no prefix, so the choice is made here: with "lo", "logs" is passed
          // on and "data" skipped.
          if (prefix && !entry->name().starts_with(*prefix)) continue;
          logger.info(fmt::format("Found bucket {}", entry->debug()));
          // A refused send ends the walk, the remaining buckets being of no use then.
          if (!sender.send(std::move(*entry))) return;
        }
      });
}

Result<void> S3DataApi::create_container(std::string_view container) const {
  logger.info(fmt::format("Creating bucket {}...", quoted_form(container)));
  if (auto checked = names::check_names({container}); !checked) return std::unexpected(checked.error());
  auto created = client_.send(Operation{.method = "PUT", .bucket = std::string(container)});
  if (created) return {};
  const client::Failure& failure = created.error();
  // What the caller gets for a refusal that none of the cases below sorts out; the store's own
  // code is not passed on.
  const Error failed = Error::InternalServerError{"Failed to create bucket"};
  // No answer is a failure like any other; keys the store refuses say so.
  if (!failure.answered()) return std::unexpected(failure.error());
  const Error classified = failure.error();
  if (classified.is<Error::InvalidCredentials>() || classified.is<Error::PermissionDenied>())
    return std::unexpected(classified);
  const auto& code = failure.s3.code;
  // The wanted state already holds, so creating one's own bucket again succeeds.
  if (code == "BucketAlreadyOwnedByYou") return {};
  if (code == "BucketAlreadyExists") {
    // Taken: ours only when we can reach it.
    if (client_.send(Operation{.method = "HEAD", .bucket = std::string(container)})) return {};
  }
  return std::unexpected(failed);
}

Result<api::DownloadResponse> S3DataApi::download(std::string_view container, std::string_view object) const {
  logger.info(
      fmt::format("Downloading object {} from bucket {}...", quoted_form(object), quoted_form(container)));
  if (auto checked = names::check_names({container, object}); !checked)
    return std::unexpected(checked.error());
  // `open` hands over the head apart from the body: the headers are read here, and the body is
  // moved into the response for the caller to read.
  auto opened =
      client_.open(Operation{.method = "GET", .bucket = std::string(container), .key = std::string(object)});
  if (!opened) return std::unexpected(opened.error().error());
  auto permissions = api::DownloadResponse::permissions_from(
      opened->head.header(fmt::format("x-amz-meta-{}", download_response::kPermissionsMetadataKey)));
  download_response::Served served{.key_encrypted = names_key_encryption(opened->head)};
  // The tag is copied into a string of its own; without the header, `e_tag` stays unset. It
  // travels with `key_encrypted`, which tells whether it can be compared with an MD5.
  if (const auto tag = opened->head.header("ETag")) served.e_tag = std::string(*tag);
  return api::DownloadResponse::new_bytes(std::move(permissions), std::move(opened->body), std::move(served));
}

Result<bool> S3DataApi::is_key_encrypted(std::string_view container, std::string_view object) const {
  logger.info(fmt::format("Asking how object {} of bucket {} is encrypted...", quoted_form(object),
                          quoted_form(container)));
  if (auto checked = names::check_names({container, object}); !checked)
    return std::unexpected(checked.error());
  // HEAD brings the headers without the object's bytes, and the same test as in `download` is
  // applied to them.
  auto answer =
      client_.send(Operation{.method = "HEAD", .bucket = std::string(container), .key = std::string(object)});
  if (!answer) return std::unexpected(answer.error().error());
  return names_key_encryption(*answer);
}

Result<void> S3DataApi::delete_container(std::string_view container) const {
  logger.info(fmt::format("Deleting bucket {}...", quoted_form(container)));
  if (auto checked = names::check_names({container}); !checked) return std::unexpected(checked.error());
  // Unlike in `delete_object`, a missing bucket is reported as an error. S3 also refuses to delete
  // a bucket that still holds objects.
  auto deleted = client_.send(Operation{.method = "DELETE", .bucket = std::string(container)});
  if (!deleted) return std::unexpected(deleted.error().error());
  return {};
}

Result<bool> S3DataApi::delete_object(std::string_view container, std::string_view object, bool) const {
  logger.info(
      fmt::format("Deleting object {} from bucket {}...", quoted_form(object), quoted_form(container)));
  if (auto checked = names::check_names({container, object}); !checked)
    return std::unexpected(checked.error());
  // S3 answers the DELETE of a missing key with success, so the deletion alone could not tell
  // whether there was anything to delete; HEAD is asked first. The last parameter has no name and
  // no effect here.
  Operation head{.method = "HEAD", .bucket = std::string(container), .key = std::string(object)};
  // Only "not found" tells that there is nothing to delete; any other failure leaves it to the
  // deletion to say.
  if (auto found = client_.send(head); !found && found.error().status == 404) return false;
  head.method = "DELETE";
  auto deleted = client_.send(head);
  // Gone between the two requests (another client deleted it): nothing was deleted here.
  if (!deleted && deleted.error().status == 404) return false;
  if (!deleted) return std::unexpected(deleted.error().error());
  return true;
}

Result<void> S3DataApi::copy_object(std::string_view source_container, std::string_view source_object,
                                    std::string_view destination_container,
                                    std::string_view destination_object) const {
  logger.info(fmt::format("Copying object {} from bucket {} into object {} on bucket {}",
                          quoted_form(source_object), quoted_form(source_container),
                          quoted_form(destination_object), quoted_form(destination_container)));
  if (auto checked =
          names::check_names({source_container, source_object, destination_container, destination_object});
      !checked)
    return std::unexpected(checked.error());
  const std::string source = fmt::format("{}/{}", source_container, source_object);
  // The store copies the data itself; none of it passes through this program. S3 can begin a copy
  // with status 200 and report its failure in the body, hence `error_in_success`: without it such
  // a copy would pass for done. The source header has to be URL-encoded, as a key may hold
  // characters a header cannot carry.
  auto copied = client_.send(Operation{.method = "PUT",
                                       .bucket = std::string(destination_container),
                                       .key = std::string(destination_object),
                                       .headers = {{"x-amz-copy-source", signer::uri_encode(source, true)}},
                                       .error_in_success = true});
  if (!copied) return std::unexpected(copied.error().error());
  return {};
}

}  // namespace zembu_common::data::s3
