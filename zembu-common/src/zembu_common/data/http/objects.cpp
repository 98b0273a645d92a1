// Containers, download, deletion and copy of the Swift back end.
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <zembu_common/data/http/http_data_api.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu_common::data::http {

namespace {

using error::Error;
using model::data::SwiftObjectType;

constexpr std::uint16_t kNotFound[] = {404};
constexpr std::uint16_t kNotFoundOrConflict[] = {404, 409};
/// How many leftover names an error lists before it only counts the rest.
constexpr std::size_t kNamedLeftovers = 20;

/// The failure of a deletion that left `leftovers` (container/object paths) in the store.
Error left_behind(std::string_view what, const std::vector<std::string>& leftovers, const Error& first) {
  std::string names;
  for (std::size_t i = 0; i < leftovers.size() && i < kNamedLeftovers; ++i)
    names += (i ? ", " : "") + leftovers[i];
  // With 25 leftovers the first 20 are named and " and 5 more" follows; with exactly 20 nothing is
  // added. The count in the message is the full number either way.
  if (leftovers.size() > kNamedLeftovers)
    names += fmt::format(" and {} more", leftovers.size() - kNamedLeftovers);
  return Error::InternalServerError{fmt::format("{}, but {} of its segments are left: {} ({})", what,
                                                leftovers.size(), names, first.text())};
}

}  // namespace

// Anything but a 2xx is an error here. Swift answers 201 for a new container and 202 for one that
// exists, so callers such as `copy_object` need not look first.
Result<void> HttpDataApi::create_container(std::string_view container) const {
  auto url = url_of(container);
  if (!url) return std::unexpected(std::move(url.error()));
  auto answer = request({.method = "PUT", .url = std::move(*url)});
  if (!answer) return std::unexpected(std::move(answer.error()));
  return {};
}

// 404 and 409 are let through `request` so that they end as ContainerNotFound and
// ContainerNotEmpty instead of a plain RequestError. Nothing here empties the container first.
Result<void> HttpDataApi::delete_container(std::string_view container) const {
  auto url = url_of(container);
  if (!url) return std::unexpected(std::move(url.error()));
  auto answer = request({.method = "DELETE", .url = std::move(*url), .accepted = kNotFoundOrConflict});
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status == 404) return std::unexpected(Error::ContainerNotFound{});
  if (answer->status == 409) return std::unexpected(Error::ContainerNotEmpty{});
  return {};
}

Result<api::DownloadResponse> HttpDataApi::download(std::string_view container,
                                                    std::string_view object) const {
  auto url = url_of(container, object);
  if (!url) return std::unexpected(std::move(url.error()));
  // The streamed form returns once the download is opened, so the body is still to be read when it
  // moves into the response. The status must therefore be judged before that.
  auto answer = request_streamed({.method = "GET", .url = std::move(*url), .accepted = kNotFound});
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->head.status == 404) return std::unexpected(Error::ObjectNotFound{});
  download_response::Served served;
  if (const auto tag = answer->head.header("ETag")) served.e_tag = std::string(*tag);
  return api::DownloadResponse::new_bytes(
      api::DownloadResponse::permissions_from(answer->head.header(download_response::kPermissionsHeader)),
      std::move(answer->body), std::move(served));
}

// Sends one DELETE. With `manifest_and_segments` the store deletes the segments too, and a 2xx
// alone then proves little, so the report in the body is judged as well. ObjectNotFound stays
// apart from other errors because `delete_object` and `put_manifest` tolerate it.
Result<void> HttpDataApi::raw_delete_object(std::string_view container, std::string_view object,
                                            bool manifest_and_segments) const {
  auto url = url_of(container, object);
  if (!url) return std::unexpected(std::move(url.error()));
  SwiftRequest deletion{.method = "DELETE", .url = std::move(*url), .accepted = kNotFound};
  if (manifest_and_segments) {
    deletion.query = {{"multipart-manifest", "delete"}};
    // The store reports the segments it could not delete in the body of a success, which it answers
    // at once and keeps alive with blanks while it deletes them.
    deletion.headers = {{.name = "Accept", .value = "application/json"}};
    deletion.kept_alive = true;
  }
  auto answer = request(deletion);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status == 404) return std::unexpected(Error::ObjectNotFound{});
  if (!manifest_and_segments) return {};
  // Exceptions are off for this parse: a body that is not JSON gives a discarded value. Without a
  // JSON object the HTTP status, already a success here, decides alone.
  const auto report = nlohmann::json::parse(answer->body, nullptr, false);
  if (report.is_discarded() || !report.is_object()) return {};
  // The report is the store's word: a member of another kind than the text it should be is read
  // as absent, not taken on trust.
  const auto text_of = [&](const char* key) {
    const auto member = report.find(key);
    return member != report.end() && member->is_string() ? member->get<std::string>() : std::string();
  };
  const std::string status = text_of("Response Status");
  // `contains` comes first because operator[] on a const object must not be given a missing key.
  // The conditional yields a temporary, which the reference keeps alive until the method returns.
  const auto& errors = report.contains("Errors") ? report["Errors"] : nlohmann::json::array();
  // Both halves must hold: "200 OK" with an empty list is a success, but "200 OK" with one entry
  // or "400 Bad Request" with none is a failure. A missing status counts as a good one.
  if ((status.empty() || status.starts_with('2')) && (!errors.is_array() || errors.empty())) return {};
  // An entry such as ["segs/a", "409 Conflict"] adds "segs/a". Entries of another shape are
  // skipped, so this list can be shorter than the report's.
  std::vector<std::string> leftovers;
  if (errors.is_array())
    for (const auto& entry : errors)
      if (entry.is_array() && !entry.empty() && entry[0].is_string())
        leftovers.push_back(entry[0].get<std::string>());
  return std::unexpected(left_behind(
      fmt::format("{}/{} was not deleted whole", container, object), leftovers,
      Error::InternalServerError{utils::util::shown_body(status + " " + text_of("Response Body"))}));
}

