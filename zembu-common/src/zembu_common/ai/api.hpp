// REST requests to the platform as the client sends them: the prepared request with its id, the
// logged sending with secrets masked, and the reading of the answer's body as text or JSON.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/http_client.hpp>
#include <zembu_common/utils/judged_reading.hpp>
#include <zembu_common/utils/uuid.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::ai::api {

/// A random (version 4) UUID naming one request in the log and on the wire.
using RequestId = utils::uuid::Uuid;

/// A copy of a header list that shows itself with secret values masked.
class HeaderMapWrapper {
 public:
  explicit HeaderMapWrapper(std::vector<std::pair<std::string, std::string>> headers)
      : headers_(std::move(headers)) {}

  /// Appends the masked list to `out`: "{ name: value, ... }", or the debug form
  /// {"name": "value", ...} when `debug` is set.
  void fmt_redacted(std::string& out, bool debug) const;
  /// The plain masked form.
  std::string text() const;
  /// The debug masked form.
  std::string debug() const;

  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

 private:
  std::vector<std::pair<std::string, std::string>> headers_;
};

/// An answer with an accepted status, its body not yet read.
class ResponseWrapper {
 public:
  utils::http_client::Response response;
  RequestId request_id;
  /// The JSON members of the body that the log and error texts mask: those whose names hold one
  /// of these. An answer that carries a secret under another name names it here.
  std::span<const std::string_view> secret_keys = log::kSecretKeyFragments;

  /// The whole body decoded as its Content-Type's charset says (UTF-8 by default); an empty text
  /// when the body broke off. Logs the body, masked, at debug level.
  std::string body_text() &&;
  /// The body read as one JSON value of type T; DeserializeWithContent with the body otherwise.
  template <class T>
  std::expected<T, error::Error> parse() &&;
  /// A copy of the answer's headers.
  HeaderMapWrapper headers_map_wrapper() const;
};

/// A request ready to be sent, with the id it is sent and logged under.
class RequestWrapper {
 public:
  utils::http_client::Request request;
  RequestId request_id;

  /// Sends the request through `client`, logging it and the answer; the answer when its status is
  /// 2xx or one of `accepted`, Error::Response with the error body's message otherwise, and
  /// Error::Request when no answer came. A refused answer's body is logged and reported with the
  /// members named with one of `secret_keys` masked, as the accepted answer's would be.
  std::expected<ResponseWrapper, error::Error> send(
      const utils::http_client::HttpClient& client, std::span<const std::uint16_t> accepted = {},
      std::span<const std::string_view> secret_keys = log::kSecretKeyFragments) &&;
  /// Sends the request like `send`, but hands the body of an accepted answer to `chunk` as it
  /// arrives instead of keeping it; `chunk` returning false stops the transfer. The answer comes
  /// back with an empty body, and `body_error` set when the body broke off or was stopped. A
  /// refused answer's body is still read whole, for its error message. The log notes the size of a
  /// streamed body, never its bytes.
  std::expected<ResponseWrapper, error::Error> stream(const utils::http_client::HttpClient& client,
                                                      const std::function<bool(std::string_view)>& chunk,
                                                      std::span<const std::uint16_t> accepted = {}) &&;
  /// A copy of the request's headers.
  HeaderMapWrapper headers() const;
  /// The body as the log shows it: empty without one, secrets masked, or a note when it is not text.
  std::string body_str() const;

 private:
  /// The logged sending shared by `send` and `stream`; `streamed` notes the body's size in the log.
  /// `tick` (optional) judges an accepted body while none of it comes (http_client::BodySink).
  std::expected<ResponseWrapper, error::Error> exchange(const utils::http_client::HttpClient& client,
                                                        const std::function<bool(std::string_view)>& chunk,
                                                        std::span<const std::uint16_t> accepted,
                                                        std::span<const std::string_view> secret_keys,
                                                        bool streamed,
                                                        const std::function<bool()>& tick = {}) &&;
};

/// The error of a body that did not read as the expected JSON: the reader's error and the body, as
/// an error text may show it (members named with one of `secret_keys` masked).
error::Error deserialize_error(zembu_grpc::json::Error error, std::string_view body,
                               std::span<const std::string_view> secret_keys = log::kSecretKeyFragments);

template <class T>
std::expected<T, error::Error> ResponseWrapper::parse() && {
  const std::string text = std::move(*this).body_text();
  auto value = zembu_grpc::json::from_json<T>(text);
  if (!value)
    return std::unexpected(deserialize_error(
        utils::util::judged_reading(std::move(value.error()), text, zembu_grpc::json::from_json<T>), text,
        secret_keys));
  return std::move(*value);
}

}  // namespace zembu_common::ai::api
