#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <new>
#include <stop_token>
#include <system_error>
#include <utility>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/http.hpp>
#include <zembu_common/utils/http_client.hpp>
#include <zembu_common/utils/keepalive.hpp>
#include <zembu_common/utils/libcurl.hpp>
#include <zembu_common/utils/platform.hpp>
#include <zembu_common/utils/task.hpp>
#include <zembu_common/utils/text.hpp>

namespace zembu_common::utils::http_client {
namespace {

/// Idle handles kept for reuse; each keeps its own live connections.
constexpr std::size_t kPoolSize = 8;

using text::ascii_lower;
using text::iequals;

/// The first non-empty of two environment variables.
std::string env_either(const char* first, const char* second) {
  for (const char* name : {first, second}) {
    if (const char* value = std::getenv(name); value && *value) return value;
  }
  return {};
}

/// The scheme of `url` in lower case, or an empty text.
std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  return colon == std::string_view::npos ? std::string() : ascii_lower(url.substr(0, colon));
}

/// Scheme, host and port of `url` ("https://h:443"), or nothing when it does not parse.
std::optional<std::string> origin_of(const std::string& url) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<std::string> origin;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      origin = fmt::format("{}://{}:{}", ascii_lower(scheme), ascii_lower(host), port);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(handle);
  return origin;
}

/// Headers that carry credentials of the origin they were meant for.
bool is_credential(const Header& header) {
  return header.sensitive || iequals(header.name, "authorization") || iequals(header.name, "cookie") ||
         iequals(header.name, "proxy-authorization");
}

/// What one transfer collects through libcurl's callbacks, and where its answer goes.
struct Transfer {
  CURL* easy = nullptr;
  const BodySink* sink = nullptr;
  Response response;
  bool headers_done = false;
  bool interim = false;
  /// The answer is a redirect that will be followed: its body is not the one the caller wants.
  bool redirect = false;
  bool head_sent = false;
  /// The sink asked to stop.
  bool stopped = false;
  /// What the sink threw; it cannot cross libcurl, so it waits for the transfer to end.
  std::exception_ptr thrown;
  /// The streamed body being sent, the bytes of it sent so far, and why it stopped short.
  const BodySource* source = nullptr;
  std::uint64_t sent = 0;
  std::optional<std::string> source_error;
  /// A body pulled by its reader rather than handed to a sink: what has arrived and not been taken
  /// yet. Once it holds `gather_limit` bytes the transfer pauses until the reader takes them.
  std::string* gather = nullptr;
  std::size_t gather_limit = 0;
  bool paused = false;
  /// The head's pace and size, every head of the answer (interim ones included) counted, its time
  /// from when the request had gone whole: once it must end, the transfer stops there. A line is
  /// counted once it is whole, so a head that trickles in one endless line ends too.
  answer_pace::Meter head;
  /// How much of the request's body had gone at the last look, and whether the pace judges a
  /// stall in place of libcurl (an answer kept alive).
  curl_off_t uploaded = -1;
  bool paced_stall = false;
  /// The request has a time limit of its own (Waits::total).
  bool limited = false;
};

/// Whether the head, not whole yet, must end: past its bound, slower than the floor since the
/// request went, or silent.
bool head_ends(Transfer& transfer) {
  if (transfer.head.ending() != answer_pace::Ending::none) return true;
  return !transfer.headers_done && !transfer.head.tick();
}

/// Runs one call of the sink; false when it says stop or throws.
template <class Call>
bool feed(Transfer& transfer, Call&& call) {
  try {
    if (call()) return true;
  } catch (...) {
    transfer.thrown = std::current_exception();
  }
  transfer.stopped = true;
  return false;
}

