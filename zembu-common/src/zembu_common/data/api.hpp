// The one interface through which every command reaches a data store, whatever the store: an S3
// bucket store, a Swift object store or a git repository whose branches are its containers.
//
//   DataApi          the interface a back end implements: 13 operations, each a blocking call that
//                    returns std::expected<…, error::Error> and names the error kinds it gives. A
//                    back end is shared by many threads at once: every operation is const, and
//                    whatever a back end changes inside is guarded by the back end itself. Requests
//                    are retried by the back end alone; a request in flight gives up once the
//                    calling thread's stop token is stopped (utils/task.hpp StopScope).
//   DynamicDataApi   what callers hold: a cheap copyable handle on one shared back end and an
//                    optional log context, with the streamed listing of a container's objects and
//                    the server-side copy with a renamed destination.
//   UploadRequest    the argument of upload: Regular, Segment, StartMultipart, FinalizeMultipart.
//                    A body is a GetNewRequestBody: its length and a fresh reader for each attempt,
//                    so no object is ever held whole in memory.
//   list_all         the paging task of marker-paged listings: a stream fed by a task it owns,
//                    asking for page after page while the store says it has more.
//
// Errors every operation may give, besides those its line names, are those of reaching the store:
// NetworkError, RequestError, HttpClient, HeaderError, Deserialize, ReadBodyError,
// InternalServerError, S3Error, GitError, InvalidCredentials and PermissionDenied.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <zembu_common/data/download_response.hpp>
#include <zembu_common/data/dynamic_object.hpp>
#include <zembu_common/data/error.hpp>
#include <zembu_common/data/large_object.hpp>
#include <zembu_common/data/upload_response.hpp>
#include <zembu_common/log/data_task.hpp>
#include <zembu_common/model/bucket.hpp>
#include <zembu_common/model/data.hpp>
#include <zembu_common/utils/paging.hpp>
#include <zembu_common/utils/task.hpp>

namespace zembu_common::data::api {

using download_response::DownloadResponse;
using dynamic_object::DynamicObject;
using large_object::LargeObjectConfig;
using model::bucket::Bucket;
using model::data::ListResult;
using upload_response::UploadResponse;

template <class T>
using Result = std::expected<T, error::Error>;

/// The items of a store listing as they arrive: entries, or the one error that ended the listing.
/// Dropping it stops the task that feeds it (utils/paging.hpp).
template <class T>
using ListingStream = utils::paging::PagedStream<T, error::Error>;

/// The names implements_method is asked about.
inline constexpr std::string_view kDeleteObject = "delete_object";
inline constexpr std::string_view kCopyObject = "copy_object";

/// One reading of an upload body, from its first byte.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  /// Fills the start of `buffer` with the next bytes: how many, 0 only at the end. Fails with Io
  /// (a file that cannot be read) or whatever kind the body's source gives.
  virtual Result<std::size_t> read(std::span<char> buffer) = 0;
};

/// An upload body that can be produced afresh for every attempt of a request.
class GetNewRequestBody {
 public:
  virtual ~GetNewRequestBody() = default;
  /// A new reader over the whole body, from its first byte; back ends call it once per attempt.
  /// Fails with Io (a file that cannot be opened).
  virtual Result<std::unique_ptr<BodyReader>> get_new_request_body() const = 0;
  /// The body's length in bytes: what every reader yields in all.
  virtual std::uint64_t get_content_length() const = 0;
};

/// What an upload stores. The object name given with it is always the final object's name: the
/// back end derives where a segment goes from that name and the segment's index. A segmented upload
/// is StartMultipart once, Segment 0, 1, 2 … in order, then FinalizeMultipart with the segments'
/// responses in that order. The request borrows its body and segments for the call only.
struct UploadRequest {
  /// The whole object in one request, with the permission word of the local file if known.
  struct Regular {
    const GetNewRequestBody& body;
    std::optional<std::uint32_t> permissions;
  };
  /// One segment of a segmented upload; `index` counts from 0.
  struct Segment {
    std::size_t index = 0;
    const GetNewRequestBody& body;
  };
  /// Begins a segmented upload.
  struct StartMultipart {};
  /// Completes a segmented upload from the responses of all its segments, in segment order.
  struct FinalizeMultipart {
    std::span<const UploadResponse> segments;
  };

  using Kind = std::variant<Regular, Segment, StartMultipart, FinalizeMultipart>;
  Kind kind;

