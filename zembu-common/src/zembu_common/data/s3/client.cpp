/*
 * Turns one S3 operation into a signed HTTP request, sends it and sorts the result into an answer
 * or a Failure. send() and open() share one path: with_retries runs an attempt, prepare addresses
 * and signs the request, and the outcome is logged before the retry policy judges it. send()
 * gathers the whole answer, while open() stops at the head and leaves the body to be pulled. The
 * Failure links the steps: its status, silence flag and body failure decide whether another
 * attempt is made and which data error the caller gets.
 */
#include <fmt/format.h>

#include <algorithm>
#include <zembu_common/data/retry.hpp>
#include <zembu_common/data/s3/client.hpp>
#include <zembu_common/data/s3/xml.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu_common::data::s3::client {

namespace {

namespace http = utils::http_client;

constexpr log::Logger logger("zembu_common::data::s3");

/// A listing page, or a report naming as many objects; a refusal is read as a download's is.
constexpr http::Bounds kBounds{.accepted = http::bound::kListingPage, .cut_refusal = true};

// Integer division keeps only the hundreds, so 204 passes while a redirect such as 301 is treated
// as a failure.
bool is_success(std::uint16_t status) {
  return status / 100 == 2;
}

/// Whether `bucket` can be the first label of a host name as it stands.
bool is_host_label(std::string_view bucket) {
  const auto allowed = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
  // 63 is the DNS limit for one label. A name that fails here, such as "ab" or "my.logs", is still
  // usable: path_style puts it in the path instead.
  return bucket.size() >= 3 && bucket.size() <= 63 && std::ranges::all_of(bucket, allowed) &&
         bucket.front() != '-' && bucket.back() != '-';
}

// The status stays 0, which is what answered() tests, so such a failure is resent unless
// `body_failure` is set.
Failure no_answer(std::string rendering, std::optional<error::Error> body_failure = std::nullopt,
                  bool silent = false) {
  return Failure{.s3 = {.kind = error::S3Failure::Kind::Dispatch, .rendering = std::move(rendering)},
                 .body_failure = std::move(body_failure),
                 .silent = silent};
}

/// The failure of a request that brought no answer.
Failure no_answer(http::Failure failure) {
  const bool silent = failure.why == http::Failure::Why::silent;
  return no_answer(std::move(failure.message), std::nullopt, silent);
}

// Leaves `refusals` at its default, so this client's own loop does not resend a 4xx such as 403.
retry::Verdict retryable(const Failure& failure) {
  return failure.resend();
}

/// Logs how one attempt ended: `status`, or the failure when there is none.
void log_attempt(const http::Request& request, std::uint64_t number, std::uint16_t status,
                 const Failure* failure) {
  // Returns before the failure is rendered, so attempts cost no formatting when debug lines are
  // off.
  if (!logger.debug.enabled()) return;
  const std::string result = failure ? failure->error().text() : std::to_string(status);
  logger.debug(fmt::format("{} {} (attempt {}): {}", request.method, request.url, number, result));
}

}  // namespace

error::Error Failure::error() const {
  return body_failure ? *body_failure : error::Error::from_s3(s3);
}

// The order matters: a body failure also has status 0 and would otherwise count as unanswered and
// be sent again. Of the answered failures, 503 is worth another attempt, while 404 is only when
// `refusals` is set.
retry::Verdict Failure::resend(bool refusals) const {
  if (body_failure) return retry::Verdict::final_;
  if (silent) return retry::Verdict::silent;
  return retry::verdict(refusals || !answered() || status >= 500);
}

