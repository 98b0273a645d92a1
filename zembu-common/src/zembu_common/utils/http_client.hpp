// The HTTP client every REST call of the program goes through: libcurl with one set of network
// settings (certificate authorities, proxies from the environment, HTTP/2 where TLS offers it),
// shared by all threads. The WebSocket connection applies the same settings through `configure`.
//
// An answer's body is either gathered whole up to a bound fitted to what it can hold (`send`), or
// handed to a sink piece by piece as it arrives (`stream`), so that logs and large downloads never
// sit whole in memory. Either way a transfer gives up once a stop is requested on the calling
// thread's stop token (task.hpp), which lets the owner of a background task abandon a request that
// task is waiting on.
#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/utils/answer_pace.hpp>

namespace zembu_common::utils::http_client {

/// One header line; a sensitive value never shows in diagnostics and never follows a redirect to
/// another origin.
struct Header {
  std::string name;
  std::string value;
  bool sensitive = false;
  bool operator==(const Header&) const = default;
};

/// A request body read a piece at a time while it is sent, so that no upload sits whole in memory.
/// `read` fills the start of the buffer and returns how many bytes it put there (0 only at the end),
/// or why it cannot go on; the request then fails, and the caller, which knows its source, keeps
/// the cause. `length` is announced as Content-Length: a source ending before it, or yielding more,
/// fails the request rather than send a short or overlong body. Without a length, the body ends
/// where the source does, and goes in pieces (chunked over HTTP/1.1).
struct BodySource {
  std::optional<std::uint64_t> length = 0;
  std::function<std::expected<std::size_t, std::string>(std::span<char> buffer)> read;
};

/// A request as it goes on the wire: headers in order, a name may repeat. The body is either held
/// whole (`body`) or read as it is sent (`source`, which a redirect does not resend), never both.
/// Redirects are followed within these bounds: never from https to anything else, and a body
/// never to another origin (scheme, host and port); such a redirect fails the request.
struct Request {
  std::string method;
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;
  std::optional<BodySource> source;
  /// The answer's body exactly as sent, never decoded: for stored objects, whose bytes are theirs
  /// whatever Content-Encoding they were stored with. Otherwise compressed answers are offered and
  /// decoded.
  bool raw_body = false;
  /// HTTP/1.1 even where TLS offers HTTP/2: for peers known by HTTP/1.1 clients only, some of whose
  /// servers take a body of unknown length (chunked) over HTTP/1.1 alone.
  bool http1 = false;
  /// The server may answer at once and then keep its answer alive with blanks while it works, before
  /// the result (a store assembling an upload's parts, or copying an object): the floor's clock does
  /// not run over those blanks, which are waited on as long as they keep coming (no byte for the
  /// stall time still ends the answer, and its size bound holds), until its result begins and for
  /// a total bound at most (answer_pace). Read so by `send` only.
  bool kept_alive = false;
};

/// The final answer after redirects. Header names are lower case, in the order received.
struct Response {
  std::uint16_t status = 0;
  std::string url;
  std::vector<Header> headers;
  std::string body;
  /// Set when the status line and headers arrived but the body did not arrive whole: it broke off,
  /// the sink stopped it, or the transfer was cancelled. `body` is then partial.
  std::optional<std::string> body_error;

