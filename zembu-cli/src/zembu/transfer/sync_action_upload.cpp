// What a worker does with an upload-side action.
#include <algorithm>
#include <vector>
#include <zembu/transfer/sync_action.hpp>
#include <zembu_common/data/archive.hpp>
#include <zembu_common/data/http/body.hpp>

namespace zembu::transfer::sync_action {
namespace {

using zembu_common::data::api::UploadRequest;
using zembu_common::data::http::ObservableFileStreamProvider;
using Result = std::expected<void, Error>;

/// The store's error as the command layer's.
template <class T>
Result failed(const zembu_common::data::api::Result<T>& result) {
  return std::unexpected(Error(result.error()));
}

/// StartMultipart, the segments of the file one at a time in order, then FinalizeMultipart.
Result upload_large_object(const LocalFile& file, const std::string& name, std::uint64_t size,
                           const Worker& worker, const DynamicDataApi& api, std::string_view container) {
  const std::uint64_t segment = std::max<std::uint64_t>(
      1, api->large_object_config().compute_large_object_segment_config(size).object_segment_size);
  if (auto started = api->upload(container, name, UploadRequest::StartMultipart{}); !started)
    return failed(started);
  std::vector<zembu_common::data::api::UploadResponse> segments;
  for (std::uint64_t start = 0; start < size; start += segment) {
    const ObservableFileStreamProvider body(worker, file.path(), start, std::min(size, start + segment));
    auto stored = api->upload(container, name, UploadRequest::Segment{segments.size(), body});
    if (!stored) return failed(stored);
    segments.push_back(std::move(*stored));
  }
  if (auto finished = api->upload(container, name, UploadRequest::FinalizeMultipart{segments}); !finished)
    return failed(finished);
  return {};
}

/// The whole file in one request, with its permission word when its metadata can be read.
Result upload_regular_file(const LocalFile& file, const std::string& name, std::uint64_t size,
                           const Worker& worker, const DynamicDataApi& api, std::string_view container) {
  std::optional<std::uint32_t> permissions;
  if (const auto metadata = file.metadata()) permissions = static_cast<std::uint32_t>(metadata->st_mode);
  const ObservableFileStreamProvider body(worker, file.path(), 0, size);
  auto stored = api->upload(container, name, UploadRequest::Regular{body, permissions});
  if (!stored) return failed(stored);
  // A store that reads the file itself sends nothing through the body: its answer tells the size.
  if (api->is_managing_files()) worker.send_event(DataEvent::Upload{stored->size});
  return {};
}

}  // namespace

std::expected<void, Error> UploadAction::exec(const Worker& worker, const DynamicDataApi& api,
                                              std::string_view container) const {
  worker.send_event(ready_event());
  if (std::holds_alternative<SkipUpload>(kind)) return detail::reported(worker, DataEvent::Skip{}, {});
  if (const auto* a = std::get_if<Upload>(&kind)) {
    worker.send_event(DataEvent::Upload{0});
    const std::uint64_t size = a->file.get_file_size();
    const bool large = size > api->large_object_config().threshold;
    return detail::reported(
        worker, DataEvent::Done{},
        large ? upload_large_object(a->file, a->remote.name(), size, worker, api, container)
              : upload_regular_file(a->file, a->remote.name(), size, worker, api, container));
  }
  if (const auto* a = std::get_if<UploadArchive>(&kind)) {
    // The archive takes the old object's place only once it is complete: nothing is deleted first.
    auto stored =
        zembu_common::data::archive::upload_tar(api, container, a->remote.name(), a->file.path(), worker);
    return detail::reported(worker, DataEvent::Done{}, stored ? Result() : failed(stored));
  }
  if (const auto* a = std::get_if<DeleteRemote>(&kind)) {
    auto deleted = api->delete_object(container, a->remote.name(), true);
    return detail::reported(worker, DataEvent::Deleted{}, deleted ? Result() : failed(deleted));
  }
  const auto& a = std::get<MoveRemoteToTrash>(kind);
  const auto [trash_container, trash_prefix] = split_trash_components(a.trash);
  const std::string& name = a.remote.name();
  if (auto copied = api.copy_object(container, name, trash_container, name, std::nullopt, trash_prefix);
      !copied) {
    // An object that has gone already (another run took it) is moved as asked; a copy that failed
    // while the object is there, or may be, is a failure. The object itself is asked for, not a
    // listing, which some stores bring up to date only a while after a deletion.
    auto found = api->download(container, name);
    if (!found &&
        std::holds_alternative<zembu_common::data::error::Error::ObjectNotFound>(found.error().kind))
      return detail::reported(worker, DataEvent::Deleted{}, Result());
    return failed(copied);
  }
  // The store's copy of a large object stands on its own, so the source goes with its segments.
  auto deleted = api->delete_object(container, name, true);
  return detail::reported(worker, DataEvent::Deleted{}, deleted ? Result() : failed(deleted));
}

}  // namespace zembu::transfer::sync_action