/// Hands the answer's status, headers and URL to the sink, once.
bool deliver_head(Transfer& transfer) {
  transfer.head_sent = true;
  if (!transfer.sink->head) return true;
  return feed(transfer, [&] { return transfer.sink->head(transfer.response); });
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.redirect || length == 0) return length;
  if (std::string* gathered = transfer.gather) {
    if (gathered->size() >= transfer.gather_limit) {
      transfer.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // Room for a whole chunk once a second piece comes: a small body takes no more than its size.
    if (!gathered->empty() && gathered->capacity() < transfer.gather_limit)
      gathered->reserve(transfer.gather_limit);
    gathered->append(data, length);
    return length;
  }
  if (!transfer.sink->chunk) return length;
  // Anything short of `length` makes libcurl end the transfer with a write error.
  return feed(transfer, [&] { return transfer.sink->chunk(std::string_view(data, length)); }) ? length : 0;
}

/// Hands libcurl the next piece of a streamed body; a source that fails, ends early or runs past
/// its announced length aborts the transfer.
std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const BodySource& source = *transfer.source;
  const std::uint64_t left = source.length ? *source.length - transfer.sent : size * count;
  if (left == 0) return 0;
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, left));
  std::expected<std::size_t, std::string> read;
  try {
    read = source.read(std::span<char>(buffer, room));
  } catch (...) {
    transfer.thrown = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
  if (read && *read == 0 && !source.length) return 0;
  if (!read) {
    transfer.source_error = std::move(read.error());
  } else if (*read == 0) {
    transfer.source_error = fmt::format("the body ended after {} of {} bytes", transfer.sent, *source.length);
  } else if (*read > room) {
    transfer.source_error = source.length
                                ? fmt::format("the body is longer than its {} bytes", *source.length)
                                : fmt::format("the body gave {} bytes for {}", *read, room);
  } else {
    transfer.sent += *read;
    return *read;
  }
  return CURL_READFUNC_ABORT;
}

/// The status code of a status line ("HTTP/1.1 404 Not Found", "HTTP/2 200"), or 0.
std::uint16_t status_of(std::string_view line) {
  const auto space = line.find(' ');
  std::uint16_t status = 0;
  if (space != std::string_view::npos) {
    const std::string_view rest = line.substr(space + 1);
    std::from_chars(rest.data(), rest.data() + rest.size(), status);
  }
  return status;
}

bool is_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

/// Collects the headers of the last response of a transfer; interim (1xx) answers are dropped.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (head_ends(transfer)) return 0;
  // Trailers after the body are not the head's.
  if (!transfer.headers_done && !transfer.head.feed(static_cast<std::uint64_t>(line.size()))) return 0;
  if (line.starts_with("HTTP/")) {
    transfer.response.headers.clear();
    transfer.headers_done = false;
    transfer.response.status = status_of(line);
    transfer.interim = transfer.response.status / 100 == 1;
  } else if (line == "\r\n" || line == "\n") {
    if (transfer.interim) return size * count;
    transfer.headers_done = true;
    transfer.redirect =
        is_redirect(transfer.response.status) && transfer.response.header("location").has_value();
    if (transfer.redirect) return size * count;
    char* effective = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) transfer.response.url = effective;
    if (!deliver_head(transfer)) return 0;
  } else if ((line.front() == ' ' || line.front() == '\t') && !transfer.response.headers.empty()) {
    // A folded line continues the previous header's value.
    auto& last = transfer.response.headers.back().value;
    last += ' ';
    last += trim(line);
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.response.headers.push_back(
        {ascii_lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return size * count;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    if (auto* next = curl_slist_append(list, line.c_str())) list = next;
  }
};

/// Where a redirect answer sends the request next: the method and whether the body goes along.
void follow_method(std::uint16_t status, Request& request) {
  const bool to_get = (status == 303 && request.method != "HEAD") ||
                      ((status == 301 || status == 302) && request.method == "POST");
  if (!to_get) return;
  request.method = "GET";
  request.body.reset();
  std::erase_if(request.headers, [](const Header& header) {
    return iequals(header.name, "content-type") || iequals(header.name, "content-length");
  });
}

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  (*static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user))[data].lock();
}
void unlock_share(CURL*, curl_lock_data data, void* user) {
  (*static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user))[data].unlock();
}

