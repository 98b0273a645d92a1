// A data store that offers nothing: every operation fails with NotImplemented. Stores made for one
// test or benchmark derive from it and override the few operations they serve.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <zembu_common/data/api.hpp>

namespace zembu_common::data::testing {

// Gives the operations of DataApi a body, so that a derived store writes only what its test calls.
// Operations that return a Result give back the error made by unused(), and the container listing
// sends the same error through its stream. The getters cannot fail, so they answer with fixed
// values or the shared settings member. A call that strays to an operation the derived store does
// not serve thus ends in an error the test can see.
class StubDataApi : public api::DataApi {
 public:
  api::Result<std::optional<api::DynamicObject>> get_object(std::string_view,
                                                            std::string_view) const override {
    return std::unexpected(unused());
  }
  api::Result<api::ListResult<api::DynamicObject>> list_objects_from_marker(
      std::string_view, std::optional<std::string>, std::optional<std::string>) const override {
    return std::unexpected(unused());
  }
  api::ListingStream<api::Bucket> list_all_containers(std::optional<std::string>) const override {
    // A stream has no error of its own to return, so the failure is its single item and is seen
    // only when the caller reads. The lambda captures nothing, as unused() is static, so the
    // producer holds no pointer to the store.
    return utils::paging::spawn_stream<api::Bucket, error::Error>(
        [](auto& sender) { sender.send(std::unexpected(unused())); });
  }
  api::Result<void> create_container(std::string_view) const override { return std::unexpected(unused()); }
  api::Result<api::UploadResponse> upload(std::string_view, std::string_view,
                                          const api::UploadRequest&) const override {
    return std::unexpected(unused());
  }
  api::Result<api::DownloadResponse> download(std::string_view, std::string_view) const override {
    return std::unexpected(unused());
  }
  api::Result<void> delete_container(std::string_view) const override { return std::unexpected(unused()); }
  api::Result<bool> delete_object(std::string_view, std::string_view, bool) const override {
    return std::unexpected(unused());
  }
  api::Result<void> copy_object(std::string_view, std::string_view, std::string_view,
                                std::string_view) const override {
    return std::unexpected(unused());
  }
  const api::LargeObjectConfig& large_object_config() const override { return large_object_; }
  // True for every name, even where the body here fails: a caller that asks first still makes the
  // call and meets the error there, unless the derived store overrides this as well.
  bool implements_method(std::string_view) const override { return true; }
  const std::filesystem::path* get_working_directory() const override { return nullptr; }
  bool is_managing_files() const override { return false; }

 protected:
  static error::Error unused() { return error::Error::NotImplemented{"not offered by this store"}; }
  // Handed out by reference, so that reference is valid only while the store lives. A derived
  // store may assign other values to it.
  api::LargeObjectConfig large_object_;
};

}  // namespace zembu_common::data::testing
