// The back end of a Swift object store: every DataApi operation as requests of the Swift HTTP API,
// sent through one request layer that adds the token, logs each request and answer (with the
// store's transaction id, never the token), retries network failures and server errors with a
// fresh body, and turns unexpected answers into data errors.
//
//   request.cpp    the request layer, construction, header reading
//   listing.cpp    listings and object details, completed into plain, dynamic and static objects
//   objects.cpp    containers, download, deletion and copy
//   upload.cpp     uploads whole and in segments, and the static manifest that joins segments
//   records.cpp    the JSON bodies read and written (listings, manifests), compiled once
//
// Large objects are always written as static large objects (a manifest listing its segments), and
// a name keeps its old object until the new one is whole: segments go into the segment container
// under names of their own, the manifest then replaces the old object in one request, and only
// after that are the old object's segments deleted. A copy of a large object gets segments of its
// own, so no later deletion of the source takes the copy's bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/data/api.hpp>
#include <zembu_common/data/event.hpp>
#include <zembu_common/data/http_body.hpp>
#include <zembu_common/data/names.hpp>
#include <zembu_common/model/data.hpp>
#include <zembu_common/utils/http.hpp>
#include <zembu_common/utils/http_client.hpp>

namespace zembu_common::data::http {

using api::Result;
using model::data::Container;
using model::data::DetailedObject;
using model::data::ListResult;
using model::data::ManifestSegment;
using model::data::Object;

/// The most entries one listing page asks for; a page this full means more may follow.
inline constexpr std::uint64_t kPageLimit = 1000;

/// One request of the Swift API as an operation describes it.
struct SwiftRequest {
  std::string_view method;
  /// The path, without the query.
  utils::http::Url url;
  /// Sent form-encoded, in order.
  std::vector<std::pair<std::string, std::string>> query = {};
  /// Sent after the token, in order.
  std::vector<utils::http_client::Header> headers = {};
  /// Asked for a fresh body at every attempt.
  const api::GetNewRequestBody* body = nullptr;
  /// Statuses outside 2xx handed back as answers rather than errors.
  std::span<const std::uint16_t> accepted = {};
  /// The store answers at once and keeps its answer alive with blanks while it works
  /// (http_client::Request::kept_alive).
  bool kept_alive = false;
};

class HttpDataApi final : public api::DataApi {
 public:
  /// A back end over `credentials`: at most 10000 segments of `segment_size` bytes (100 MiB when
  /// none), objects above 1 GiB in segments, one attempt per request, a client of its own.
  static HttpDataApi new_(ai::dez::SwiftDataCredentials credentials,
                          std::optional<std::uint64_t> segment_size);
  /// The back end a data store's settings describe.
  static HttpDataApi open(ai::dez::SwiftBackend backend);

  HttpDataApi with_worker(event::Worker worker) &&;
  HttpDataApi with_large_object_config(api::LargeObjectConfig config) &&;
  HttpDataApi with_retry_policy(ai::dez::RetryPolicy policy) &&;

  // DataApi
  Result<std::optional<api::DynamicObject>> get_object(std::string_view container,
                                                       std::string_view object) const override;
  Result<ListResult<api::DynamicObject>> list_objects_from_marker(
      std::string_view container, std::optional<std::string> prefix,
      std::optional<std::string> marker) const override;
  Result<std::optional<api::DynamicObject>> first_object_from_marker(
      std::string_view container, std::optional<std::string> prefix,
      std::optional<std::string> marker) const override;
  api::ListingStream<api::Bucket> list_all_containers(std::optional<std::string> prefix) const override;
  Result<void> create_container(std::string_view container) const override;
  Result<api::UploadResponse> upload(std::string_view container, std::string_view object,
                                     const api::UploadRequest& request) const override;
  Result<api::DownloadResponse> download(std::string_view container, std::string_view object) const override;
  Result<void> delete_container(std::string_view container) const override;
  Result<bool> delete_object(std::string_view container, std::string_view object,
                             bool delete_segments) const override;
  Result<void> copy_object(std::string_view source_container, std::string_view source_object,
                           std::string_view destination_container,
                           std::string_view destination_object) const override;
  const api::LargeObjectConfig& large_object_config() const override { return large_object_config_; }
  bool implements_method(std::string_view) const override { return true; }
  const std::filesystem::path* get_working_directory() const override { return nullptr; }
  bool is_managing_files() const override { return false; }