  template <class K>
  requires std::constructible_from<Kind, K&&> UploadRequest(K&& kind) : kind(std::forward<K>(kind)) {}
};

/// A data store. Names are borrowed for the call; optional texts are passed by value.
class DataApi {
 public:
  virtual ~DataApi() = default;

  /// The entry of one object; none when the container has no such object. ContainerNotFound;
  /// NotImplemented where the store keeps no objects of its own (git).
  virtual Result<std::optional<DynamicObject>> get_object(std::string_view container,
                                                          std::string_view object) const = 0;
  /// One page: the entries whose names begin with `prefix` and sort after `marker` (byte order),
  /// the next marker (the page's last name, none for an empty page), the store's count and
  /// whether it has more. ContainerNotFound.
  virtual Result<ListResult<DynamicObject>> list_objects_from_marker(
      std::string_view container, std::optional<std::string> prefix,
      std::optional<std::string> marker) const = 0;
  /// The first entry of the page list_objects_from_marker gives, or none when it is empty: asked
  /// for alone where the store lets a page be cut to one entry, so that asking whether a name (or a
  /// name beginning so) exists costs one short answer rather than a page. ContainerNotFound.
  virtual Result<std::optional<DynamicObject>> first_object_from_marker(
      std::string_view container, std::optional<std::string> prefix, std::optional<std::string> marker) const;
  /// Every container whose name begins with `prefix` (every container without one), then the end;
  /// a failure arrives as the stream's last item.
  virtual ListingStream<Bucket> list_all_containers(std::optional<std::string> prefix) const = 0;
  /// The container exists afterwards, whether or not it did before.
  virtual Result<void> create_container(std::string_view container) const = 0;
  /// Stores what `request` says under `object`: for Regular the object, with its tag and size; for
  /// Segment the segment, with its tag and size and where the back end keeps it, to be handed back
  /// in FinalizeMultipart. ContainerNotFound; Io and the body's own kinds when the body fails.
  virtual Result<UploadResponse> upload(std::string_view container, std::string_view object,
                                        const UploadRequest& request) const = 0;
  /// The object's bytes and stored permissions, or, from a back end that manages files, the counts
  /// of the bytes it wrote. ObjectNotFound, ContainerNotFound; a failure while reading arrives as
  /// the stream's last item.
  virtual Result<DownloadResponse> download(std::string_view container, std::string_view object) const = 0;
  /// The container is gone. ContainerNotFound, ContainerNotEmpty.
  virtual Result<void> delete_container(std::string_view container) const = 0;
  /// true: the object was deleted; false: there was no such object and nothing was deleted. With
  /// `delete_segments` a large object's segments go with it, else they stay. ContainerNotFound;
  /// NotImplemented where implements_method(kDeleteObject) is false.
  virtual Result<bool> delete_object(std::string_view container, std::string_view object,
                                     bool delete_segments) const = 0;
  /// A copy made by the store itself: no byte of the object passes through the program.
  /// ObjectNotFound (no source), ContainerNotFound; NotImplemented where
  /// implements_method(kCopyObject) is false.
  virtual Result<void> copy_object(std::string_view source_container, std::string_view source_object,
                                   std::string_view destination_container,
                                   std::string_view destination_object) const = 0;
  /// Whether the store keeps `object` encrypted under a key of a key service or one its client
  /// supplied, which leaves its tag no MD5 of its bytes (a listing does not tell): asked in one
  /// request, for an object whose tag disagrees with a local file. false where every tag digests
  /// the bytes. ObjectNotFound, ContainerNotFound.
  virtual Result<bool> is_key_encrypted(std::string_view container, std::string_view object) const {
    (void)container;
    (void)object;
    return false;
  }
  /// The store's large-object settings.
  virtual const LargeObjectConfig& large_object_config() const = 0;
  /// false for an operation (kDeleteObject, kCopyObject) the back end does not provide.
  virtual bool implements_method(std::string_view operation) const = 0;
  /// The local directory the back end keeps in step with the store, or nullptr. When there is one,
  /// callers read local state from it rather than calling get_object.
  virtual const std::filesystem::path* get_working_directory() const = 0;
  /// true when the back end writes downloaded files and reads uploaded ones itself (git): callers
  /// then create no container, read byte counts on download, and count an upload response's size
  /// as the bytes transferred.
  virtual bool is_managing_files() const = 0;
  /// What a transfer of the working copy (get_working_directory) to or from `container` would
  /// refuse before changing anything, as that transfer fails it, found without changing anything
  /// the user sees: a dry run's judgement. Nothing for a back end without one.
  virtual Result<void> transfer_refusal(std::string_view /*container*/) const { return {}; }
};

