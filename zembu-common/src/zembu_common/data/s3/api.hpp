// The back end of S3 data stores: containers are buckets, object names are keys. Every operation is
// one or a few S3 requests through the back end's S3 client (client.hpp), which retries network
// and server errors; failures become data errors by the store's <Code>.
//
// Large objects are multipart uploads on the object's own key: StartMultipart creates one and keeps
// its upload id in the back end, each Segment uploads part index + 1, and FinalizeMultipart
// completes it (up to 6 attempts, one after the other). An upload that cannot finish is aborted, so
// that no half-sent parts stay stored: after a failed part, after a completion that failed every
// attempt, when a new StartMultipart of the same object replaces it, when an ending signal stops
// the program and when the back end goes with the upload still open. The back end forgets an upload
// id once its upload is completed or aborted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/data/api.hpp>
#include <zembu_common/data/partial_file.hpp>
#include <zembu_common/data/s3/client.hpp>

namespace zembu_common::data::s3 {

/// `text` between double quotes, with quotes, backslashes and unprintable characters escaped: how
/// log lines and error texts show names.
std::string quoted_form(std::string_view text);

/// The key of an upload id: the bucket and the object of one multipart upload.
struct MultipartId {
  std::string bucket;
  std::string object_name;

  /// MultipartId { bucket: "b", object_name: "o" }.
  std::string debug() const;
  bool operator==(const MultipartId&) const = default;
};

/// The id the store gave a multipart upload.
struct UploadId {
  std::string id;

  /// UploadId("…").
  std::string debug() const;
  bool operator==(const UploadId&) const = default;
};

class S3DataApi final : public api::DataApi {
 public:
  /// A back end on the store of `credentials`, its parts `segment_size` bytes (100 MiB when none),
  /// without retries until a policy is given. Sends nothing.
  static S3DataApi make(ai::dez::S3DataCredentials credentials, std::optional<std::uint64_t> segment_size);
  /// The back end with `config` in place of its large-object settings.
  S3DataApi with_large_object_config(api::LargeObjectConfig config) &&;
  /// The back end retrying its requests by `policy`.
  S3DataApi with_retry_policy(ai::dez::RetryPolicy policy) &&;

  api::Result<std::optional<api::DynamicObject>> get_object(std::string_view container,
                                                            std::string_view object) const override;
  api::Result<api::ListResult<api::DynamicObject>> list_objects_from_marker(
      std::string_view container, std::optional<std::string> prefix,
      std::optional<std::string> marker) const override;
  api::Result<std::optional<api::DynamicObject>> first_object_from_marker(
      std::string_view container, std::optional<std::string> prefix,
      std::optional<std::string> marker) const override;
  api::ListingStream<api::Bucket> list_all_containers(std::optional<std::string> prefix) const override;
  api::Result<void> create_container(std::string_view container) const override;
  api::Result<api::UploadResponse> upload(std::string_view container, std::string_view object,
                                          const api::UploadRequest& request) const override;
  api::Result<api::DownloadResponse> download(std::string_view container,
                                              std::string_view object) const override;
  /// A HEAD of the object: its answer names the key it is kept under.
  api::Result<bool> is_key_encrypted(std::string_view container, std::string_view object) const override;
  api::Result<void> delete_container(std::string_view container) const override;
  api::Result<bool> delete_object(std::string_view container, std::string_view object,
                                  bool delete_segments) const override;
  api::Result<void> copy_object(std::string_view source_container, std::string_view source_object,
                                std::string_view destination_container,
                                std::string_view destination_object) const override;
  const api::LargeObjectConfig& large_object_config() const override { return large_object_config_; }
  bool implements_method(std::string_view) const override { return true; }
  const std::filesystem::path* get_working_directory() const override { return nullptr; }
  bool is_managing_files() const override { return false; }

  /// The retry policy given by with_retry_policy, if any.
  const std::optional<ai::dez::RetryPolicy>& retry_policy() const { return retry_policy_; }

 private:
  /// One page of at most `max_keys` entries (decimal text).
  api::Result<api::ListResult<api::DynamicObject>> list_page(std::string_view container,
                                                             const std::optional<std::string>& prefix,
                                                             const std::optional<std::string>& marker,
                                                             std::string_view max_keys) const;
  /// The ids of the multipart uploads started through this back end and not yet completed or
  /// aborted, shared by its copies. Its lock is held for one lookup or change, never over a request.
  /// An upload still stored is aborted when an ending signal stops the program, and when the last
  /// copy of the back end goes (a run that failed on another road than the upload's own).
  class UploadIds {
   public:
    UploadIds() = default;
    ~UploadIds();
    UploadIds(const UploadIds&) = delete;
    UploadIds& operator=(const UploadIds&) = delete;

    /// Stores `id` for `key`, aborted through `client` while it is stored when the run ends
    /// without completing it; the id it replaces, if any.
    std::optional<UploadId> insert(const MultipartId& key, UploadId id, const client::S3Client& client);
    std::optional<UploadId> find(const MultipartId& key) const;
    /// Forgets the id of `key` when it is `id`; a later upload's id stays.
    void erase(const MultipartId& key, const UploadId& id);

   private:
    struct Hash {
      std::size_t operator()(const MultipartId& key) const;
    };
    struct Open {
      UploadId id;
      /// Aborts the upload.
      std::function<void()> abort;
      std::unique_ptr<partial_file::OnEnding> on_ending;
    };
    mutable std::shared_mutex mutex_;
    std::unordered_map<MultipartId, Open, Hash> ids_;
  };

  S3DataApi(ai::dez::S3DataCredentials credentials, api::LargeObjectConfig config);

  api::Result<api::UploadResponse> upload_regular(std::string_view bucket, std::string_view key,
                                                  const api::GetNewRequestBody& body) const;
  api::Result<api::UploadResponse> initialize_multipart(std::string_view bucket, std::string_view key) const;
  api::Result<api::UploadResponse> upload_part(std::string_view bucket, std::string_view key,
                                               std::size_t index, const api::GetNewRequestBody& body) const;
  api::Result<api::UploadResponse> finalize_multipart(std::string_view bucket, std::string_view key,
                                                      std::span<const api::UploadResponse> segments) const;
  /// Aborts the upload `id` of `key` and forgets it when it is still the one stored; a failure to
  /// abort is logged, not returned.
  void abort_multipart(const MultipartId& key, const UploadId& id) const;

  api::LargeObjectConfig large_object_config_;
  ai::dez::S3DataCredentials credentials_;
  std::optional<ai::dez::RetryPolicy> retry_policy_;
  client::S3Client client_;
  std::shared_ptr<UploadIds> upload_ids_;
};

}  // namespace zembu_common::data::s3
