// The request layer of the Swift back end, and its construction.
#include <fmt/format.h>

#include <algorithm>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/data/http/http_data_api.hpp>
#include <zembu_common/data/retry.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/url/percent.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu_common::data::http {

namespace {

namespace client = utils::http_client;
using error::Error;

constexpr log::Logger logger("zembu_common::data::http");

/// Whether another attempt may fare better: the network failed, or the store did.
bool retryable(const Error& error) {
  // Integer division picks out the 5xx answers: 503 / 100 is 5 and may be tried again, while 404 /
  // 100 is 4 and is final.
  if (error.is<Error::NetworkError>()) return true;
  const auto* refused = std::get_if<Error::RequestError>(&error.kind);
  return refused && refused->response_code / 100 == 5;
}

bool is_text(std::string_view value) {
  // Tab and printable ASCII pass, and so does an empty value. Bytes above 127 fail whether char is
  // signed (negative, so below ' ') or unsigned (above '~').
  return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

// The two overloads let `retried` read status, headers and refusal body alike from a whole
// response and from an opened download.
const client::Response& head_of(const client::Response& response) {
  return response;
}
const client::Response& head_of(const http_body::OpenedDownload& download) {
  return download.head;
}

// Bytes that stay as they are in an object name sent in a header: the unreserved ones and "/".
constexpr utils::url::EncodeSet kNameInHeaderSet =
    utils::url::kC0ControlSet.plus(" !\"#$%&'()*+,:;<=>?@[\\]^`{|}");

/// A listing page, or a report naming as many objects; a refusal is read as a download's is.
constexpr client::Bounds kBounds{.accepted = client::bound::kListingPage, .cut_refusal = true};

}  // namespace

// "c/a b%" becomes "c/a%20b%25": slashes stay, so the path keeps its container and object parts.
std::string encode_path(std::string_view name) {
  std::string out;
  utils::url::percent_encode(out, name, kNameInHeaderSet);
  return out;
}

HttpDataApi::HttpDataApi(ai::dez::SwiftDataCredentials credentials, api::LargeObjectConfig config)
    : large_object_config_(std::move(config)),
      credentials_(std::move(credentials)),
      client_(client::HttpClient::make()) {}

HttpDataApi HttpDataApi::new_(ai::dez::SwiftDataCredentials credentials,
                              std::optional<std::uint64_t> segment_size) {
  return HttpDataApi(std::move(credentials), api::LargeObjectConfig::for_store(segment_size));
}

HttpDataApi HttpDataApi::open(ai::dez::SwiftBackend backend) {
  return new_(std::move(backend.credentials),
              backend.segment_size ? std::optional(backend.segment_size) : std::nullopt)
      .with_retry_policy(backend.retry_policy);
}

// Like the other `with_` methods this works on an expiring object and moves it out again, so calls
// chain as in `open`; a named object has to be passed through std::move.
HttpDataApi HttpDataApi::with_worker(event::Worker worker) && {
  worker_ = std::make_shared<const event::Worker>(std::move(worker));
  return std::move(*this);
}

HttpDataApi HttpDataApi::with_large_object_config(api::LargeObjectConfig config) && {
  large_object_config_ = std::move(config);
  return std::move(*this);
}

HttpDataApi HttpDataApi::with_retry_policy(ai::dez::RetryPolicy policy) && {
  retry_policy_ = policy;
  return std::move(*this);
}

std::optional<log::DataLogContext> HttpDataApi::log_context() const {
  return worker_ ? worker_->log_context() : std::nullopt;
}

Result<utils::http::Url> HttpDataApi::url_of(std::string_view container,
                                             std::optional<std::string_view> object) const {
  // With no object, "o" stands in so that the check turns on the container's name; it does not
  // reach the URL.
  if (auto checked = check_names({container, object.value_or("o")}); !checked)
    return std::unexpected(std::move(checked.error()));
  if (object) return credentials_.url.with_segment({container, *object});
  return credentials_.url.with_segment({container});
}

Result<std::string> HttpDataApi::get_header_value(const client::Response& response, std::string_view name) {
  const auto value = response.header(name);
  if (!value) return std::unexpected(Error::HeaderError{std::string(name), "Not found"});
  if (!is_text(*value))
    return std::unexpected(Error::HeaderError{std::string(name), "failed to convert header to a str"});
  return std::string(*value);
}

// Shared core of `request` and `request_streamed`, which differ in the `send` they pass. An
// attempt ends in an accepted answer or in an error, and with a retry policy that error decides
// whether another may follow.
template <class Answer, class Send>
Result<Answer> HttpDataApi::retried(const SwiftRequest& request, Send&& send) const {
  // Taken before the query is added, so the log lines and errors below show the URL without it.
  const std::string url(request.url.text());
  std::vector<client::Header> headers;
  if (credentials_.token)
    headers.push_back({.name = "X-Auth-Token", .value = credentials_.token->expose(), .sensitive = true});
  headers.insert(headers.end(), request.headers.begin(), request.headers.end());
  client::Request prepared{.method = std::string(request.method),
                           .url = ai::dez::with_query(url, request.query),
                           .headers = std::move(headers),
                           .kept_alive = request.kept_alive};

  // Whether the last attempt ended in silence, which the retry rule weighs apart.
  bool silent = false;
  auto attempt = [&](std::uint64_t) -> Result<Answer> {
    // Cleared for each attempt: a 503 that follows a silent first attempt must be judged as a 503,
    // not as silence.
    silent = false;
    std::unique_ptr<api::BodyReader> reader;
    std::optional<Error> body_failure;
    // `prepared` is shared by the attempts, while `reader` and `body_failure` belong to one, so a
    // source made from the previous attempt's must not stay behind.
    prepared.source.reset();
    if (request.body) {
      // A failed attempt may have consumed part of the body, so sending it again needs a new
      // reader.
      auto fresh = request.body->get_new_request_body();
      if (!fresh) return std::unexpected(std::move(fresh.error()));
      reader = std::move(*fresh);
      prepared.source = http_body::source_of(*reader, request.body->get_content_length(), body_failure);
    }
    logger.info(fmt::format("SEND {} {}", request.method, url));
    auto answer = send(prepared);
    if (!answer) {
      // This comes first because a body that could not be read makes the send fail too; its own
      // error names the cause, where a NetworkError would blame the connection.
      if (body_failure) return std::unexpected(std::move(*body_failure));
      // Another attempt would bring the same answer.
      if (answer.error().why == client::Failure::Why::too_large)
        return std::unexpected(Error::ReadBodyError{std::move(answer.error().message)});
      logger.error(fmt::format("ERR {} {} {}", request.method, url, answer.error().message));
      silent = answer.error().why == client::Failure::Why::silent;
      return std::unexpected(Error::NetworkError{std::move(answer.error().message)});
    }
    const client::Response& head = head_of(*answer);
    const std::string transaction = get_header_value(head, "X-Trans-ID").value_or("");
    logger.info(fmt::format("[{}] {} {}", head.status, request.method, url),
                {{"http", "response"}, {"status_int", head.status}, {"transaction_id", transaction}});
    // With 404 in `accepted`, a 404 returns here as an answer and is not tried again; without it,
    // it becomes a RequestError.
    if (head.status / 100 == 2 || std::ranges::find(request.accepted, head.status) != request.accepted.end())
      return std::move(*answer);
    // The body as any failure shows one: masked whole, then cut.
    std::string body = utils::util::shown_body(head.body);
    logger.error(fmt::format("[{}] {} {} {}", head.status, request.method, url, body));
    return std::unexpected(
        Error::RequestError{std::string(request.method), url, head.status, std::move(body)});
  };
  if (!retry_policy_) return attempt(1);
  // The verdict reads the `silent` left by the attempt that has just ended, which is why both
  // lambdas share the variable by reference.
  return retry::with_retries(*retry_policy_, attempt, [&silent](const Error& error) {
    return silent ? retry::Verdict::silent : retry::verdict(retryable(error));
  });
}

Result<client::Response> HttpDataApi::request(const SwiftRequest& request) const {
  auto answer = retried<client::Response>(
      request, [&](const client::Request& prepared) { return client_->send(prepared, kBounds); });
  // Checked after the attempts, so a body that broke off behind an accepted status is an error but
  // is not requested again.
  if (answer && answer->body_error) return std::unexpected(Error::ReadBodyError{*answer->body_error});
  return answer;
}

// The attempts cover opening the download; a body that breaks off later, while the caller reads
// it, is outside them.
Result<http_body::OpenedDownload> HttpDataApi::request_streamed(const SwiftRequest& request) const {
  return retried<http_body::OpenedDownload>(
      request, [&](const client::Request& prepared) { return http_body::open_download(client_, prepared); });
}

}  // namespace zembu_common::data::http