/// How much libcurl reads from the connection at once (its default is 16 KiB).
constexpr long kReceiveBuffer = 256 * 1024;
/// How much of a streamed body libcurl asks for at once (its default is 64 KiB): a large upload
/// then costs a sixteenth of the reads, sends and waits it did.
constexpr long kSendBuffer = 1024 * 1024;

/// One hop of a request on a transfer handle: what libcurl's callbacks collect, and what its
/// settings point to. It stays in place for as long as libcurl may use it.
struct Hop {
  Transfer transfer;
  HeaderList headers;
  std::stop_token stop;
  char error_text[CURL_ERROR_SIZE] = {};
};

/// Asks libcurl to abandon the transfer once a stop is requested, once its head must end
/// (answer_pace), or once the sink's tick says stop; it calls this about once a second while
/// waiting, and more often while bytes move.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t upload_total, curl_off_t uploaded) {
  auto& hop = *static_cast<Hop*>(user);
  Transfer& transfer = hop.transfer;
  // The head is awaited from when the request's last byte went. Where the pace, not libcurl's stall
  // limit, judges silence, a request body that stops going out is silence too.
  if (uploaded < upload_total && (uploaded != transfer.uploaded || !transfer.paced_stall)) {
    transfer.uploaded = uploaded;
    transfer.head.expect();
  }
  if (hop.stop.stop_requested() || head_ends(transfer)) return 1;
  if (transfer.head_sent && !transfer.redirect && transfer.sink->tick &&
      !feed(transfer, [&] { return transfer.sink->tick(); }))
    return 1;
  return 0;
}

/// Sets `easy` up for one hop of `request`, answered into `hop`: the body goes to `sink` unless the
/// answer is a redirect to follow. `left`: what remains of the request's limit. The failure when
/// the request cannot be sent.
std::optional<Failure> prepare(Hop& hop, CURL* easy, const Request& request, const Waits& waits,
                               std::optional<std::chrono::milliseconds> left, const BodySink& sink,
                               const std::stop_token& stop) {
  Transfer& transfer = hop.transfer;
  transfer = Transfer{.easy = easy, .sink = &sink, .response = {.url = request.url}};
  transfer.head = answer_pace::Meter(answer_pace::Naming::head(request.method, request.url),
                                     answer_pace::rule(), bound::kHead);
  transfer.head.expect();
  if (request.source && request.body)
    return Failure{fmt::format("request to {} has two bodies", request.url)};
  HeaderList& headers = hop.headers;
  bool has_content_type = false;
  for (const auto& header : request.headers) {
    if (auto problem = header_problem(header.name, header.value)) return Failure{*problem};
    has_content_type = has_content_type || iequals(header.name, "content-type");
    headers.add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  // libcurl would otherwise add a form content type to bodies and wait for 100-continue.
  if (!has_content_type) headers.add("Content-Type:");
  headers.add("Expect:");

  const bool sends_body =
      request.body || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
  if (request.source) {
    // Sent as it is read, its length announced up front when known (no chunked encoding then), never
    // after a 100-continue.
    transfer.source = &*request.source;
    const auto length = request.source->length ? static_cast<curl_off_t>(*request.source->length) : -1;
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
    if (length < 0 || length >= kSendBuffer) curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kSendBuffer);
    if (request.method == "PUT") {
      curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, length);
    } else {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, length);
      if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && !request.body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    if (sends_body) {
      // Never a null pointer: libcurl would then read the body from standard input.
      const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view("");
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    }
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, hop.error_text);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                   static_cast<long>(request.http1 ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, request.raw_body ? nullptr : "");
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, request.raw_body ? 0L : 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // The path goes out as given: an object named "a/../b" is a name, not a way up.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(waits.connect.count()));
  // Below one byte a second for the whole stall time: nothing is moving. An answer kept alive with
  // a blank every few seconds is slower than that while it moves: the sink's tick judges its
  // silence instead (answer_pace).
  transfer.paced_stall = request.kept_alive && sink.tick;
  if (!transfer.paced_stall) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(waits.stall.count()));
  }
  transfer.limited = left.has_value();
  if (left) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(left->count())));
  // Large bodies (logs, downloads) reach the sink in fewer, larger pieces; a piece is still handed
  // on as soon as it arrives, never held back to fill the buffer.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  hop.stop = stop;
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &hop);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  return std::nullopt;
}

