// Uploads of the Swift back end: an object in one request, or segments joined by a static manifest
// that replaces whatever the name held only once every segment is stored.
#include <fmt/format.h>

#include <charconv>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_set>
#include <zembu_common/data/http/body.hpp>
#include <zembu_common/data/http/http_data_api.hpp>
#include <zembu_common/data/http/records.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/digest.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu_common::data::http {

namespace {

using error::Error;
using model::e_tag::ETag;

constexpr log::Logger logger("zembu_common::data::http");
constexpr std::uint16_t kNotFound[] = {404};

/// Why the store did not write a manifest put at `address` with a heartbeat, whose answer is
/// `answer`, or nothing when it wrote it. Kept alive, the answer's status says only that the store
/// took the request (202): blanks follow, then a report of how the manifest's own put ended, with
/// the segments it refused. An answer without a report (one not kept alive) is its status.
std::optional<Error> heartbeat_refusal(const utils::http_client::Response& answer, std::string_view address) {
  const auto report = nlohmann::json::parse(answer.body, nullptr, false);
  const auto status = report.is_object() ? report.find("Response Status") : report.end();
  if (status == report.end() || !status->is_string()) {
    if (answer.status != 202) return std::nullopt;
    return Error::RequestError{"PUT", std::string(address), 202, utils::util::shown_body(answer.body)};
  }
  const std::string text = status->get<std::string>();
  std::uint16_t code = 0;
  std::from_chars(text.data(), text.data() + text.size(), code);
  if (code / 100 == 2) return std::nullopt;
  if (code == 404) return Error::ContainerNotFound{};
  std::string detail = text;
  if (const auto body = report.find("Response Body"); body != report.end() && body->is_string())
    detail += " " + body->get<std::string>();
  if (const auto errors = report.find("Errors");
      errors != report.end() && errors->is_array() && !errors->empty())
    detail += " " + errors->dump();
  return Error::RequestError{"PUT", std::string(address), code == 0 ? std::uint16_t{502} : code,
                             utils::util::shown_body(detail)};
}

/// A body whose latest reader digests what it hands out, so that the tag the store answers can be
/// checked against the bytes that were really sent. One upload call uses it, one attempt at a time.
class DigestedBody final : public api::GetNewRequestBody {
 public:
  explicit DigestedBody(const api::GetNewRequestBody& body) : body_(body) {}

  api::Result<std::unique_ptr<api::BodyReader>> get_new_request_body() const override {
    auto inner = body_.get_new_request_body();
    if (!inner) return std::unexpected(std::move(inner.error()));
    const std::lock_guard lock(mutex_);
    digest_ = std::make_shared<utils::digest::Md5>();
    return std::make_unique<Reader>(std::move(*inner), digest_);
  }
  std::uint64_t get_content_length() const override { return body_.get_content_length(); }
  /// The MD5 of what the latest reader handed out.
  std::string md5_hex() const {
    const std::lock_guard lock(mutex_);
    return digest_ ? digest_->finish_hex() : utils::digest::md5_hex("");
  }

 private:
  class Reader final : public api::BodyReader {
   public:
    Reader(std::unique_ptr<api::BodyReader> inner, std::shared_ptr<utils::digest::Md5> digest)
        : inner_(std::move(inner)), digest_(std::move(digest)) {}
    api::Result<std::size_t> read(std::span<char> buffer) override {
      auto n = inner_->read(buffer);
      if (n) digest_->update(std::string_view(buffer.data(), *n));
      return n;
    }

   private:
    std::unique_ptr<api::BodyReader> inner_;
    std::shared_ptr<utils::digest::Md5> digest_;
  };

  const api::GetNewRequestBody& body_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<utils::digest::Md5> digest_;
};

}  // namespace

Result<api::UploadResponse> HttpDataApi::raw_upload(std::string_view container, std::string_view object,
                                                    const api::GetNewRequestBody& body) const {
  auto url = url_of(container, object);
  if (!url) return std::unexpected(std::move(url.error()));
  const DigestedBody digested(body);
  auto answer = request({.method = "PUT", .url = std::move(*url), .body = &digested, .accepted = kNotFound});
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status == 404) return std::unexpected(Error::ContainerNotFound{});
  std::optional<ETag> tag;
  if (auto text = get_etag_value(*answer)) {
    tag = ETag::from(*text);
    // The store stored what it received: a tag other than the digest of what was read means the
    // bytes changed on the way, and the object must not pass for the file.
    if (const std::string sent = digested.md5_hex(); tag->text() != sent)
      return std::unexpected(Error::HeaderError{
          "ETag", fmt::format("the store answered {} for {}/{}, but the bytes sent have the MD5 {}",
                              tag->text(), container, object, sent)});
  }
  return api::UploadResponse{std::string(container), std::string(object), std::move(tag),
                             body.get_content_length()};
}