  /// The first value of header `name` (any case), if present.
  std::optional<std::string_view> header(std::string_view name) const;
};

/// Where `stream` puts an answer as it arrives. `head` (optional) sees the status, headers and final
/// URL of the last answer, after redirects, once and before any byte of its body; `chunk` then
/// receives that body a piece at a time, in order; `tick` (optional) is woken about once a second
/// while the body is awaited. Any one returning false stops the transfer there. None may throw through the
/// transfer: an exception is held and rethrown by `stream` once the transfer has ended.
struct BodySink {
  std::function<bool(const Response& head)> head;
  std::function<bool(std::string_view chunk)> chunk;
  std::function<bool()> tick;
};

/// No answer: the request could not be sent, its status and headers never came, or the request was
/// cancelled before they did.
struct Failure {
  /// The failures a caller words apart from the rest.
  enum class Why {
    other,
    /// The connection, the answer or a pause of it took longer than the waits allow.
    timed_out,
    /// A redirect the client does not follow (`message` names where it pointed).
    redirect_refused,
    /// The answer's body, or its head, ran past a bound it is read with, of its size, of the rate
    /// it comes at, or of the time it was kept alive (answer_pace): it is not tried again.
    too_large,
    /// Nothing came for the stall time, of the answer or in taking the request: the server went
    /// quiet, or the way to it broke without a word. Another attempt may fare better, but one that
    /// fell silent too is not worth a third (data/retry.hpp).
    silent,
  };
  std::string message;
  Why why = Why::other;
  bool operator==(const Failure&) const = default;
};

/// The most of an answer's body held in memory, by what that answer can hold. Past its bound the
/// request fails naming the bound, or a refusal shows only its beginning; nothing past it is kept.
/// Bodies streamed to a reader (downloads, followed logs) have none. Every answer's head has one.
namespace bound {
/// A refusal: read only for the message its failure line shows, which is shorter still.
inline constexpr std::size_t kRefusal = 64 * 1024;
/// A REST record, or a page of records: a few thousand records of a few KiB.
inline constexpr std::size_t kRecord = 32 * 1024 * 1024;
/// A page of a store's listing, or a report naming as many objects: 10,000 names of up to 1 KiB,
/// some escaped, each with its size, date, digest and content type.
inline constexpr std::size_t kListingPage = 64 * 1024 * 1024;
/// The token endpoint's answer: a few tokens and their lifetimes.
inline constexpr std::size_t kToken = 1024 * 1024;
/// The latest version's text, or whatever page a server sends in its place.
inline constexpr std::size_t kVersion = 64 * 1024;
/// Every answer's head, whatever its body: the status line and header lines together, those of
/// interim answers before it included. No header line libcurl holds is longer, so a line it gives
/// up on makes a head past this bound too.
inline constexpr std::size_t kHead = 100 * 1024;
static_assert(kHead <= CURL_MAX_HTTP_HEADER);

}  // namespace bound

/// How much of an answer's body `send` holds: a 2xx answer's up to `accepted`, any other's up to
/// `refused`.
struct Bounds {
  std::size_t accepted;
  std::size_t refused = bound::kRefusal;
  /// A refusal past its bound is the answer still, its body what came up to the bound, cut back as
  /// log::mask_registered_cut cuts it: for the stores, whose failure lines show no more of a refusal
  /// than its beginning, and whose downloads read refusals so.
  bool cut_refusal = false;
};

/// An answer's body gathered up to a bound: what comes past it is never held, and the transfer is
/// to stop there. It is to stop too once the body comes slower than the floor of `rule`, timed
/// from its first byte (from the first byte of its result when `kept_alive`, which must begin
/// within the rule's total), or, when woken by `tick`, once nothing came for the stall time: every
/// body read with a bound ends in bounded time, whether gathered whole or read as a refusal.
class BoundedBody {
 public:
  explicit BoundedBody(std::size_t bound, answer_pace::Rule rule = answer_pace::rule(),
                       bool kept_alive = false)
      : bound_(bound), rule_(rule), kept_alive_(kept_alive) {}
  /// Adds `piece`, or the part of it up to the bound; false once the body is past the bound, came
  /// slower than the floor or cannot be held, when the transfer is to stop.
  bool append(std::string_view piece);
  /// Judges the body while nothing comes, its silence timed from the first call of `tick` or
  /// `append`; false once it is to stop.
  bool tick();
  /// Whether more came than the bound.
  bool past() const { return over_; }
  /// Why the body was not read whole ("the answer of GET <url> is larger than 32 MiB", "... came
  /// slower than 1 KiB a second", "the server sent nothing for 60 s in answer to GET <url>"), the
  /// request named by `method` and `url` (shown masked); nothing when it was.
  std::optional<std::string> problem(std::string_view method, std::string_view url) const;
  /// The body gathered: up to the bound when more came.
  std::string take() && { return std::move(body_); }
  /// The body gathered; when more came, cut back as log::mask_registered_cut cuts it, as a secret
  /// running on past the bound would show its beginning.
  std::string take_cut() &&;
  /// Why the body was not read whole, when its pace ended it.
  answer_pace::Ending ending() const { return meter_ ? meter_->ending() : answer_pace::Ending::none; }

 private:
  /// The body's pace, from the first call of `append` or `tick`.
  answer_pace::Meter& meter();

