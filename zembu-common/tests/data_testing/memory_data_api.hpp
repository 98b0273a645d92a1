// A data store held in memory, for the tests of everything built on DataApi: containers and objects
// in sorted maps (byte order, as the stores list them), listings cut into pages of a chosen size,
// scripted failures, and a log of every request received.
//
//   auto store = std::make_shared<MemoryDataApi>(MemoryDataApi::Options{.page_size = 2});
//   store->put("c", "a.txt", "hello");
//   store->fail("list_objects_from_marker c prefix=- marker=b", Error::NetworkError{"reset"});
//   DynamicDataApi handle(store);
//   ... handle.list_all_objects("c", std::nullopt) ...
//   EXPECT_EQ(store->requests(), (std::vector<std::string>{...}));
//
// Request lines, one per call (a name or marker that is absent shows as "-"):
//   get_object c/o                      list_objects_from_marker c prefix=p marker=m [limit=1]
//   list_all_containers prefix=p        create_container c
//   upload c/o Regular | Segment 3 | StartMultipart | FinalizeMultipart 2
//   download c/o                        delete_container c
//   delete_object c/o [segments]        copy_object c/o -> d/p
//
// Listing entries are S3 entries (key, size, MD5 tag). A segmented upload keeps its segments aside
// until it is finalised; the object is then the segments' bytes in the order of the responses
// handed back, tagged as an S3 multipart object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/data/api.hpp>

namespace zembu_common::data::testing {

/// An upload body over bytes held in memory; each reader hands them out in pieces of at most
/// `piece` bytes, and the number of readers made is counted.
class MemoryBody final : public api::GetNewRequestBody {
 public:
  explicit MemoryBody(std::string bytes, std::size_t piece = 4096)
      : bytes_(std::move(bytes)), piece_(piece) {}
  api::Result<std::unique_ptr<api::BodyReader>> get_new_request_body() const override;
  std::uint64_t get_content_length() const override { return bytes_.size(); }
  /// How many readers were made.
  std::size_t readers_made() const;

 private:
  std::string bytes_;
  std::size_t piece_;
  mutable std::mutex mutex_;
  mutable std::size_t readers_ = 0;
};

/// Reads a body through one fresh reader to its end.
api::Result<std::string> read_body(const api::GetNewRequestBody& body);
/// Reads a download's byte stream to its end (or its error).
api::Result<std::string> read_download(api::DownloadResponse response);

class MemoryDataApi final : public api::DataApi {
 public:
  struct Options {
    /// The most entries a page of an object listing holds.
    std::size_t page_size = 1000;
    /// Whether delete_object and copy_object are offered (implements_method).
    bool copies_and_deletes = true;
    /// The size of the chunks of a download.
    std::size_t download_chunk = 65536;
    /// The large-object settings the store gives (a small segment size tests segmented uploads).
    api::LargeObjectConfig large_object;
  };

  MemoryDataApi() : MemoryDataApi(Options{}) {}
  explicit MemoryDataApi(Options options) : options_(std::move(options)) {}

  /// Stores `bytes` as `object` of `container`, creating the container; not logged.
  void put(std::string_view container, std::string_view object, std::string bytes);
  /// The bytes of an object, if stored.
  std::optional<std::string> bytes(std::string_view container, std::string_view object) const;
  /// The names of the objects of a container, in order.
  std::vector<std::string> names(std::string_view container) const;
  /// The next request whose line is `request` fails with `error` (each call scripts one failure).
  void fail(std::string request, error::Error error);
  /// Every request line received, in order.
  std::vector<std::string> requests() const;
  /// Scripted failures not used yet, as their request lines.
  std::vector<std::string> unused_failures() const;

  api::Result<std::optional<api::DynamicObject>> get_object(std::string_view container,
                                                            std::string_view object) const override;
  api::Result<api::ListResult<api::DynamicObject>> list_objects_from_marker(
      std::string_view container, std::optional<std::string> prefix,
      std::optional<std::string> marker) const override;
  /// Logged as a page's request line followed by " limit=1".
  api::Result<std::optional<api::DynamicObject>> first_object_from_marker(
      std::string_view container, std::optional<std::string> prefix,
      std::optional<std::string> marker) const override;
  api::ListingStream<api::Bucket> list_all_containers(std::optional<std::string> prefix) const override;
  api::Result<void> create_container(std::string_view container) const override;
  api::Result<api::UploadResponse> upload(std::string_view container, std::string_view object,
                                          const api::UploadRequest& request) const override;
  api::Result<api::DownloadResponse> download(std::string_view container,
                                              std::string_view object) const override;
  api::Result<void> delete_container(std::string_view container) const override;
  api::Result<bool> delete_object(std::string_view container, std::string_view object,
                                  bool delete_segments) const override;
  api::Result<void> copy_object(std::string_view source_container, std::string_view source_object,
                                std::string_view destination_container,
                                std::string_view destination_object) const override;
  const api::LargeObjectConfig& large_object_config() const override { return options_.large_object; }
  bool implements_method(std::string_view operation) const override;
  const std::filesystem::path* get_working_directory() const override { return nullptr; }
  bool is_managing_files() const override { return false; }

 private:
  struct Stored {
    std::string bytes;
    model::e_tag::ETag tag;
    std::optional<std::uint32_t> permissions;
  };
  using Container = std::map<std::string, Stored, std::less<>>;

  /// A page of at most `size` entries, logged with `limit` after the marker.
  api::Result<api::ListResult<api::DynamicObject>> page(std::string_view container,
                                                        const std::optional<std::string>& prefix,
                                                        const std::optional<std::string>& marker,
                                                        std::size_t size, std::string_view limit) const;
  /// The stored object, nullptr when there is none; ContainerNotFound. Called with the lock held.
  api::Result<const Stored*> find(std::string_view container, std::string_view object) const;
  /// The listing entry of a stored object.
  static api::DynamicObject entry(std::string_view name, const Stored& stored);
  /// Logs `line` and gives the failure scripted for it, if any. Called with the lock held.
  std::optional<error::Error> receive(std::string line) const;

  Options options_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, Container, std::less<>> containers_;
  /// Segments of uploads in progress, by the name their responses give ("c/o/000003").
  mutable std::map<std::string, std::string, std::less<>> segments_;
  /// Uploads in progress, as "c/o".
  mutable std::map<std::string, std::size_t, std::less<>> multiparts_;
  mutable std::vector<std::string> requests_;
  mutable std::map<std::string, std::deque<error::Error>> failures_;
};

}  // namespace zembu_common::data::testing