Result<void> HttpDataApi::put_manifest(std::string_view container, std::string_view object,
                                       std::span<const ManifestSegment> segments) const {
  // What the name holds now goes once the new object stands: its segments are read first.
  auto old = raw_get_detailed_object(container, object);
  if (!old) return std::unexpected(std::move(old.error()));
  std::vector<ManifestSegment> old_segments;
  if (*old) {
    auto listed = segments_of(**old);
    if (!listed) return std::unexpected(std::move(listed.error()));
    old_segments = std::move(*listed);
  }

  if (segments.empty()) {
    // The store refuses a manifest without segments; an object of no bytes is what it stands for.
    const TextBody empty("");
    if (auto stored = raw_upload(container, object, empty); !stored)
      return std::unexpected(std::move(stored.error()));
  } else {
    auto manifest = records::write_manifest(std::vector<ManifestSegment>(segments.begin(), segments.end()));
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    auto url = url_of(container, object);
    if (!url) return std::unexpected(std::move(url.error()));
    const TextBody body(std::move(*manifest));
    const std::string address(url->text());
    // The store checks every segment before it writes the manifest, minutes for thousands of them:
    // asked for a heartbeat, it answers at once, keeps its answer alive with blanks while it checks,
    // and then gives the manifest's own status in the body.
    auto answer = request({.method = "PUT",
                           .url = std::move(*url),
                           .query = {{"multipart-manifest", "put"}, {"heartbeat", "on"}},
                           .headers = {{.name = "Accept", .value = "application/json"}},
                           .body = &body,
                           .accepted = kNotFound,
                           .kept_alive = true});
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->status == 404) return std::unexpected(Error::ContainerNotFound{});
    if (auto refused = heartbeat_refusal(*answer, address)) return std::unexpected(std::move(*refused));
  }

  std::unordered_set<std::string> kept;
  for (const ManifestSegment& segment : segments) kept.insert(segment.path);
  for (const ManifestSegment& segment : old_segments) {
    if (kept.contains(segment.path)) continue;
    const std::size_t slash = segment.path.find('/');
    if (slash == std::string::npos) continue;
    auto gone = raw_delete_object(segment.path.substr(0, slash), segment.path.substr(slash + 1), false);
    // The new object stands whole; a segment left over only takes room.
    if (!gone && !gone.error().is<Error::ObjectNotFound>())
      logger.warn(fmt::format("a segment of the replaced object is left: {}", segment.path),
                  {{"error", gone.error().text()}});
  }
  return {};
}

Result<api::UploadResponse> HttpDataApi::upload(std::string_view container, std::string_view object,
                                                const api::UploadRequest& request) const {
  if (auto checked = check_names({container, object}); !checked)
    return std::unexpected(std::move(checked.error()));
  using Request = api::UploadRequest;
  return std::visit(
      [&](const auto& step) -> Result<api::UploadResponse> {
        using Step = std::decay_t<decltype(step)>;
        const api::UploadResponse whole{std::string(container), std::string(object), std::nullopt, 0};
        if constexpr (std::is_same_v<Step, Request::Regular>) {
          return raw_upload(container, object, step.body);
        } else if constexpr (std::is_same_v<Step, Request::Segment>) {
          return raw_upload(large_object_config_.segment_container(container),
                            api::LargeObjectConfig::segment_name(object, step.index), step.body);
        } else if constexpr (std::is_same_v<Step, Request::StartMultipart>) {
          // Nothing of the old object is touched before the new one is whole.
          if (auto created = create_container(large_object_config_.segment_container(container)); !created)
            return std::unexpected(std::move(created.error()));
          return whole;
        } else {
          std::vector<ManifestSegment> manifest;
          manifest.reserve(step.segments.size());
          for (const api::UploadResponse& segment : step.segments)
            manifest.push_back(
                ManifestSegment::from(segment.container, segment.object, segment.e_tag, segment.size));
          if (auto put = put_manifest(container, object, manifest); !put)
            return std::unexpected(std::move(put.error()));
          return whole;
        }
      },
      request.kind);
}

}  // namespace zembu_common::data::http
