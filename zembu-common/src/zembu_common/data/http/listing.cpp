// Listings and object details of the Swift back end. A listing entry says little about large
// objects: a dynamic manifest lists as a zero-byte object, so such entries are asked about again
// and completed with their segments; a static one is known by its slo_etag alone.
#include <fmt/format.h>

#include <charconv>
#include <numeric>
#include <zembu_common/data/http/http_data_api.hpp>
#include <zembu_common/data/http/records.hpp>
#include <zembu_common/utils/url/percent.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu_common::data::http {

namespace {

using error::Error;
using model::data::SwiftObjectType;
namespace client = utils::http_client;

// SwiftRequest keeps only a span over these statuses, so the array has static storage. Listing 404
// here makes it come back as an answer, which each caller turns into its own result: a missing
// container, a missing object or an empty optional.
constexpr std::uint16_t kNotFound[] = {404};
/// The query of a listing page: all pairs always sent, absent ones empty.
std::vector<std::pair<std::string, std::string>> page_query(const std::optional<std::string>& prefix,
                                                            const std::optional<std::string>& marker,
                                                            std::uint64_t limit = kPageLimit) {
  return {{"format", "json"},
          {"limit", std::to_string(limit)},
          {"prefix", prefix.value_or("")},
          {"marker", marker.value_or("")}};
}

/// The entries of a listing body, as a page: its last name is the next marker, and a full page
/// means the store may have more.
template <class Entry>
Result<ListResult<Entry>> page_of(Result<std::vector<Entry>> entries) {
  if (!entries) return std::unexpected(std::move(entries.error()));
  ListResult<Entry> page{.entries = std::move(*entries)};
  page.entry_count = page.entries.size();
  // An empty page leaves next_marker unset, as there is no last name to go on from.
  if (!page.entries.empty()) page.next_marker = page.entries.back().name;
  // Fullness is the only sign of more to come: 999 entries end the listing, while exactly 1000 set
  // more even if they were the last. The page after those is then empty, with more false.
  page.more = page.entry_count >= kPageLimit;
  return page;
}

/// A Content-Length value: decimal digits with at most one leading "+", no overflow.
std::optional<std::uint64_t> parse_length(std::string_view text) {
  // from_chars accepts no plus sign, so one is taken off first: "+42" gives 42, while "++42" still
  // fails on the second sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing end with the end of the text refuses trailing characters, which from_chars would
  // merely stop at: "12a" parses 12 but is rejected. A value above 64 bits is reported through
  // error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Result<ListResult<Object>> HttpDataApi::raw_list_objects_from_marker(std::string_view container,
                                                                     const std::optional<std::string>& prefix,
                                                                     const std::optional<std::string>& marker,
                                                                     std::uint64_t limit) const {
  auto url = url_of(container);
  if (!url) return std::unexpected(std::move(url.error()));
  auto answer = request({.method = "GET",
                         .url = std::move(*url),
                         .query = page_query(prefix, marker, limit),
                         .accepted = kNotFound});
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Checked before the body is parsed, since the body of a 404 is not a listing.
  if (answer->status == 404) return std::unexpected(Error::ContainerNotFound{});
  return page_of(records::read_objects(answer->body));
}

Result<ListResult<DetailedObject>> HttpDataApi::raw_list_detailed_objects_from_marker(
    std::string_view container, const std::optional<std::string>& prefix,
    const std::optional<std::string>& marker) const {
  // Each dynamic or zero-byte entry costs at least one further request in to_detailed_object, so a
  // page with many of them is far slower than the raw listing. Callers that need only names or
  // listed sizes should stay with the raw one.
  auto page = raw_list_objects_from_marker(container, prefix, marker);
  if (!page) return std::unexpected(std::move(page.error()));
  return std::move(*page).try_map(
      [&](Object&& object) { return to_detailed_object(container, std::move(object)); });
}

Result<ListResult<api::DynamicObject>> HttpDataApi::list_objects_from_marker(
    std::string_view container, std::optional<std::string> prefix, std::optional<std::string> marker) const {
  auto page = raw_list_detailed_objects_from_marker(container, prefix, marker);
  if (!page) return std::unexpected(std::move(page.error()));
  return std::move(*page).map([](DetailedObject&& object) { return api::DynamicObject{std::move(object)}; });
}

Result<std::optional<api::DynamicObject>> HttpDataApi::first_object_from_marker(
    std::string_view container, std::optional<std::string> prefix, std::optional<std::string> marker) const {
  // Asks for a single entry and completes only that one, rather than paying for the details of a
  // whole page to use its first object.
  auto page = raw_list_objects_from_marker(container, prefix, marker, 1);
  if (!page) return std::unexpected(std::move(page.error()));
  if (page->entries.empty()) return std::nullopt;
  auto detailed = to_detailed_object(container, std::move(page->entries.front()));
  if (!detailed) return std::unexpected(std::move(detailed.error()));
  return api::DynamicObject{std::move(*detailed)};
}

Result<ListResult<Container>> HttpDataApi::list_containers_from_marker(
    const std::optional<std::string>& prefix, const std::optional<std::string>& marker) const {
  // No status is accepted here beyond 2xx: the request goes to the account's own URL, so a 404
  // names no missing container and stays an error of the request layer.
  auto answer = request({.method = "GET", .url = credentials_.url, .query = page_query(prefix, marker)});
  if (!answer) return std::unexpected(std::move(answer.error()));
  return page_of(records::read_containers(answer->body));
}

api::ListingStream<Object> HttpDataApi::raw_list_all_objects(std::string container,
                                                             std::optional<std::string> prefix) const {
  // The lambda owns copies of the back end, container and prefix, because pages are fetched after
  // this call has returned. Each call fetches the one page that follows the marker it is given.
  return api::list_all<Object>(log_context(),
                               [store = *this, container = std::move(container),
                                prefix = std::move(prefix)](std::optional<std::string> marker) {
                                 return store.raw_list_objects_from_marker(container, prefix, marker);
                               });
}

api::ListingStream<api::Bucket> HttpDataApi::list_all_containers(std::optional<std::string> prefix) const {
  return api::list_all<api::Bucket>(
      log_context(),
      [store = *this,
       prefix = std::move(prefix)](std::optional<std::string> marker) -> Result<ListResult<api::Bucket>> {
        auto page = store.list_containers_from_marker(prefix, marker);
        if (!page) return std::unexpected(std::move(page.error()));
        return std::move(*page).map([](Container&& c) { return api::Bucket{std::move(c)}; });
      });
}

Result<std::vector<DetailedObject>> HttpDataApi::list_object_segments(std::string_view manifest) const {
  // Split before decoding, so that an encoded slash is not taken for the separator: "seg/a%2Fb"
  // names the container "seg" and the prefix "a/b". Later slashes belong to the prefix.
  const std::size_t slash = manifest.find('/');
  if (slash == std::string_view::npos)
    return std::unexpected(Error::HeaderError{"X-Object-Manifest", fmt::format("no \"/\" in {}", manifest)});
  // Writers percent-encode the value, which the store decodes when it follows it.
  const std::string container = utils::url::percent_decode(manifest.substr(0, slash));
  std::string prefix = utils::url::percent_decode(manifest.substr(slash + 1));
  auto listing = raw_list_all_objects(container, std::move(prefix));
  std::vector<DetailedObject> segments;
  // Ends when the stream has no more items. An item may itself be an error, and then the segments
  // gathered so far are dropped, so a partial list is never taken for the whole object.
  while (auto item = listing.recv()) {
    if (!*item) return std::unexpected(std::move(item->error()));
    Object& object = **item;
    SwiftObjectType kind;
    // Read before the object is moved from below. The kind comes from the listing entry alone,
    // without to_detailed_object: that saves a request per segment, and a manifest whose prefix
    // matches its own name cannot send the two methods into endless recursion.
    if (object.slo_etag) kind.value = SwiftObjectType::Slo{*object.slo_etag};
    segments.push_back({std::move(object), {container, std::move(kind)}});
  }
  return segments;
}

Result<std::optional<Object>> HttpDataApi::raw_get_object(std::string_view container,
                                                          std::string_view name) const {
  auto url = url_of(container, name);
  if (!url) return std::unexpected(std::move(url.error()));
  auto answer = request({.method = "HEAD", .url = std::move(*url), .accepted = kNotFound});
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status == 404) return std::nullopt;
  // ETag, Content-Length, Content-Type and Last-Modified are required, and the lack of one fails
  // the call. The two large-object headers are optional: without them the object simply carries no
  // slo_etag or manifest.
  auto etag = get_etag_value(*answer);
  if (!etag) return std::unexpected(std::move(etag.error()));
  const auto slo = get_header_value(*answer, "X-Static-Large-Object");
  // A header that is missing or unreadable counts as false, and the case of the value does not
  // matter: "True" and "true" both mark a static large object.
  const bool is_slo = slo && utils::util::lower_case(*slo) == "true";
  auto length_text = get_header_value(*answer, "Content-Length");
  if (!length_text) return std::unexpected(std::move(length_text.error()));
  const auto length = parse_length(*length_text);
  if (!length) return std::unexpected(Error::HeaderError{"Content-Length", "Parse error"});
  auto content_type = get_header_value(*answer, "Content-Type");
  if (!content_type) return std::unexpected(std::move(content_type.error()));
  auto last_modified = get_header_value(*answer, "Last-Modified");
  if (!last_modified) return std::unexpected(std::move(last_modified.error()));
  auto manifest = get_header_value(*answer, "X-Object-Manifest");
  Object object{.name = std::string(name),
                .hash = *etag,
                .bytes = *length,
                .content_type = std::move(*content_type),
                .last_modified = std::move(*last_modified)};
  if (manifest) object.manifest = std::move(*manifest);
  // For a static large object the one ETag fills both hash and slo_etag, which is why it is copied
  // above and not moved. to_detailed_object later tells the kind by slo_etag being set.
  if (is_slo) object.slo_etag = model::data::ETag::from(*etag);
  return object;
}