  std::size_t bound_;
  answer_pace::Rule rule_;
  bool kept_alive_;
  std::string body_;
  bool over_ = false;
  bool unheld_ = false;
  std::optional<answer_pace::Meter> meter_;
};

/// Why `name: value` cannot be sent as a header of an HTTP request, or nothing when it can: the one
/// rule of http::header_problem on the HTTP road.
std::optional<std::string> header_problem(std::string_view name, std::string_view value);

/// The standard reason phrase of `status` ("Not Found"), or an empty text for a code without one.
std::string_view reason_phrase(int status);

/// How long a request waits: for its connection, and for any byte to move once connected. Unless
/// `total` is set, nothing limits the whole, so long downloads and followed logs live as long as
/// bytes move; with it, each request (every redirect it follows included) gives up after that long.
struct Waits {
  std::chrono::seconds connect{10};
  std::chrono::seconds stall{60};
  std::optional<std::chrono::milliseconds> total;
};

/// An answer whose status and headers have arrived, its body pulled by the caller a piece at a time
/// on the caller's own thread: no thread carries it, and a reader that stops asking holds the
/// transfer back. Dropping it abandons the transfer.
class PulledBody {
 public:
  virtual ~PulledBody() = default;
  /// Status, headers and final URL of the answer, after redirects; its body is empty.
  virtual const Response& head() const = 0;
  /// The next piece of the body: what one read of the connection brought, at most about the chunk
  /// size it was opened with; nothing once the body has ended; or why it broke off (the text of
  /// `Response::body_error`), after which it has ended.
  virtual std::expected<std::optional<std::string>, std::string> next() = 0;
};

/// A thread-safe client; hold it by `std::shared_ptr`.
class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  /// The most redirects one request follows.
  static constexpr int kMaxRedirects = 10;

  /// A client reading its proxy settings from the environment now.
  static std::shared_ptr<HttpClient> make(Waits waits = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// Sends `request`, following redirects; blocks until the whole body has arrived or broke off.
  /// A body past its bound stops the transfer there and fails the request (Why::too_large), unless
  /// it is a refusal that `bounds` cuts; so does a body slower than the floor or silent for the
  /// stall time (answer_pace), blanks of a body kept alive (Request::kept_alive) aside.
  std::expected<Response, Failure> send(const Request& request, Bounds bounds) const;
  /// Sends `request`, following redirects, and hands the final answer to `sink` as it arrives (the
  /// bodies of redirects are dropped); blocks until the body has ended, broke off or was stopped.
  /// The answer returned has an empty body.
  std::expected<Response, Failure> stream(const Request& request, const BodySink& sink) const;
  /// Sends `request`, following redirects, and returns once the final answer's status and headers
  /// are in; its body is then pulled a piece of up to `chunk` bytes at a time (the bodies of
  /// redirects are dropped). A request with a streamed body is read from while it is sent.
  std::expected<std::unique_ptr<PulledBody>, Failure> open(const Request& request, std::size_t chunk) const;

  /// Applies the common settings for a connection to `url` on `easy`: share handle, certificate
  /// authorities with verification on, proxy for the URL's scheme, no proxy list, http/https only.
  /// Fails, saying why, when `url` is reached over TLS and the authorities' file is refused
  /// (platform::ca_bundle_path).
  std::expected<void, std::string> configure(CURL* easy, std::string_view url) const;

  /// A fresh transfer handle, libcurl made ready first; null when it cannot be made. The caller
  /// cleans it up.
  static CURL* new_handle();

 private:
  struct Private {};

 public:
  HttpClient(Private, Waits waits);

 private:
  struct Proxies {
    std::string http, https, no_proxy;
  };

  /// A transfer handle with its own connections, and one pairing it with a multi handle, which
  /// keeps the connections of what it drives.
  struct Pair {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
  };
  class Pulled;

  CURL* take_handle() const;
  void give_back(CURL* easy) const;
  Pair take_pair() const;
  void give_back(Pair pair) const;
  static void free_pair(Pair pair);

  /// The share handle, made with the first transfer.
  CURLSH* share() const;

  mutable std::once_flag share_made_;
  mutable CURLSH* share_ = nullptr;
  mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
  Proxies proxies_;
  Waits waits_;
  mutable std::mutex pool_lock_;
  mutable std::vector<CURL*> pool_;
  mutable std::vector<Pair> pairs_;
};

}  // namespace zembu_common::utils::http_client