/// How a failure for a reason of answer_pace is told apart.
Failure::Why why_ended(answer_pace::Ending ending) {
  return ending == answer_pace::Ending::silence ? Failure::Why::silent : Failure::Why::too_large;
}

/// How a hop that libcurl ended with `code`, before an answer, is told apart: once connected, a time
/// out is the stall limit's (below a byte a second for the stall time), unless the request's own
/// limit had run out.
Failure::Why why_timed_out(const Transfer& transfer, CURLcode code) {
  if (code != CURLE_OPERATION_TIMEDOUT) return Failure::Why::other;
  curl_off_t connected = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_CONNECT_TIME_T, &connected);
  return connected > 0 && !transfer.limited ? Failure::Why::silent : Failure::Why::timed_out;
}

/// Completes `hop.transfer` once libcurl has ended the hop with `code`: its status, final URL and
/// how its body ended. The failure when no answer came.
std::optional<Failure> conclude(Hop& hop, CURL* easy, const Request& request, CURLcode code) {
  Transfer& transfer = hop.transfer;
  // The buffer lives with the hop only.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  const char* error_text = hop.error_text;
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  transfer.response.url = effective ? effective : request.url;
  transfer.response.status = static_cast<std::uint16_t>(status);
  if (code != CURLE_OK && !transfer.headers_done) {
    // A header line longer than libcurl holds ends the transfer as if memory had run out, saying
    // no more; once the request has gone, that is a head past its bound too.
    long sent = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &sent);
    if (code == CURLE_OUT_OF_MEMORY && sent > 0) {
      return Failure{fmt::format("the headers of the answer of {} {} are {}", request.method,
                                 log::mask_url(request.url), platform::larger_than(bound::kHead)),
                     Failure::Why::too_large};
    }
    if (auto ended = transfer.head.sentence())
      return Failure{std::move(*ended), why_ended(transfer.head.ending())};
  }
  if (code != CURLE_OK) {
    std::string detail = transfer.source_error ? "reading the request body: " + *transfer.source_error
                         : transfer.stopped    ? std::string("stopped by the receiver")
                         : code == CURLE_ABORTED_BY_CALLBACK ? std::string("cancelled")
                         : *error_text                       ? std::string(error_text)
                                                             : std::string(curl_easy_strerror(code));
    if (!(transfer.headers_done && status > 0)) {
      return Failure{fmt::format("request to {} failed: {}", request.url, detail),
                     why_timed_out(transfer, code)};
    }
    transfer.response.body_error = fmt::format("reading the body from {} failed: {}", request.url, detail);
  }
  return std::nullopt;
}

Failure cancelled(std::string_view url) {
  return Failure{fmt::format("request to {} failed: cancelled", url)};
}

/// A request as it goes hop after hop: where a redirect sends it next, and what it drops on the
/// way.
class Route {
 public:
  Route(const Request& original, const Waits& waits)
      : original_url_(original.url),
        request_(original),
        first_origin_(origin_of(original.url)),
        waits_(waits) {}