Result<DetailedObject> HttpDataApi::to_detailed_object(std::string_view container, Object object) const {
  std::optional<std::vector<DetailedObject>> segments;
  // Zero bytes alone do not prove a dynamic manifest, so the object's own headers decide. A truly
  // empty object has no manifest there and ends up plain with its size unchanged; other entries
  // skip the extra requests.
  if (object.manifest || object.bytes == 0) {
    auto fresh = raw_get_object(container, object.name);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    std::optional<std::string> manifest;
    if (*fresh) manifest = (*fresh)->manifest;
    if (!*fresh) {
      // A dynamic manifest whose segments cannot be reached answers 404 for itself; its own
      // headers still name them, and the listing must not pass it off as an empty object.
      auto url = url_of(container, object.name);
      if (!url) return std::unexpected(std::move(url.error()));
      auto own = request({.method = "HEAD",
                          .url = std::move(*url),
                          .query = {{"multipart-manifest", "get"}},
                          .accepted = kNotFound});
      if (!own) return std::unexpected(std::move(own.error()));
      // The status matters as well as the header, because 404 is accepted here. If the object is
      // gone altogether, manifest stays empty and the entry is kept as it was listed.
      if (auto value = get_header_value(*own, "X-Object-Manifest"); value && own->status == 200)
        manifest = *value;
    }
    if (manifest) {
      auto listed = list_object_segments(*manifest);
      if (!listed) return std::unexpected(std::move(listed.error()));
      // Replaces the manifest's own size with that of the content: segments of 5 and 7 bytes make
      // an object of 12. The sum starts from a 64-bit zero, as a plain 0 would make accumulate add
      // up in int.
      object.bytes =
          std::accumulate(listed->begin(), listed->end(), std::uint64_t{0},
                          [](std::uint64_t sum, const DetailedObject& s) { return sum + s.object.bytes; });
      segments = std::move(*listed);
    }
  }
  SwiftObjectType kind;
  // slo_etag is tested first, so an object that has one is static even if segments were gathered.
  // An object with neither keeps the default kind, which segments_of treats as plain.
  if (object.slo_etag)
    kind.value = SwiftObjectType::Slo{*object.slo_etag};
  else if (segments)
    kind.value = SwiftObjectType::Dlo{std::move(*segments)};
  return DetailedObject{std::move(object), {std::string(container), std::move(kind)}};
}