Failure service_failure(std::uint16_t status, std::string_view body) {
  Failure failure{.s3 = {.kind = error::S3Failure::Kind::Service}, .status = status};
  // Shown from the answer as judged for every line (log::mask_answer).
  if (auto document = xml::error_document(zembu_common::log::mask_answer(body)); document && document->code) {
    failure.s3.code = document->code;
    // Told from the body: shown as any body is, masked whole, then cut.
    failure.s3.message = utils::util::shown_body(
        document->message ? fmt::format("{}: {}", *document->code, *document->message) : *document->code);
  } else {
    // Reached when the body holds no error document with a code, as in the answer to a HEAD, which
    // has no body. The code stays unset and the message is built from the status alone, such as
    // "404 Not Found".
    failure.s3.message = fmt::format("{} {}", status, http::reason_phrase(status));
  }
  return failure;
}

S3Client::S3Client(const ai::dez::S3DataCredentials& credentials,
                   std::shared_ptr<const http::HttpClient> http)
    : scheme_(credentials.s3_url.scheme()),
      access_key_(credentials.access_key),
      secret_key_(credentials.secret_key),
      session_token_(credentials.token),
      region_(credentials.region),
      http_(std::move(http)) {
  const std::string_view host = credentials.s3_url.host().value_or("");
  host_ = std::string(host);
  if (const auto port = credentials.s3_url.port()) host_ += fmt::format(":{}", *port);
  // Tests the host without its port, whose colon would fail the digit check. A "[" opens an IPv6
  // literal. The empty host is excluded explicitly because all_of is true for an empty range.
  ip_or_localhost_ =
      host == "localhost" || host.starts_with('[') ||
      (!host.empty() && std::ranges::all_of(host, [](char c) { return c == '.' || (c >= '0' && c <= '9'); }));
  base_path_ = std::string(credentials.s3_url.path());
  // Keeps the joins in prepare from doubling the slash: "/base/" becomes "/base", and a bare "/"
  // becomes empty.
  if (base_path_.ends_with('/')) base_path_.pop_back();
}

bool S3Client::path_style(std::string_view bucket) const {
  return ip_or_localhost_ || !is_host_label(bucket);
}

http::Request S3Client::prepare(const Operation& operation, std::chrono::system_clock::time_point now,
                                std::optional<http::BodySource> source) const {
  // With the endpoint host "store:9000" and base path "/base", key "a/b" in bucket "logs" goes to
  // host "logs.store:9000" with path "/base/a/b". In bucket "My.Logs" it goes to host "store:9000"
  // with path "/base/My.Logs/a/b".
  const bool in_path = !operation.bucket.empty() && path_style(operation.bucket);
  const std::string host = operation.bucket.empty() || in_path ? host_ : operation.bucket + "." + host_;
  std::string path = base_path_;
  if (in_path) path += "/" + signer::uri_encode(operation.bucket, false);
  if (!operation.key.empty()) path += "/" + signer::uri_encode(operation.key, true);
  // An operation on the service, or on a bucket named in the host, has no path of its own when the
  // endpoint has none, yet a request needs at least "/".
  if (path.empty()) path = "/";
  const std::string query = signer::canonical_query(operation.query);

  http::Request request{
      .method = operation.method,
      .url = fmt::format("{}://{}{}{}{}", scheme_, host, path, query.empty() ? "" : "?", query),
      .headers = {{"Host", host}},
      .body = operation.body,
      .source = std::move(source),
      .kept_alive = operation.error_in_success};
  // The operation's headers must be in the list before sign() is called, since the signer works on
  // that list.
  request.headers.insert(request.headers.end(), operation.headers.begin(), operation.headers.end());
  // A streamed body can't be hashed without reading it through first, so it is declared unsigned.
  // A request with no body at all signs the digest of empty text.
  const std::string payload_hash = operation.upload ? std::string(signer::kUnsignedPayload)
                                                    : signer::sha256_hex(operation.body.value_or(""));
  std::optional<std::string_view> token;
  if (session_token_) token = session_token_->expose();
  signer::sign({operation.method, path, operation.query, payload_hash}, request.headers,
               {access_key_, secret_key_.expose(), token, region_}, now);
  return request;
}