  const Request& request() const { return request_; }
  /// What remains of the request's time limit, if it has one.
  std::optional<std::chrono::milliseconds> left() const {
    if (!waits_.total) return std::nullopt;
    return *waits_.total -
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
  }
  /// After a hop of `easy` that ended in `transfer`: true when it is a redirect to follow, the
  /// request then naming where it leads; false when it is the answer; or why it cannot go on.
  std::expected<bool, Failure> follow(CURL* easy, const Transfer& transfer, const std::stop_token& stop) {
    char* location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    const std::uint16_t status = transfer.response.status;
    // A redirect whose body broke off is the answer after all; so is one asking to resend a
    // streamed body, which cannot be read twice.
    if (!is_redirect(status) || !location || transfer.response.body_error || request_.source) return false;
    if (hops_ == HttpClient::kMaxRedirects) {
      return std::unexpected(Failure{fmt::format("request to {} failed: more than {} redirects",
                                                 original_url_, HttpClient::kMaxRedirects)});
    }
    if (stop.stop_requested()) return std::unexpected(cancelled(original_url_));
    const auto refused = [&](std::string_view why) {
      return std::unexpected(
          Failure{fmt::format("request to {} failed: redirected to {}, which is not followed: {}",
                              original_url_, log::mask_url(location), why),
                  Failure::Why::redirect_refused});
    };
    // Whatever was sealed by TLS stays so: a redirect never sends the request on in clear.
    if (scheme_of(request_.url) == "https" && scheme_of(location) != "https")
      return refused("it leaves HTTPS");
    ++hops_;
    request_.url = location;
    follow_method(status, request_);
    // Credentials are for the origin they were given for, never for the one a redirect names; so is
    // a body, which may hold them (a password form, a store's keys).
    if (const auto next = origin_of(request_.url); !next || next != first_origin_) {
      if (request_.body) return refused("the request's body is only sent to the host it was meant for");
      std::erase_if(request_.headers, is_credential);
    }
    // The host a header names is the first hop's; libcurl names each hop's own.
    std::erase_if(request_.headers, [](const Header& header) { return iequals(header.name, "host"); });
    return true;
  }

 private:
  std::string original_url_;
  Request request_;
  std::optional<std::string> first_origin_;
  Waits waits_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  int hops_ = 0;
};

/// Sets `easy` up for the next hop of `route` by `client`, answered into `hop`; the failure when it
/// cannot be sent.
std::optional<Failure> start_hop(const HttpClient& client, const Waits& waits, Hop& hop, CURL* easy,
                                 const Route& route, const BodySink& sink, const std::stop_token& stop) {
  const Request& request = route.request();
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  if (auto set = client.configure(easy, request.url); !set)
    return Failure{fmt::format("request to {} failed: {}", request.url, set.error())};
  return prepare(hop, easy, request, waits, route.left(), sink, stop);
}

/// The handle last kept idle in `pool`, or nothing when none is.
template <class Handle>
std::optional<Handle> take_idle(std::mutex& lock, std::vector<Handle>& pool) {
  std::scoped_lock held(lock);
  if (pool.empty()) return std::nullopt;
  const Handle handle = pool.back();
  pool.pop_back();
  return handle;
}

/// Keeps `handle` idle in `pool` for the next request, with its live connections; false when the
/// pool is full and the caller is to free it.
template <class Handle>
bool keep_idle(std::mutex& lock, std::vector<Handle>& pool, Handle handle) {
  std::scoped_lock held(lock);
  if (pool.size() >= kPoolSize) return false;
  pool.push_back(handle);
  return true;
}

/// Makes libcurl ready for use by many threads; done once, before the first handle. Not before:
/// the library is opened then (libcurl.cpp), and a command answered without HTTP never opens it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Failure no_transfer() {
  return Failure{libcurl::cannot_create("an HTTP transfer")};
}

}  // namespace

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& header : headers) {
    if (iequals(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::optional<std::string> header_problem(std::string_view name, std::string_view value) {
  return http::header_problem(name, value, http::HeaderRoad::http);
}

std::string_view reason_phrase(int status) {
  struct Row {
    int status;
    std::string_view phrase;
  };
  static constexpr Row kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  const auto* row = std::ranges::find(kPhrases, status, &Row::status);
  return row == std::end(kPhrases) ? std::string_view() : row->phrase;
}

namespace {

/// libcurl's hook for a socket it made, before it connects.
int set_socket_options(void*, curl_socket_t fd, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) (void)keepalive::enable(fd);
  return CURL_SOCKOPT_OK;
}

}  // namespace

std::shared_ptr<HttpClient> HttpClient::make(Waits waits) {
  return std::make_shared<HttpClient>(Private{}, waits);
}

HttpClient::HttpClient(Private, Waits waits)
    : proxies_{env_either("http_proxy", "HTTP_PROXY"), env_either("https_proxy", "HTTPS_PROXY"),
               env_either("no_proxy", "NO_PROXY")},
      waits_(waits) {}

HttpClient::~HttpClient() {
  for (CURL* easy : pool_) curl_easy_cleanup(easy);
  for (const Pair& pair : pairs_) free_pair(pair);
  if (share_) curl_share_cleanup(share_);
}

CURL* HttpClient::new_handle() {
  global_init();
  return curl_easy_init();
}

CURLSH* HttpClient::share() const {
  std::call_once(share_made_, [this] {
    global_init();
    share_ = curl_share_init();
    if (!share_) return;
    // Connections stay with the handle that opened them (libcurl does not support sharing a
    // connection cache between threads); name lookups and TLS sessions are shared.
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock_share);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock_share);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, &share_locks_);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  });
  return share_;
}