Result<std::optional<DetailedObject>> HttpDataApi::raw_get_detailed_object(std::string_view container,
                                                                           std::string_view name) const {
  // An empty object or a dynamic manifest is asked about twice, once here and again in
  // to_detailed_object, which does not know that its object came from a HEAD answer.
  auto object = raw_get_object(container, name);
  if (!object) return std::unexpected(std::move(object.error()));
  if (!*object) return std::nullopt;
  auto detailed = to_detailed_object(container, std::move(**object));
  if (!detailed) return std::unexpected(std::move(detailed.error()));
  return std::move(*detailed);
}

Result<std::optional<api::DynamicObject>> HttpDataApi::get_object(std::string_view container,
                                                                  std::string_view name) const {
  auto object = raw_get_detailed_object(container, name);
  if (!object) return std::unexpected(std::move(object.error()));
  if (!*object) return std::nullopt;
  return api::DynamicObject{std::move(**object)};
}

Result<std::vector<ManifestSegment>> HttpDataApi::segments_of(const DetailedObject& object) const {
  std::vector<ManifestSegment> segments;
  // A dynamic object already carries its segments from to_detailed_object, so no request is made
  // and the result is as old as that listing. Their order is kept, since it is the order of the
  // content.
  if (const auto* dlo = std::get_if<SwiftObjectType::Dlo>(&object.detail.object_type.value)) {
    for (const DetailedObject& s : dlo->segments)
      segments.push_back(
          ManifestSegment::new_(s.detail.container, s.object.name, s.object.hash, s.object.bytes));
    return segments;
  }
  if (!std::holds_alternative<SwiftObjectType::Slo>(object.detail.object_type.value)) return segments;
  // The manifest as it was written: paths "/<container>/<object>", tags and sizes.
  auto url = url_of(object.detail.container, object.object.name);
  if (!url) return std::unexpected(std::move(url.error()));
  // Only a static object gets here. Without the multipart-manifest query the store would answer
  // with the joined content of the segments instead of the list of them.
  auto answer = request({.method = "GET",
                         .url = std::move(*url),
                         .query = {{"multipart-manifest", "get"}, {"format", "raw"}},
                         .accepted = kNotFound});
  if (!answer) return std::unexpected(std::move(answer.error()));
  // The object may have been deleted since its details were read; that is reported as an error,
  // because an empty list would say it is a plain object.
  if (answer->status == 404) return std::unexpected(Error::ObjectNotFound{});
  auto listed = records::read_manifest(answer->body);
  if (!listed) return std::unexpected(std::move(listed.error()));
  // Takes off the one leading slash, so "/segs/big/0001" becomes "segs/big/0001"; a path without
  // it is left alone.
  for (ManifestSegment& segment : *listed)
    if (segment.path.starts_with('/')) segment.path.erase(0, 1);
  return std::move(*listed);
}

}  // namespace zembu_common::data::http
