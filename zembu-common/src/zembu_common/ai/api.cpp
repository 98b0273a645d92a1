#include <fmt/format.h>

#include <algorithm>
#include <zembu_common/ai/api.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_common/utils/encoding.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_common::ai::api {

using error::Error;

namespace {

const log::Logger logger("zembu_common::ai::api");

std::vector<std::pair<std::string, std::string>> header_pairs(
    const std::vector<utils::http_client::Header>& headers) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(headers.size());
  for (const auto& header : headers) pairs.emplace_back(header.name, header.value);
  return pairs;
}

/// "404 Not Found", or the code and "<unknown status code>" for a code without a phrase.
std::string status_text(std::uint16_t status) {
  const std::string_view phrase = utils::http_client::reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? "<unknown status code>" : phrase);
}

/// The message a refused answer's body gives: the message of an error body (ResponseError), else
/// the body itself, its secrets masked as any text of an answer is. A message may quote an address
/// or the refused request: it shows no user information, no environment value and no secret
/// member or pair.
std::string error_message(const std::string& body, std::span<const std::string_view> secret_keys) {
  if (auto error = zembu_grpc::json::from_json<model::utils::ResponseError>(body))
    return utils::util::shown_body(error->text(), secret_keys);
  return utils::util::shown_body(body, secret_keys);
}

/// The failure of an answer read past its bound, logged as one that did not come.
Error too_large(std::string problem) {
  logger.error("[KO] Was unable to execute request !", {{"error", problem}});
  return Error::Request{error::HttpError{std::move(problem)}};
}

}  // namespace

void HeaderMapWrapper::fmt_redacted(std::string& out, bool debug) const {
  out += log::headers_text(headers_, debug ? log::HeaderForm::Debug : log::HeaderForm::Plain);
}

std::string HeaderMapWrapper::text() const {
  std::string out;
  fmt_redacted(out, false);
  return out;
}

std::string HeaderMapWrapper::debug() const {
  std::string out;
  fmt_redacted(out, true);
  return out;
}

HeaderMapWrapper ResponseWrapper::headers_map_wrapper() const {
  return HeaderMapWrapper(header_pairs(response.headers));
}