std::expected<void, std::string> HttpClient::configure(CURL* easy, std::string_view url) const {
  const std::string scheme = scheme_of(url);
  const auto bundle = platform::ca_bundle_path();
  if (!bundle && (scheme == "https" || scheme == "wss")) return std::unexpected(bundle.error());
  curl_easy_setopt(easy, CURLOPT_SHARE, share());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A connection in clear reads no bundle: a refused one only stops those over TLS.
  curl_easy_setopt(easy, CURLOPT_CAINFO, bundle ? bundle->c_str() : nullptr);
  // Only the bundle decides which authorities are trusted.
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, nullptr);
  // Chosen here rather than by libcurl, which ignores upper-case HTTP_PROXY; an empty text
  // turns proxies off.
  const std::string& proxy = scheme == "https" || scheme == "wss" ? proxies_.https : proxies_.http;
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, proxies_.no_proxy.c_str());
  // Every socket the handle opens, a proxy's included, gets the program's keepalive (the probe
  // count libcurl cannot set).
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, set_socket_options);
  return {};
}

CURL* HttpClient::take_handle() const {
  if (auto easy = take_idle(pool_lock_, pool_)) return *easy;
  return new_handle();
}

void HttpClient::give_back(CURL* easy) const {
  // Drops every option of the last request.
  curl_easy_reset(easy);
  if (!keep_idle(pool_lock_, pool_, easy)) curl_easy_cleanup(easy);
}

HttpClient::Pair HttpClient::take_pair() const {
  if (auto pair = take_idle(pool_lock_, pairs_)) return *pair;
  CURL* easy = new_handle();
  return {easy, easy ? curl_multi_init() : nullptr};
}

void HttpClient::give_back(Pair pair) const {
  if (pair.easy) curl_easy_reset(pair.easy);
  if (pair.easy && pair.multi && keep_idle(pool_lock_, pairs_, pair)) return;
  free_pair(pair);
}

void HttpClient::free_pair(Pair pair) {
  if (pair.multi) curl_multi_cleanup(pair.multi);
  if (pair.easy) curl_easy_cleanup(pair.easy);
}

answer_pace::Meter& BoundedBody::meter() {
  if (!meter_) {
    meter_.emplace(answer_pace::Naming{}, rule_);
    if (kept_alive_) meter_->kept_alive();
  }
  return *meter_;
}

bool BoundedBody::append(std::string_view piece) {
  if (over_ || unheld_ || (meter_ && meter_->ending() != answer_pace::Ending::none)) return false;
  const std::size_t room = bound_ - body_.size();
  try {
    body_.append(piece.substr(0, room));
  } catch (const std::bad_alloc&) {
    unheld_ = true;
    body_ = std::string();
    return false;
  }
  over_ = piece.size() > room;
  if (over_) return false;
  return meter().feed(piece);
}

bool BoundedBody::tick() {
  return !over_ && !unheld_ && meter().tick();
}

std::string BoundedBody::take_cut() && {
  return over_ ? log::mask_registered_cut(body_) : std::move(body_);
}