/// Asks for one page after a marker (none for the first page).
template <class T>
using PageFunction = std::function<Result<ListResult<T>>(std::optional<std::string> marker)>;

/// The error that ends a marker-paged listing at `page`, asked for after `marker`, when the page says
/// more entries follow but gives no marker past `marker` to go on from: asking again would not end.
template <class T>
std::optional<error::Error> stuck_page(const ListResult<T>& page, const std::optional<std::string>& marker) {
  if (!page.more || (page.next_marker && (!marker || *page.next_marker > *marker))) return std::nullopt;
  return error::Error::InternalServerError{
      "a listing page says more entries follow but gives no new marker to go on from"};
}

/// Starts the paging task of a marker-paged listing and returns its stream at once. The task asks
/// `page` for the first page, then for the page after each page's next marker while the page says
/// the store has more (never by counting entries), and queues the entries in page order, waiting
/// while the stream holds 128 items. The first failed page is queued as the last item; a page
/// that says there is more but gives no marker past the one asked with ends the listing with an error
/// rather than asking for the same page again. The task runs inside the span of `context` when
/// there is one, and ends quietly once the stream has been dropped.
template <class T>
ListingStream<T> list_all(std::optional<log::DataLogContext> context, PageFunction<T> page) {
  using Item = std::expected<T, error::Error>;
  return utils::paging::spawn_stream<T, error::Error>(
      [context = std::move(context), page = std::move(page)](utils::task::Sender<Item>& sender) mutable {
        log::run_maybe_with_log(std::move(context), [&] {
          std::optional<std::string> marker;
          for (bool more = true; more && !sender.is_closed();) {
            auto result = page(marker);
            if (!result) {
              sender.send(std::unexpected(std::move(result.error())));
              return;
            }
            more = result->more;
            std::optional<error::Error> stuck = stuck_page(*result, marker);
            marker = std::move(result->next_marker);
            for (T& entry : result->entries)
              if (!sender.send(std::move(entry))) return;
            if (stuck) {
              sender.send(std::unexpected(std::move(*stuck)));
              return;
            }
          }
        });
      });
}

/// The name a copy gets: `name` unchanged without a destination prefix; the destination prefix
/// followed by `name` without a source prefix; else `name` with the first occurrence of `prefix`
/// replaced by the destination prefix (unchanged when it has none).
std::string copy_destination_name(std::string_view name, const std::optional<std::string>& prefix,
                                  const std::optional<std::string>& destination_prefix);

/// A handle on one data store, cheap to copy: copies share the back end, which lives as long as
/// its last handle, listings in progress included.
struct DynamicDataApi {
  /// The span that tasks started by the handle run in.
  std::optional<log::DataLogContext> log_context;
  std::shared_ptr<const DataApi> api;

  explicit DynamicDataApi(std::shared_ptr<const DataApi> backend) : api(std::move(backend)) {}
  /// A handle on `backend`, moved into a new shared allocation, without a log context.
  template <class Backend>
  requires std::derived_from<std::remove_cvref_t<Backend>, DataApi> &&
      std::move_constructible<std::remove_cvref_t<Backend>>
      DynamicDataApi(Backend&& backend)
      : api(std::make_shared<const std::remove_cvref_t<Backend>>(std::forward<Backend>(backend))) {}

  /// The handle with `context` in place of its log context.
  DynamicDataApi with_log_context(log::DataLogContext context) && {
    log_context = std::move(context);
    return std::move(*this);
  }
  /// Every object of `container` whose name begins with `prefix`, through list_all in the handle's
  /// log context; the listing holds a copy of the handle.
  ListingStream<DynamicObject> list_all_objects(std::string container,
                                                std::optional<std::string> prefix) const;
  /// The store's copy of one object, the destination named by copy_destination_name; the back end's
  /// error unchanged.
  Result<void> copy_object(std::string_view source_container, std::string_view source_object,
                           std::string_view destination_container, std::string_view destination_object,
                           const std::optional<std::string>& prefix,
                           const std::optional<std::string>& destination_prefix) const;

  const DataApi* operator->() const { return api.get(); }
  const DataApi& operator*() const { return *api; }
};

}  // namespace zembu_common::data::api
