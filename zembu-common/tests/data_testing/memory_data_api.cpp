/*
 * An in-memory object store that stands in for a real back end in tests, with the request bodies
 * and reader helpers that feed and drain it. Operations of the store's API first pass a text line
 * to `receive`, which records it and may hand back an error scripted through `fail`; only then do
 * they look at the stored data. `put`, `bytes` and `names` touch the same containers without
 * leaving a request line, so a test can set up and inspect state unnoticed. Containers, multipart
 * uploads, segments, the request log and the scripted failures are shared under one mutex, which
 * the public methods take and the private helpers mostly expect to be held. A multipart upload
 * must be started before its segments, and finalised with the responses those segments returned.
 */
#include "data_testing/memory_data_api.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <zembu_common/utils/digest.hpp>

namespace zembu_common::data::testing {

namespace {

using error::Error;

class MemoryReader final : public api::BodyReader {
 public:
  MemoryReader(std::string_view bytes, std::size_t piece) : rest_(bytes), piece_(piece) {}
  api::Result<std::size_t> read(std::span<char> buffer) override {
    // The smallest of the three limits wins, so a body can be made to arrive in short reads
    // whatever buffer the caller brings. Eight bytes with a piece of 3 come back as 3, 3, 2 and
    // then 0, which `read_body` takes as the end. A piece of 0 would therefore end the body at
    // once.
    const std::size_t n = std::min({buffer.size(), rest_.size(), piece_});
    std::memcpy(buffer.data(), rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  // A view of the bytes not yet read. It owns nothing, so the `MemoryBody` that made the reader
  // has to outlive it.
  std::string_view rest_;
  std::size_t piece_;
};

// An absent value becomes "-", which keeps it apart from an empty one in a request line:
// "prefix=-" against "prefix=".
std::string or_dash(const std::optional<std::string>& text) {
  return text ? *text : "-";
}

// The joined form is used in request lines and as the key of `multiparts_` and `segments_`, so a
// change here alters both the text tests match on and the lookups.
std::string path(std::string_view container, std::string_view object) {
  return fmt::format("{}/{}", container, object);
}

model::e_tag::ETag md5_tag(std::string_view bytes) {
  return {model::e_tag::ETag::Md5{utils::digest::md5_hex(bytes)}};
}

/// A request the store refused, as a store would answer it.
Error refused(std::string_view method, std::string_view container, std::string_view object,
              std::uint16_t status, std::string body) {
  return Error::RequestError{std::string(method), "memory://" + path(container, object), status,
                             std::move(body)};
}

}  // namespace

// Each call starts a new reader at the first byte, so a body can be sent again after a failed
// attempt. The count lets a test see how often that happened.
api::Result<std::unique_ptr<api::BodyReader>> MemoryBody::get_new_request_body() const {
  {
    std::lock_guard lock(mutex_);
    ++readers_;
  }
  return std::make_unique<MemoryReader>(bytes_, piece_);
}

std::size_t MemoryBody::readers_made() const {
  std::lock_guard lock(mutex_);
  return readers_;
}

// Loops until a read of 0 bytes, since a reader may return less than the buffer holds before its
// end. An error midway drops what was read so far.
api::Result<std::string> read_body(const api::GetNewRequestBody& body) {
  auto reader = body.get_new_request_body();
  if (!reader) return std::unexpected(std::move(reader.error()));
  std::string bytes;
  char buffer[8192];
  for (;;) {
    auto n = (*reader)->read(buffer);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return bytes;
    bytes.append(buffer, *n);
  }
}

api::Result<std::string> read_download(api::DownloadResponse response) {
  if (!response.bytes_stream) return std::unexpected(Error::Cli{"the download has no byte stream"});
  std::string bytes;
  // `recv` gives an empty optional once the stream ends, while a chunk that holds an error ends
  // the download with that error and discards the earlier bytes.
  while (auto chunk = response.bytes_stream->recv()) {
    if (!*chunk) return std::unexpected(std::move(chunk->error()));
    bytes += **chunk;
  }
  return bytes;
}

// Creates the container if it is missing, unlike `upload`, which answers ContainerNotFound.
void MemoryDataApi::put(std::string_view container, std::string_view object, std::string bytes) {
  std::lock_guard lock(mutex_);
  // The tag has to be computed before `bytes` is moved into the stored object below.
  auto tag = md5_tag(bytes);
  containers_[std::string(container)].insert_or_assign(
      std::string(object), Stored{std::move(bytes), std::move(tag), std::nullopt});
}

std::optional<std::string> MemoryDataApi::bytes(std::string_view container, std::string_view object) const {
  std::lock_guard lock(mutex_);
  const auto c = containers_.find(container);
  if (c == containers_.end()) return std::nullopt;
  const auto o = c->second.find(object);
  if (o == c->second.end()) return std::nullopt;
  return o->second.bytes;
}

// A missing container and an empty one both give an empty list.
std::vector<std::string> MemoryDataApi::names(std::string_view container) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  if (const auto c = containers_.find(container); c != containers_.end())
    for (const auto& [name, stored] : c->second) out.push_back(name);
  return out;
}

// The error waits for a request whose line matches `request` exactly, such as "download box/a".
// Errors for the same line queue up: after two calls the first two such requests fail, in the
// order scripted, and the third goes through.
void MemoryDataApi::fail(std::string request, error::Error error) {
  std::lock_guard lock(mutex_);
  failures_[std::move(request)].push_back(std::move(error));
}

std::vector<std::string> MemoryDataApi::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> MemoryDataApi::unused_failures() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // A line appears once for each error still queued, so two leftovers for one request show up as
  // two entries.
  for (const auto& [line, errors] : failures_) out.insert(out.end(), errors.size(), line);
  return out;
}

// Call with `mutex_` held; it takes no lock itself. The request is logged whether or not it then
// fails. Callers must run it before any other check, so that a scripted error wins over the
// store's own answer.
std::optional<error::Error> MemoryDataApi::receive(std::string line) const {
  // Looked up before `line` is moved into the log, as the key would be gone afterwards.
  const auto scripted = failures_.find(line);
  requests_.push_back(std::move(line));
  if (scripted == failures_.end()) return std::nullopt;
  error::Error failure = std::move(scripted->second.front());
  scripted->second.pop_front();
  // Dropping a drained queue keeps every entry in `failures_` non-empty, which the `front()` above
  // relies on.
  if (scripted->second.empty()) failures_.erase(scripted);
  return failure;
}

// Three outcomes: an error if the container is missing, a null pointer if only the object is, and
// otherwise a pointer into the map. `get_object` turns the null into an empty optional and
// `download` into ObjectNotFound. The pointer holds only while the caller keeps `mutex_` locked.
api::Result<const MemoryDataApi::Stored*> MemoryDataApi::find(std::string_view container,
                                                              std::string_view object) const {
  const auto c = containers_.find(container);
  if (c == containers_.end()) return std::unexpected(Error::ContainerNotFound{});
  const auto o = c->second.find(object);
  return o == c->second.end() ? nullptr : &o->second;
}

api::DynamicObject MemoryDataApi::entry(std::string_view name, const Stored& stored) {
  return {model::object::S3Object{std::string(name), std::nullopt, stored.tag, stored.bytes.size()}};
}

api::Result<std::optional<api::DynamicObject>> MemoryDataApi::get_object(std::string_view container,
                                                                         std::string_view object) const {
  std::lock_guard lock(mutex_);
  if (auto failure = receive("get_object " + path(container, object)))
    return std::unexpected(std::move(*failure));
  auto stored = find(container, object);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::nullopt;
  return entry(object, **stored);
}

api::Result<api::ListResult<api::DynamicObject>> MemoryDataApi::list_objects_from_marker(
    std::string_view container, std::optional<std::string> prefix, std::optional<std::string> marker) const {
  return page(container, prefix, marker, options_.page_size, "");
}

api::Result<std::optional<api::DynamicObject>> MemoryDataApi::first_object_from_marker(
    std::string_view container, std::optional<std::string> prefix, std::optional<std::string> marker) const {
  // The " limit=1" suffix gives this call a request line of its own, so a test can script or count
  // it apart from a full listing. No lock is taken here because `page` takes it.
  auto one = page(container, prefix, marker, 1, " limit=1");
  if (!one) return std::unexpected(std::move(one.error()));
  if (one->entries.empty()) return std::nullopt;
  return std::move(one->entries.front());
}

api::Result<api::ListResult<api::DynamicObject>> MemoryDataApi::page(std::string_view container,
                                                                     const std::optional<std::string>& prefix,
                                                                     const std::optional<std::string>& marker,
                                                                     std::size_t size,
                                                                     std::string_view limit) const {
  std::lock_guard lock(mutex_);
  if (auto failure = receive(fmt::format("list_objects_from_marker {} prefix={} marker={}{}", container,
                                         or_dash(prefix), or_dash(marker), limit)))
    return std::unexpected(std::move(*failure));
  const auto c = containers_.find(container);
  if (c == containers_.end()) return std::unexpected(Error::ContainerNotFound{});
  const std::string_view wanted = prefix ? std::string_view(*prefix) : std::string_view();
  // The names that begin with the prefix are one run of the sorted map, from its lower bound.
  auto it = c->second.lower_bound(wanted);
  // The marker is exclusive, hence `upper_bound`, and the listing starts at the later of the two
  // positions. With a/1, a/2 and b/1, prefix "a/" and marker "a/1" start at a/2. A marker that
  // sorts before the prefix run leaves the start alone, and one past the last name gives an empty
  // page.
  if (marker) {
    const auto after = c->second.upper_bound(*marker);
    if (after == c->second.end() || (it != c->second.end() && it->first < after->first)) it = after;
  }
  api::ListResult<api::DynamicObject> result;
  for (; it != c->second.end() && it->first.starts_with(wanted); ++it) {
    // Tested only when a further matching name exists, so a page that is exactly full with nothing
    // behind it reports `more` as false.
    if (result.entries.size() == size) {
      result.more = true;
      break;
    }
    result.entries.push_back(entry(it->first, it->second));
  }
  result.entry_count = result.entries.size();
  // Set on the last page too; `more` is what tells a caller whether to go on.
  if (!result.entries.empty()) result.next_marker = result.entries.back().name();
  return result;
}

// The request is logged and the containers are copied when this is called, so the stream works on
// a snapshot and needs no lock. A scripted failure comes out through the stream, as there is no
// error in the return type. Everything fits in one page, with no marker and `more` false.
api::ListingStream<api::Bucket> MemoryDataApi::list_all_containers(std::optional<std::string> prefix) const {
  std::optional<error::Error> failure;
  std::vector<api::Bucket> buckets;
  {
    std::lock_guard lock(mutex_);
    failure = receive("list_all_containers prefix=" + or_dash(prefix));
    for (const auto& [name, objects] : containers_)
      if (!prefix || name.starts_with(*prefix))
        buckets.push_back({model::bucket::S3Bucket{name, std::nullopt}});
  }
  return api::list_all<api::Bucket>(
      std::nullopt,
      [failure = std::move(failure), buckets = std::move(buckets)](
          std::optional<std::string>) mutable -> api::Result<api::ListResult<api::Bucket>> {
        if (failure) return std::unexpected(std::move(*failure));
        // Read before the move below, which empties the vector.
        const std::size_t count = buckets.size();
        return api::ListResult<api::Bucket>{std::move(buckets), std::nullopt, count, false};
      });
}

api::Result<void> MemoryDataApi::create_container(std::string_view container) const {
  std::lock_guard lock(mutex_);
  if (auto failure = receive(fmt::format("create_container {}", container)))
    return std::unexpected(std::move(*failure));
  // An existing container keeps its objects and the call still succeeds.
  containers_.try_emplace(std::string(container));
  return {};
}

// Works in two locked steps with the body read in between. The first logs the request and checks
// the container, so a scripted failure or a missing container leaves the body unread. The second
// stores the result. The request line ends in the kind, for example "upload box/big Segment 3" or
// "upload box/big FinalizeMultipart 2".
api::Result<api::UploadResponse> MemoryDataApi::upload(std::string_view container, std::string_view object,
                                                       const api::UploadRequest& request) const {
  const std::string kind = std::visit(
      [](const auto& r) -> std::string {
        using R = std::remove_cvref_t<decltype(r)>;
        if constexpr (std::is_same_v<R, api::UploadRequest::Regular>) return "Regular";
        if constexpr (std::is_same_v<R, api::UploadRequest::Segment>)
          return fmt::format("Segment {}", r.index);
        if constexpr (std::is_same_v<R, api::UploadRequest::StartMultipart>) return "StartMultipart";
        if constexpr (std::is_same_v<R, api::UploadRequest::FinalizeMultipart>)
          return fmt::format("FinalizeMultipart {}", r.segments.size());
      },
      request.kind);
  {
    std::lock_guard lock(mutex_);
    if (auto failure = receive(fmt::format("upload {} {}", path(container, object), kind)))
      return std::unexpected(std::move(*failure));
    if (!containers_.contains(container)) return std::unexpected(Error::ContainerNotFound{});
  }
  // The body is read outside the lock, as a store reads it off the network.
  std::optional<std::string> body;
  // Points into `request` and stays null for the start and finalise kinds, which carry no body.
  // `body` is thus filled exactly for the two branches below that dereference it.
  const api::GetNewRequestBody* source = nullptr;
  if (const auto* regular = std::get_if<api::UploadRequest::Regular>(&request.kind)) source = &regular->body;
  if (const auto* segment = std::get_if<api::UploadRequest::Segment>(&request.kind)) source = &segment->body;
  if (source) {
    auto read = read_body(*source);
    if (!read) return std::unexpected(std::move(read.error()));
    body = std::move(*read);
  }

  std::lock_guard lock(mutex_);
  // Looked up again because the container may have been deleted while the lock was released.
  auto c = containers_.find(container);
  if (c == containers_.end()) return std::unexpected(Error::ContainerNotFound{});
  const std::string name = path(container, object);
  const std::string segment_container =
      std::string(container) + options_.large_object.segment_container_suffix;
  return std::visit(
      [&](const auto& r) -> api::Result<api::UploadResponse> {
        using R = std::remove_cvref_t<decltype(r)>;
        if constexpr (std::is_same_v<R, api::UploadRequest::Regular>) {
          const std::uint64_t size = body->size();
          auto tag = md5_tag(*body);
          c->second.insert_or_assign(std::string(object), Stored{std::move(*body), tag, r.permissions});
          return api::UploadResponse{std::string(container), std::string(object), std::move(tag), size};
        } else if constexpr (std::is_same_v<R, api::UploadRequest::StartMultipart>) {
          // Marks the upload as open; segments and the finalise step are refused with 404 without
          // this entry.
          multiparts_.insert_or_assign(name, 0);
          return api::UploadResponse{std::string(container), std::string(object), std::nullopt, 0};
        } else if constexpr (std::is_same_v<R, api::UploadRequest::Segment>) {
          if (!multiparts_.contains(name))
            return std::unexpected(refused("PUT", container, object, 404, "no segmented upload in progress"));
          // The index is padded to eight digits, so segment 3 of "big" is named "big/00000003" and
          // names sort in index order. Sending the same index again replaces the segment.
          const std::string segment_name = fmt::format("{}/{:08}", object, r.index);
          const std::uint64_t size = body->size();
          auto tag = md5_tag(*body);
          // Segments live outside `containers_`, so listings don't show them. The response names
          // the segment container and segment, and the finalise step finds the bytes by that pair.
          segments_.insert_or_assign(path(segment_container, segment_name), std::move(*body));
          return api::UploadResponse{segment_container, segment_name, std::move(tag), size};
        } else {
          if (!multiparts_.contains(name))
            return std::unexpected(
                refused("POST", container, object, 404, "no segmented upload in progress"));
          std::string bytes;
          std::vector<std::string> digests;
          // Joins the parts in the order the request gives them, not by index. Nothing is erased
          // until each part has been found, so a refused finalise leaves the upload open and its
          // segments in place for another try.
          for (const api::UploadResponse& part : r.segments) {
            const auto stored = segments_.find(path(part.container, part.object));
            if (stored == segments_.end())
              return std::unexpected(
                  refused("POST", container, object, 400, "unknown segment " + part.object));
            bytes += stored->second;
            digests.push_back(utils::digest::md5_hex(stored->second));
          }
          for (const api::UploadResponse& part : r.segments)
            segments_.erase(path(part.container, part.object));
          multiparts_.erase(name);
          // Built from the digests of the segments in order, not from the joined bytes, so it
          // differs in origin from the tag a Regular upload of the same content gets.
          auto tag = model::e_tag::ETag::from_multiple(digests, true);
          const std::uint64_t size = bytes.size();
          c->second.insert_or_assign(std::string(object), Stored{std::move(bytes), *tag, std::nullopt});
          return api::UploadResponse{std::string(container), std::string(object), *tag, size};
        }
      },
      request.kind);
}

api::Result<api::DownloadResponse> MemoryDataApi::download(std::string_view container,
                                                           std::string_view object) const {
  std::lock_guard lock(mutex_);
  if (auto failure = receive("download " + path(container, object)))
    return std::unexpected(std::move(*failure));
  auto stored = find(container, object);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::unexpected(Error::ObjectNotFound{});
  const Stored& o = **stored;
  std::optional<std::string> permissions;
  if (o.permissions) permissions = std::to_string(*o.permissions);
  return api::DownloadResponse::new_bytes(
      std::move(permissions),
      utils::paging::spawn_stream<std::string, Error>(
          [bytes = o.bytes, chunk = std::max<std::size_t>(1, options_.download_chunk)](
              utils::task::Sender<api::Result<std::string>>& sender) {
            for (std::size_t at = 0; at < bytes.size(); at += chunk)
              if (!sender.send(bytes.substr(at, chunk))) return;
          }));
}

api::Result<void> MemoryDataApi::delete_container(std::string_view container) const {
  std::lock_guard lock(mutex_);
  if (auto failure = receive(fmt::format("delete_container {}", container)))
    return std::unexpected(std::move(*failure));
  const auto c = containers_.find(container);
  if (c == containers_.end()) return std::unexpected(Error::ContainerNotFound{});
  // Only an empty container can go; its objects have to be deleted first.
  if (!c->second.empty()) return std::unexpected(Error::ContainerNotEmpty{});
  containers_.erase(c);
  return {};
}

// A missing object is the result false, while a missing container is an error. `delete_segments`
// only shows in the request line: a finalised object holds its joined bytes and its segments are
// already gone.
api::Result<bool> MemoryDataApi::delete_object(std::string_view container, std::string_view object,
                                               bool delete_segments) const {
  std::lock_guard lock(mutex_);
  if (auto failure =
          receive("delete_object " + path(container, object) + (delete_segments ? " segments" : "")))
    return std::unexpected(std::move(*failure));
  // Comes after `receive`, so a call to an operation switched off by the options is still logged.
  if (!options_.copies_and_deletes) return std::unexpected(Error::NotImplemented{"delete_object"});
  const auto c = containers_.find(container);
  if (c == containers_.end()) return std::unexpected(Error::ContainerNotFound{});
  const auto o = c->second.find(object);
  if (o == c->second.end()) return false;
  c->second.erase(o);
  return true;
}

api::Result<void> MemoryDataApi::copy_object(std::string_view source_container,
                                             std::string_view source_object,
                                             std::string_view destination_container,
                                             std::string_view destination_object) const {
  std::lock_guard lock(mutex_);
  if (auto failure = receive(fmt::format("copy_object {} -> {}", path(source_container, source_object),
                                         path(destination_container, destination_object))))
    return std::unexpected(std::move(*failure));
  if (!options_.copies_and_deletes) return std::unexpected(Error::NotImplemented{"copy_object"});
  const auto source = containers_.find(source_container);
  const auto destination = containers_.find(destination_container);
  if (source == containers_.end() || destination == containers_.end())
    return std::unexpected(Error::ContainerNotFound{});
  const auto o = source->second.find(source_object);
  if (o == source->second.end()) return std::unexpected(Error::ObjectNotFound{});
  // A full copy, with tag and permissions, is taken before the write, so copying an object onto
  // itself leaves it intact.
  Stored copy = o->second;
  destination->second.insert_or_assign(std::string(destination_object), std::move(copy));
  return {};
}

// Must agree with the option checks in `delete_object` and `copy_object`, since callers use it to
// decide whether to try them.
bool MemoryDataApi::implements_method(std::string_view operation) const {
  if (operation == api::kDeleteObject || operation == api::kCopyObject) return options_.copies_and_deletes;
  return true;
}

}  // namespace zembu_common::data::testing
