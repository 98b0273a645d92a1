// The data store of a git repository: its branches are the containers, and a working copy that the
// back end manages itself holds the files. Uploading commits and pushes the whole working tree;
// downloading brings the copy to the branch; objects are not addressed one by one.
//
// One operation at a time works on a working copy (see lock.hpp): concurrent calls on one back end,
// or on back ends sharing a copy, wait for each other.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/data/api.hpp>
#include <zembu_common/data/git/remote.hpp>

namespace zembu_common::data::git {

class GitDataApi final : public api::DataApi {
 public:
  /// The back end of `credentials`, its working copy under working_copies_folder() named by the
  /// SHA-1 of the URL; no retry policy.
  static GitDataApi new_(ai::dez::GitDataCredentials credentials);
  /// The back end with `policy` stored; git transfers are not retried.
  GitDataApi with_retry_policy(ai::dez::RetryPolicy policy) &&;
  /// The back end with `directory` as its working copy; none keeps the default.
  GitDataApi with_working_directory(std::optional<std::filesystem::path> directory) &&;
  /// The back end a GitBackend describes.
  static GitDataApi open(ai::dez::GitBackend backend);

  std::filesystem::path get_working_dir() const { return working_directory_; }
  const std::optional<ai::dez::RetryPolicy>& retry_policy() const { return retry_policy_; }

  api::Result<std::optional<api::DynamicObject>> get_object(std::string_view container,
                                                            std::string_view object) const override;
  /// One page whatever is asked: the working directory as the only entry, size 0, no date.
  api::Result<api::ListResult<api::DynamicObject>> list_objects_from_marker(
      std::string_view container, std::optional<std::string> prefix,
      std::optional<std::string> marker) const override;
  /// The remote's branches: "origin/<name>" without a prefix, the bare names of those starting
  /// with `prefix` with one.
  api::ListingStream<api::Bucket> list_all_containers(std::optional<std::string> prefix) const override;
  api::Result<void> create_container(std::string_view container) const override;
  /// Commits and pushes the whole working tree to the branch `container`; the size is the count of
  /// bytes moved.
  api::Result<api::UploadResponse> upload(std::string_view container, std::string_view object,
                                          const api::UploadRequest& request) const override;
  /// Brings the working copy to the branch `container` (the default branch for an empty name); the
  /// stream gives the counts of bytes moved.
  api::Result<api::DownloadResponse> download(std::string_view container,
                                              std::string_view object) const override;
  /// Deletes the branch here and on the remote; HEAD moves to another local branch first.
  api::Result<void> delete_container(std::string_view container) const override;
  api::Result<bool> delete_object(std::string_view container, std::string_view object,
                                  bool delete_segments) const override;
  api::Result<void> copy_object(std::string_view source_container, std::string_view source_object,
                                std::string_view destination_container,
                                std::string_view destination_object) const override;
  const api::LargeObjectConfig& large_object_config() const override { return large_object_config_; }
  bool implements_method(std::string_view operation) const override;
  const std::filesystem::path* get_working_directory() const override { return &working_directory_; }
  bool is_managing_files() const override { return true; }
  /// What an upload or a download of `container` refuses before changing anything, judged as they
  /// judge it (WorkingCopy::transfer_refusal): the remote is fetched into a repository of the
  /// judgement's own, removed after.
  api::Result<void> transfer_refusal(std::string_view container) const override;

 private:
  explicit GitDataApi(ai::dez::GitDataCredentials credentials);
  /// Whether the store has no secret at all: a public repository.
  bool is_public() const;
  /// The default folder of working copies made private, when the working copy is under it.
  api::Result<void> check_folder() const;
  error::Error failure(const GitFailure& failure) const;

  ai::dez::GitDataCredentials credentials_;
  std::filesystem::path working_directory_;
  bool default_directory_ = true;
  api::LargeObjectConfig large_object_config_;
  std::optional<ai::dez::RetryPolicy> retry_policy_;
};

}  // namespace zembu_common::data::git