  // The request layer.
  /// Sends `request`, its whole answer read: at most 1 + retries attempts while they fail on the
  /// network or with a 5xx status. NetworkError, RequestError (an unexpected status, its body as
  /// util::shown_body shows it), or the body's own error (not retried unless it is one of those).
  Result<utils::http_client::Response> request(const SwiftRequest& request) const;
  /// The same, the answer handed over once its head is in, the body as it arrives.
  Result<http_body::OpenedDownload> request_streamed(const SwiftRequest& request) const;
  /// The value of header `name` when it is visible ASCII text; HeaderError "Not found" or why not.
  static Result<std::string> get_header_value(const utils::http_client::Response& response,
                                              std::string_view name);
  static Result<std::string> get_etag_value(const utils::http_client::Response& response) {
    return get_header_value(response, "ETag");
  }

  // Listings and details.
  /// One page of the container's objects, as listed, of at most `limit` entries. ContainerNotFound.
  Result<ListResult<Object>> raw_list_objects_from_marker(std::string_view container,
                                                          const std::optional<std::string>& prefix,
                                                          const std::optional<std::string>& marker,
                                                          std::uint64_t limit = kPageLimit) const;
  /// The same page, each entry completed by to_detailed_object.
  Result<ListResult<DetailedObject>> raw_list_detailed_objects_from_marker(
      std::string_view container, const std::optional<std::string>& prefix,
      const std::optional<std::string>& marker) const;
  /// One page of the account's containers.
  Result<ListResult<Container>> list_containers_from_marker(const std::optional<std::string>& prefix,
                                                            const std::optional<std::string>& marker) const;
  /// Every object of the container under `prefix`, as listed, from a task holding a copy of this.
  api::ListingStream<Object> raw_list_all_objects(std::string container,
                                                  std::optional<std::string> prefix) const;
  /// The segments a dynamic manifest value ("<container>/<prefix>", percent-encoded) names.
  Result<std::vector<DetailedObject>> list_object_segments(std::string_view manifest) const;
  /// The object as its HEAD answer describes it; none when there is none.
  Result<std::optional<Object>> raw_get_object(std::string_view container, std::string_view object) const;
  /// The object with its kind: a listed dynamic manifest (or zero-byte object) is asked about
  /// again, and a dynamic one gets its segments and their summed size.
  Result<DetailedObject> to_detailed_object(std::string_view container, Object object) const;
  Result<std::optional<DetailedObject>> raw_get_detailed_object(std::string_view container,
                                                                std::string_view object) const;
  /// The segments of a large object as manifest entries, in order: those of a dynamic object's
  /// listing, or those its static manifest lists; none for a plain object.
  Result<std::vector<ManifestSegment>> segments_of(const DetailedObject& object) const;

  // Writing.
  /// PUT of one object from `body`, its answered ETag checked against the MD5 of the bytes sent.
  /// ContainerNotFound.
  Result<api::UploadResponse> raw_upload(std::string_view container, std::string_view object,
                                         const api::GetNewRequestBody& body) const;
  /// Puts the static manifest of `segments` as `object`, then deletes the segments of the object
  /// it replaced (read before) that it does not reuse. ContainerNotFound.
  Result<void> put_manifest(std::string_view container, std::string_view object,
                            std::span<const ManifestSegment> segments) const;
  /// DELETE of one object; with `manifest_and_segments` a static manifest goes with its segments.
  /// ObjectNotFound.
  Result<void> raw_delete_object(std::string_view container, std::string_view object,
                                 bool manifest_and_segments) const;

  /// The URL of a container, or of an object in it; empty, "." and ".." names are refused.
  Result<utils::http::Url> url_of(std::string_view container,
                                  std::optional<std::string_view> object = {}) const;

 private:
  HttpDataApi(ai::dez::SwiftDataCredentials credentials, api::LargeObjectConfig config);
  template <class Answer, class Send>
  Result<Answer> retried(const SwiftRequest& request, Send&& send) const;
  std::optional<log::DataLogContext> log_context() const;

  api::LargeObjectConfig large_object_config_;
  ai::dez::SwiftDataCredentials credentials_;
  std::optional<ai::dez::RetryPolicy> retry_policy_;
  std::shared_ptr<const utils::http_client::HttpClient> client_;
  std::shared_ptr<const event::Worker> worker_;
};

/// `name` percent-encoded as a header value naming an object ("/" kept, every byte outside the
/// unreserved characters as %XX), which the store decodes.
std::string encode_path(std::string_view name);

using names::check_names;

}  // namespace zembu_common::data::http
