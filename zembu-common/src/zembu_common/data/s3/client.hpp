// The S3 client of the S3 back end: it addresses, signs and sends one S3 operation, sends it again
// after network errors and server errors, and tells its failures apart the way the data errors need
// (a service error by its <Code>, no answer at all, an answer that does not read).
//
// Addressing: path-style (endpoint/bucket/key) for endpoints named by an IP address or `localhost`
// and for bucket names that cannot be a host name label (dots, capitals, underscores); otherwise
// virtual-hosted (bucket.endpoint/key). Keys keep their "/" and are sent exactly as signed.
//
// Secrets stay out of every text: the secret key is read only by the signer, the Authorization and
// token headers are marked sensitive, and error texts name the URL (which holds no secret) and
// the store's code and message, never a header.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/data/api.hpp>
#include <zembu_common/data/error.hpp>
#include <zembu_common/data/http_body.hpp>
#include <zembu_common/data/retry.hpp>
#include <zembu_common/data/s3/signer.hpp>
#include <zembu_common/utils/http_client.hpp>

namespace zembu_common::data::s3::client {

using signer::QueryPair;
using utils::http_client::Header;

/// One S3 operation before it is addressed and signed.
struct Operation {
  std::string method;
  /// Empty for an operation on the service (ListBuckets).
  std::string bucket;
  /// Empty for an operation on the bucket.
  std::string key;
  /// Unencoded pairs, in any order.
  std::vector<QueryPair> query;
  std::vector<Header> headers;
  /// A small body held whole, signed by its digest.
  std::optional<std::string> body;
  /// A streamed body, read afresh for every attempt; borrowed for the call.
  const api::GetNewRequestBody* upload = nullptr;
  /// The store may answer 200 and still fail, with an error document as the body (copies and the
  /// completion of multipart uploads, which the store answers before it has finished). Such an
  /// answer is also one the store keeps alive with blanks while it works, for minutes if it must
  /// (http_client::Request::kept_alive).
  bool error_in_success = false;
  /// Sent again after network and server errors (retry policy); off for callers with a loop of
  /// their own.
  bool retried = true;
};

/// Why an operation failed.
struct Failure {
  /// How the S3 client failed, for the data error's classification.
  error::S3Failure s3;
  /// The HTTP status of the answer; 0 when there was none. An error document in a 200 counts as 500.
  std::uint16_t status = 0;
  /// A failure no other attempt mends, which is the error returned: the upload body's own (a file
  /// that cannot be read), or an answer past its bound.
  std::optional<error::Error> body_failure;
  /// Nothing came for the stall time.
  bool silent = false;

  /// The data error of this failure.
  error::Error error() const;
  /// Whether another attempt may fare better: not after a failure no attempt mends; once more
  /// after silence; after no answer or the store's own failure (5xx); after any other answer too
  /// when `refusals`.
  retry::Verdict resend(bool refusals = false) const;
  /// Whether the store answered at all.
  bool answered() const { return status != 0; }
};
template <class T>
using Outcome = std::expected<T, Failure>;

class S3Client {
 public:
  S3Client(const ai::dez::S3DataCredentials& credentials,
           std::shared_ptr<const utils::http_client::HttpClient> http);

  /// The client with `policy` for its retries (none by default).
  void set_retry_policy(const ai::dez::RetryPolicy& policy) { retry_policy_ = policy; }

  /// Sends `operation` and gathers the answer's body whole: for answers of a few kilobytes.
  Outcome<utils::http_client::Response> send(const Operation& operation) const;
  /// Sends `operation` and returns once the head of a success has arrived, its body pulled as it
  /// comes, byte for byte as stored (never decoded).
  Outcome<http_body::OpenedDownload> open(const Operation& operation) const;

  /// The wire request of `operation`, signed at `now`, its streamed body `source` when given.
  utils::http_client::Request prepare(
      const Operation& operation, std::chrono::system_clock::time_point now,
      std::optional<utils::http_client::BodySource> source = std::nullopt) const;
  /// Whether requests to `bucket` put the bucket name in the path rather than in the host.
  bool path_style(std::string_view bucket) const;

 private:
  template <class Answer, class Attempt>
  Outcome<Answer> with_retries(const Operation& operation, Attempt&& attempt) const;

  std::string scheme_;
  std::string host_;  // host and port, as the Host header carries them
  bool ip_or_localhost_ = false;
  std::string base_path_;  // the endpoint's path, without its last "/"
  std::string access_key_;
  utils::secret::Secret secret_key_;
  std::optional<utils::secret::Secret> session_token_;
  std::string region_;
  ai::dez::RetryPolicy retry_policy_;
  std::shared_ptr<const utils::http_client::HttpClient> http_;
};

/// The failure of an answer that is not a success, from its status, method and body.
Failure service_failure(std::uint16_t status, std::string_view body);

}  // namespace zembu_common::data::s3::client