template <class Answer, class Attempt>
Outcome<Answer> S3Client::with_retries(const Operation& operation, Attempt&& attempt) const {
  // The caller's own loop sees the first failure directly and can judge it with Failure::resend.
  if (!operation.retried) return attempt(1);
  return retry::with_retries(retry_policy_, attempt, retryable);
}

Outcome<http::Response> S3Client::send(const Operation& operation) const {
  return with_retries<http::Response>(operation, [&](std::uint64_t number) -> Outcome<http::Response> {
    // These three live outside the `if` below because the source reads from the reader while the
    // request is being sent, and the body failure is looked at after that.
    std::optional<error::Error> body_failure;
    std::unique_ptr<api::BodyReader> reader;
    std::optional<http::BodySource> source;
    if (operation.upload) {
      // A stream consumed by one attempt can't be replayed, so each attempt asks for a new one. If
      // that fails, nothing is sent and the error is final.
      auto fresh = operation.upload->get_new_request_body();
      if (!fresh) return std::unexpected(no_answer("", std::move(fresh.error())));
      reader = std::move(*fresh);
      source = http_body::source_of(*reader, operation.upload->get_content_length(), body_failure);
    }
    // Signed anew for each attempt, because the signature covers the time and a store refuses one
    // that has grown too old.
    const http::Request request = prepare(operation, std::chrono::system_clock::now(), std::move(source));
    // Called on the spot so that every return inside it, success or failure, passes through the
    // log line below.
    auto outcome = [&]() -> Outcome<http::Response> {
      auto answer = http_->send(request, kBounds);
      // Another attempt would bring the same answer.
      if (!answer && answer.error().why == http::Failure::Why::too_large)
        body_failure = error::Error::ReadBodyError{answer.error().message};
      if (!answer)
        return std::unexpected(body_failure
                                   ? no_answer(std::move(answer.error().message), std::move(body_failure))
                                   : no_answer(std::move(answer.error())));
      // The answer broke off while its body was read. It counts as no answer, whatever its status
      // was, and so may be sent again.
      if (answer->body_error) return std::unexpected(no_answer(std::move(*answer->body_error)));
      if (!is_success(answer->status)) return std::unexpected(service_failure(answer->status, answer->body));
      if (operation.error_in_success) {
        if (auto document = xml::error_document(answer->body)) {
          // Passing 500 in place of the real status makes resend() treat the failure as the
          // store's own, so the operation is tried again under the policy.
          Failure failure = service_failure(500, answer->body);
          failure.s3.message = failure.s3.message.value_or("") + " (in a 200 answer)";
          return std::unexpected(std::move(failure));
        }
      }
      return std::move(*answer);
    }();
    log_attempt(request, number, outcome ? outcome->status : 0, outcome ? nullptr : &outcome.error());
    return outcome;
  });
}

// Retries cover only the time up to the head; a break while the caller pulls the body is outside
// this loop. No body source is passed to prepare, so this is for operations without a streamed
// upload.
Outcome<http_body::OpenedDownload> S3Client::open(const Operation& operation) const {
  return with_retries<http_body::OpenedDownload>(
      operation, [&](std::uint64_t number) -> Outcome<http_body::OpenedDownload> {
        http::Request request = prepare(operation, std::chrono::system_clock::now());
        request.raw_body = true;
        auto outcome = [&]() -> Outcome<http_body::OpenedDownload> {
          auto opened = http_body::open_download(http_, request);
          if (!opened) return std::unexpected(no_answer(std::move(opened.error())));
          // For a refusal the head comes with the answer's text, from which service_failure reads
          // the store's code.
          if (!is_success(opened->head.status))
            return std::unexpected(service_failure(opened->head.status, opened->head.body));
          return std::move(*opened);
        }();
        log_attempt(request, number, outcome ? outcome->head.status : 0,
                    outcome ? nullptr : &outcome.error());
        return outcome;
      });
}

}  // namespace zembu_common::data::s3::client