std::optional<std::string> BoundedBody::problem(std::string_view method, std::string_view url) const {
  const bool ended = meter_ && meter_->ending() != answer_pace::Ending::none;
  if (!over_ && !unheld_ && !ended) return std::nullopt;
  const auto naming = answer_pace::Naming::body(method, url);
  if (unheld_) return naming.answer + " cannot be held in memory";
  if (over_) return fmt::format("{} is {}", naming.answer, platform::larger_than(bound_));
  return meter_->sentence(naming);
}

std::expected<Response, Failure> HttpClient::send(const Request& request, Bounds bounds) const {
  // The bound is the final answer's, known by its status; the head comes before any byte of it.
  std::optional<BoundedBody> body;
  auto answer = stream(request, {.head =
                                     [&](const Response& head) {
                                       const bool accepted = head.status / 100 == 2;
                                       body.emplace(accepted ? bounds.accepted : bounds.refused,
                                                    answer_pace::rule(), accepted && request.kept_alive);
                                       // The body's silence is timed from its head.
                                       return body->tick();
                                     },
                                 .chunk = [&body](std::string_view chunk) { return body->append(chunk); },
                                 .tick = [&body] { return !body || body->tick(); }});
  if (!answer || !body) return answer;
  const bool refused = answer->status / 100 != 2;
  if (body->past() && refused && bounds.cut_refusal) {
    // What ran on past the bound is not the answer's, nor is the breaking off it caused.
    answer->body = std::move(*body).take_cut();
    answer->body_error.reset();
    return answer;
  }
  if (auto problem = body->problem(request.method, request.url))
    return std::unexpected(Failure{std::move(*problem), why_ended(body->ending())});
  answer->body = std::move(*body).take();
  return answer;
}

std::expected<Response, Failure> HttpClient::stream(const Request& original, const BodySink& sink) const {
  const std::stop_token& stop = task::current_stop_token();
  if (stop.stop_requested()) return std::unexpected(cancelled(original.url));
  const auto give_back_handle = [this](CURL* easy) { give_back(easy); };
  const std::unique_ptr<CURL, decltype(give_back_handle)> easy(take_handle(), give_back_handle);
  if (!easy) return std::unexpected(no_transfer());
  Route route(original, waits_);
  for (;;) {
    Hop hop;
    if (auto failure = start_hop(*this, waits_, hop, easy.get(), route, sink, stop))
      return std::unexpected(std::move(*failure));
    const CURLcode code = curl_easy_perform(easy.get());
    if (auto failure = conclude(hop, easy.get(), route.request(), code))
      return std::unexpected(std::move(*failure));
    if (hop.transfer.thrown) std::rethrow_exception(hop.transfer.thrown);
    const auto followed = route.follow(easy.get(), hop.transfer, stop);
    if (!followed) return std::unexpected(followed.error());
    if (!*followed) {
      if (!hop.transfer.head_sent) deliver_head(hop.transfer);
      if (hop.transfer.thrown) std::rethrow_exception(hop.transfer.thrown);
      return std::move(hop.transfer.response);
    }
    curl_easy_reset(easy.get());
  }
}

/// A body pulled by its reader: the transfer moves on only inside `next`, on the reader's thread,
/// driven through a multi handle that keeps the connection for the next transfer of its pair.
class HttpClient::Pulled final : public PulledBody {
 public:
  Pulled(std::shared_ptr<const HttpClient> client, const Request& request, std::size_t chunk)
      : client_(std::move(client)),
        pair_(client_->take_pair()),
        route_(request, client_->waits_),
        chunk_(std::max<std::size_t>(chunk, 1)),
        stop_(task::current_stop_token()) {}
  ~Pulled() override {
    // Removing a transfer that has not ended abandons it, and its connection with it.
    if (added_) curl_multi_remove_handle(pair_.multi, pair_.easy);
    client_->give_back(pair_);
  }
  Pulled(const Pulled&) = delete;
  Pulled& operator=(const Pulled&) = delete;