std::string ResponseWrapper::body_text() && {
  const log::Entered span(
      logger.span(log::Level::Info, "body_text", {{"request_id", request_id.text()}, {"http", "response"}}));
  std::string label = "utf-8";
  if (const auto content_type = response.header("content-type")) {
    const bool visible =
        std::ranges::all_of(*content_type, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
    if (auto charset = visible ? utils::encoding::charset_parameter(*content_type) : std::nullopt) {
      label = std::move(*charset);
    }
  }
  const std::string_view encoding = utils::encoding::encoding_for_label(label).value_or("utf-8");
  // A body that broke off reads as nothing rather than as a truncated document.
  std::string text = response.body_error ? std::string() : utils::encoding::decode(response.body, encoding);
  response.body.clear();
  if (logger.debug.enabled())
    logger.debug("Response body read as text !", {{"body", utils::util::logged_body(text, secret_keys)}});
  return text;
}

Error deserialize_error(zembu_grpc::json::Error error, std::string_view body,
                        std::span<const std::string_view> secret_keys) {
  return Error::DeserializeWithContent{error::JsonError(std::move(error)),
                                       utils::util::shown_body(body, secret_keys)};
}

HeaderMapWrapper RequestWrapper::headers() const {
  return HeaderMapWrapper(header_pairs(request.headers));
}

std::string RequestWrapper::body_str() const {
  if (!request.body) return {};
  if (!zembu_grpc::is_valid_utf8(*request.body)) return "<error decoding body as utf8>";
  return log::mask_body(*request.body);
}

std::expected<ResponseWrapper, Error> RequestWrapper::send(const utils::http_client::HttpClient& client,
                                                           std::span<const std::uint16_t> accepted,
                                                           std::span<const std::string_view> secret_keys) && {
  utils::http_client::BoundedBody body(utils::http_client::bound::kRecord);
  const std::string method = request.method;
  const std::string url = request.url;
  auto answer = std::move(*this).exchange(
      client, [&body](std::string_view chunk) { return body.append(chunk); }, accepted, secret_keys, false,
      [&body] { return body.tick(); });
  if (auto problem = body.problem(method, url)) return std::unexpected(too_large(std::move(*problem)));
  if (answer) answer->response.body = std::move(body).take();
  return answer;
}

std::expected<ResponseWrapper, Error> RequestWrapper::stream(
    const utils::http_client::HttpClient& client, const std::function<bool(std::string_view)>& chunk,
    std::span<const std::uint16_t> accepted) && {
  return std::move(*this).exchange(client, chunk, accepted, log::kSecretKeyFragments, true);
}

std::expected<ResponseWrapper, Error> RequestWrapper::exchange(
    const utils::http_client::HttpClient& client, const std::function<bool(std::string_view)>& chunk,
    std::span<const std::uint16_t> accepted, std::span<const std::string_view> secret_keys, bool streamed,
    const std::function<bool()>& tick) && {
  const std::string id = request_id.text();
  const std::string method = request.method;
  const std::string url = log::mask_url(request.url);
  const log::Entered span(
      logger.span(log::Level::Info, "send_request", {{"request_id", id}, {"method", method}, {"url", url}}));
  if (logger.info.enabled()) {
    logger.info(fmt::format("SEND {} {} X-Request-Id={}", method, url, id),
                {{"http", "request"}, {"headers", headers().text()}, {"body", body_str()}});
  }
  // The status decides, before any byte of the body, whether the body is the caller's or the
  // error's: a refused answer's body is only ever read for its message.
  bool accepted_status = false;
  utils::http_client::BoundedBody refused_body(utils::http_client::bound::kRefusal);
  std::size_t delivered = 0;
  const utils::http_client::BodySink sink{
      .head =
          [&](const utils::http_client::Response& head) {
            const std::uint16_t status = head.status;
            if (logger.info.enabled()) {
              logger.info(fmt::format("[{}] {} {} X-Request-Id={}", status_text(status), method,
                                      log::mask_url(head.url), id),
                          {{"http", "response"},
                           {"status_int", std::to_string(status)},
                           {"headers", HeaderMapWrapper(header_pairs(head.headers)).text()}});
            }
            accepted_status =
                (status >= 200 && status <= 299) || std::ranges::find(accepted, status) != accepted.end();
            return true;
          },
      .chunk =
          [&](std::string_view bytes) {
            if (!accepted_status) return refused_body.append(bytes);
            delivered += bytes.size();
            return chunk(bytes);
          },
      // A refusal is read with its bound, and so with the pace of every answer read so.
      .tick = [&] { return accepted_status ? !tick || tick() : refused_body.tick(); },
  };
  auto answer = client.stream(request, sink);
  const std::optional<std::string> cut = refused_body.problem(method, request.url);
  // A refusal that cannot be held at all is no answer; one past its bound shows its beginning.
  if (cut && !refused_body.past()) return std::unexpected(too_large(*cut));
  if (!answer) {
    logger.error("[KO] Was unable to execute request !", {{"error", answer.error().message}});
    return std::unexpected(Error::Request{error::HttpError{std::move(answer.error().message)}});
  }
  ResponseWrapper wrapper{std::move(*answer), request_id};
  if (accepted_status) {
    if (streamed && logger.debug.enabled()) {
      log::Fields fields{{"bytes", std::to_string(delivered)}};
      if (wrapper.response.body_error) fields.push_back({"error", *wrapper.response.body_error});
      logger.debug("Response body streamed to its reader !", std::move(fields));
    }
    return wrapper;
  }
  const std::uint16_t status = wrapper.response.status;
  wrapper.response.body = std::move(refused_body).take_cut();
  // What ran on past the bound is not read, nor is the breaking off it caused.
  if (cut) wrapper.response.body_error.reset();
  wrapper.secret_keys = secret_keys;
  const std::string body = std::move(wrapper).body_text();
  std::string message = error_message(body, secret_keys);
  if (cut) message += fmt::format(" ({})", *cut);
  return std::unexpected(Error::Response{status, std::move(message)});
}

}  // namespace zembu_common::ai::api