// Returns true when this call deleted the object and false when it was not there. For
// `delete_segments`, the store removes a static large object's segments itself, while a dynamic
// one's are deleted here one by one.
Result<bool> HttpDataApi::delete_object(std::string_view container, std::string_view object,
                                        bool delete_segments) const {
  auto found = raw_get_detailed_object(container, object);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return false;
  // `kind`, and later `dlo`, point into `found`, which must stay alive and unmoved until the
  // segment loop is done.
  const auto& kind = (*found)->detail.object_type.value;
  const bool slo = std::holds_alternative<SwiftObjectType::Slo>(kind);
  if (auto deleted = raw_delete_object(container, object, delete_segments && slo); !deleted) {
    // Gone between the two requests (another client deleted it): nothing was deleted here.
    if (deleted.error().is<Error::ObjectNotFound>()) return false;
    return std::unexpected(std::move(deleted.error()));
  }
  const auto* dlo = std::get_if<SwiftObjectType::Dlo>(&kind);
  if (!delete_segments || !dlo) return true;
  // The manifest went first, so the name never reads as a shorter object; every segment is then
  // tried, and those that stay are named.
  std::vector<std::string> leftovers;
  // Set together with the first name in `leftovers`, so it also tells whether anything stayed. If
  // the second and third of three segments fail, both are named with the second's error; a segment
  // not found counts as gone.
  std::optional<Error> first;
  for (const DetailedObject& segment : dlo->segments) {
    auto gone = raw_delete_object(segment.detail.container, segment.object.name, false);
    if (gone || gone.error().is<Error::ObjectNotFound>()) continue;
    leftovers.push_back(segment.detail.container + "/" + segment.object.name);
    if (!first) first = std::move(gone.error());
  }
  if (first)
    return std::unexpected(
        left_behind(fmt::format("{}/{} was deleted", container, object), leftovers, *first));
  return true;
}

Result<void> HttpDataApi::copy_object(std::string_view source_container, std::string_view source_object,
                                      std::string_view destination_container,
                                      std::string_view destination_object) const {
  // Built here to refuse bad destination names before any request is sent; `copy_one` and
  // `put_manifest` build the URLs they use.
  auto destination = url_of(destination_container, destination_object);
  if (!destination) return std::unexpected(std::move(destination.error()));
  auto source = raw_get_detailed_object(source_container, source_object);
  if (!source) return std::unexpected(std::move(source.error()));
  if (!*source) return std::unexpected(Error::ObjectNotFound{});
  // The store does the copying: an empty PUT names its source in X-Copy-From, so no object bytes
  // pass through this process.
  const auto copy_one = [&](std::string_view from_container, std::string_view from,
                            std::string_view to_container,
                            std::string_view to) -> Result<utils::http_client::Response> {
    auto url = url_of(to_container, to);
    if (!url) return std::unexpected(std::move(url.error()));
    auto answer = request({.method = "PUT",
                           .url = std::move(*url),
                           .headers = {{.name = "X-Copy-From",
                                        .value = encode_path(fmt::format("{}/{}", from_container, from))},
                                       {.name = "Content-Length", .value = "0"}},
                           .accepted = kNotFound});
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->status == 404) return std::unexpected(Error::ObjectNotFound{});
    return answer;
  };
  if (std::holds_alternative<SwiftObjectType::Classic>((*source)->detail.object_type.value)) {
    auto copied = copy_one(source_container, source_object, destination_container, destination_object);
    if (!copied) return std::unexpected(std::move(copied.error()));
    return {};
  }
  // A large object: its segments are copied by the store under names of the destination's own,
  // and a manifest of those copies becomes the destination.
  auto segments = segments_of(**source);
  if (!segments) return std::unexpected(std::move(segments.error()));
  const std::string segment_container = large_object_config_.segment_container(destination_container);
  // The container has to exist before the first copy is put into it.
  if (auto created = create_container(segment_container); !created) return created;
  std::vector<ManifestSegment> copies;
  for (std::size_t index = 0; index < segments->size(); ++index) {
    const ManifestSegment& segment = (*segments)[index];
    // Splits at the first slash, since a container name cannot hold one: "segs/a/b" gives
    // container "segs" and object "a/b". Without a slash the whole path is the container and the
    // object is empty.
    const std::size_t slash = segment.path.find('/');
    const std::string name = api::LargeObjectConfig::segment_name(destination_object, index);
    auto copied = copy_one(std::string_view(segment.path).substr(0, slash),
                           slash == std::string::npos ? "" : std::string_view(segment.path).substr(slash + 1),
                           segment_container, name);
    if (!copied) return std::unexpected(std::move(copied.error()));
    // A copy has the bytes of its source, so the source's tag and size are carried over instead of
    // being asked for again.
    copies.push_back(ManifestSegment::new_(segment_container, name, segment.etag, segment.size_bytes));
  }
  // Reached once all the copies are made. It also deletes segments of a replaced object that
  // `copies` does not name.
  return put_manifest(destination_container, destination_object, copies);
}

}  // namespace zembu_common::data::http