  /// Runs the request, hop after hop, until the final answer's head is in; or why it failed.
  std::optional<Failure> start() {
    if (!pair_.easy || !pair_.multi) return no_transfer();
    if (stop_.stop_requested()) return cancelled(route_.request().url);
    for (;;) {
      hop_ = std::make_unique<Hop>();
      if (auto failure = start_hop(*client_, client_->waits_, *hop_, pair_.easy, route_, kNoSink, stop_))
        return failure;
      hop_->transfer.gather = &pending_;
      hop_->transfer.gather_limit = chunk_;
      curl_multi_add_handle(pair_.multi, pair_.easy);
      added_ = true;
      drive([&] { return hop_->transfer.head_sent; });
      if (!ended_) return std::nullopt;
      const bool head_in = hop_->transfer.head_sent;
      if (auto failure = end()) return failure;
      if (head_in) return std::nullopt;
      const auto followed = route_.follow(pair_.easy, hop_->transfer, stop_);
      if (!followed) return followed.error();
      if (!*followed) {
        // Ended without its head handed over: a redirect that is the answer after all.
        hop_->transfer.head_sent = true;
        return std::nullopt;
      }
      pending_.clear();
      ended_ = false;
      curl_easy_reset(pair_.easy);
    }
  }

  const Response& head() const override { return hop_->transfer.response; }

  std::expected<std::optional<std::string>, std::string> next() override {
    if (pending_.empty() && !ended_) {
      if (std::exchange(hop_->transfer.paused, false)) curl_easy_pause(pair_.easy, CURLPAUSE_CONT);
      drive([&] { return !pending_.empty(); });
      if (ended_ && added_) end();
    }
    if (!pending_.empty()) return std::exchange(pending_, std::string());
    if (auto& broken = hop_->transfer.response.body_error) return std::unexpected(*std::exchange(broken, {}));
    return std::nullopt;
  }

 private:
  static constexpr int kPollMilliseconds = 1000;
  static inline const BodySink kNoSink{};

  /// Lets libcurl move the transfer on, waiting for its connection as needed, until `enough` or
  /// the transfer has ended.
  template <class Enough>
  void drive(const Enough& enough) {
    while (!ended_ && !enough()) {
      int running = 0;
      if (curl_multi_perform(pair_.multi, &running) != CURLM_OK) finish(CURLE_FAILED_INIT);
      int queued = 0;
      while (const CURLMsg* message = curl_multi_info_read(pair_.multi, &queued)) {
        if (message->msg == CURLMSG_DONE) finish(message->data.result);
      }
      if (ended_ || enough()) return;
      curl_multi_poll(pair_.multi, nullptr, 0, kPollMilliseconds, nullptr);
    }
  }
  void finish(CURLcode code) {
    ended_ = true;
    code_ = code;
  }
  /// Takes the ended transfer off the multi handle and completes its answer; the failure when no
  /// answer came.
  std::optional<Failure> end() {
    curl_multi_remove_handle(pair_.multi, pair_.easy);
    added_ = false;
    auto failure = conclude(*hop_, pair_.easy, route_.request(), code_);
    // A head already handed over stays the answer: what went wrong is the body's.
    if (failure && hop_->transfer.head_sent) {
      hop_->transfer.response.body_error = std::move(failure->message);
      return std::nullopt;
    }
    return failure;
  }

  std::shared_ptr<const HttpClient> client_;
  Pair pair_;
  Route route_;
  std::size_t chunk_;
  std::stop_token stop_;
  std::unique_ptr<Hop> hop_;
  std::string pending_;
  bool added_ = false;
  bool ended_ = false;
  CURLcode code_ = CURLE_OK;
};

std::expected<std::unique_ptr<PulledBody>, Failure> HttpClient::open(const Request& request,
                                                                     std::size_t chunk) const {
  auto pulled = std::make_unique<Pulled>(shared_from_this(), request, chunk);
  if (auto failure = pulled->start()) return std::unexpected(std::move(*failure));
  return pulled;
}

}  // namespace zembu_common::utils::http_client
