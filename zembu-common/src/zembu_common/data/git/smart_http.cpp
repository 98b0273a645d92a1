#include <fmt/format.h>
#include <git2.h>
#include <git2/sys/credential.h>
#include <git2/sys/transport.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <zembu_common/data/git/pkt_meter.hpp>
#include <zembu_common/data/git/smart_http.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/http_client.hpp>
#include <zembu_common/utils/task.hpp>
#include <zembu_common/utils/text.hpp>
#include <zembu_common/utils/url/percent.hpp>
#include <zembu_grpc/userinfo.hpp>

namespace zembu_common::data::git {

namespace {

namespace http = utils::http_client;
namespace task = utils::task;
using utils::text::ascii_lower;

constexpr log::Logger logger("zembu_common::data::git");

/// How much of an answer is pulled at once: the git library reads 64 KiB at a time.
constexpr std::size_t kPiece = 64 * 1024;
/// The pieces of a push's pack written and not yet sent: the library writes a piece of up to 1 MiB
/// at a time, so at most a few MiB wait in memory for the connection.
constexpr std::size_t kPiecesAhead = 4;
/// How often a request goes again with new credentials. The operation's callback gives up sooner
/// (RemoteSession::kMaxCredentialAnswers); this bounds any other, as the git library bounds its own.
constexpr int kCredentialRounds = 8;

/// One request of the smart HTTP protocol and the answer it takes.
struct Service {
  std::string_view method;
  /// Appended to the repository's address.
  std::string_view path;
  /// The request body's content type; none for a GET.
  std::string_view request_type;
  std::string_view answer_type;
  PktMeter::Service service;
  /// The part of the conversation the answer starts with.
  GitPart first;
  /// The request body goes out as the library writes it: a push's pack, which is never held whole.
  bool streamed;
};

constexpr Service kUploadPackLs{"GET",
                                "/info/refs?service=git-upload-pack",
                                "",
                                "application/x-git-upload-pack-advertisement",
                                PktMeter::Service::upload_pack,
                                GitPart::advertisement,
                                false};
constexpr Service kUploadPack{"POST",
                              "/git-upload-pack",
                              "application/x-git-upload-pack-request",
                              "application/x-git-upload-pack-result",
                              PktMeter::Service::upload_pack,
                              GitPart::negotiation,
                              false};
constexpr Service kReceivePackLs{"GET",
                                 "/info/refs?service=git-receive-pack",
                                 "",
                                 "application/x-git-receive-pack-advertisement",
                                 PktMeter::Service::receive_pack,
                                 GitPart::advertisement,
                                 false};
constexpr Service kReceivePack{"POST",
                               "/git-receive-pack",
                               "application/x-git-receive-pack-request",
                               "application/x-git-receive-pack-result",
                               PktMeter::Service::receive_pack,
                               GitPart::report,
                               true};

/// Records `text` as the failure of the call the library made, which returns `code`.
int fail(std::string_view text, int klass = GIT_ERROR_HTTP, int code = GIT_ERROR) {
  git_error_set_str(klass, std::string(text).c_str());
  return code;
}

/// Runs a callback of the library's, whose exceptions must not cross into it.
template <class Call>
int guarded(Call&& call) noexcept {
  try {
    return call();
  } catch (const std::exception& thrown) {
    return fail(fmt::format("the HTTP transport failed: {}", thrown.what()));
  } catch (...) {
    return fail("the HTTP transport failed");
  }
}

/// The host of `url`, in lower case, without its port: whom credentials are for.
std::string host_of(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) return ascii_lower(rest.substr(0, rest.find(']') + 1));
  return ascii_lower(rest.substr(0, rest.find(':')));
}

/// What the library sent as its user agent: servers tell git clients by it.
const std::string& user_agent() {
  static const std::string agent = [] {
    int major = 0, minor = 0, revision = 0;
    git_libgit2_version(&major, &minor, &revision);
    return fmt::format("git/2.0 (libgit2 {}.{}.{})", major, minor, revision);
  }();
  return agent;
}

/// Whether a 401's challenges offer Basic, the one scheme the program has credentials for.
bool offers_basic(const http::Response& head) {
  return std::ranges::any_of(head.headers, [](const http::Header& header) {
    return header.name == "www-authenticate" && ascii_lower(header.value).find("basic") != std::string::npos;
  });
}

/// A content type without its parameters, in lower case.
std::string media_type(std::string_view value) {
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return ascii_lower(value);
}

using Opened = std::expected<std::unique_ptr<http::PulledBody>, http::Failure>;

/// The subtransport of one remote operation: where the repository is, and the credentials its
/// server took.
class Subtransport {
 public:
  explicit Subtransport(git_transport* owner) : owner_(owner), client_(http::HttpClient::make()) {}

  int action(git_smart_subtransport_stream** out, const char* url, git_smart_service_t action);
  int close() {
    base_.clear();
    user_.reset();
    authorization_.reset();
    return 0;
  }

  /// The repository's address as a failure shows it.
  std::string shown() const { return log::mask_url(base_); }
  const std::shared_ptr<http::HttpClient>& client() const { return client_; }

  /// The request of `service`, its body not yet set.
  http::Request request(const Service& service) const;
  /// Sends the request of `service` with `body` and takes its answer's head, asking for credentials
  /// and sending again while the server asks for them; the answer, or the code to return to the
  /// library (its failure recorded).
  std::expected<std::unique_ptr<http::PulledBody>, int> ask(const Service& service,
                                                            const std::optional<std::string>& body);
  /// Whether the head of `service`'s answer, sent to `url`, is one to read (true) or asks for
  /// credentials that may be given (false); else the code to return (its failure recorded). The
  /// first request's redirect moves the repository's address.
  std::expected<bool, int> judge(const Service& service, const std::string& url, const http::Response& head);
  /// The code for a request that got no answer (its failure recorded).
  int no_answer(const http::Failure& failure) const;

 private:
  /// Asks the operation's callback for credentials after `head` (a 401); the code to return when
  /// none can be had (its failure recorded).
  std::optional<int> take_credentials(const http::Response& head);

  git_transport* owner_;
  std::shared_ptr<http::HttpClient> client_;
  /// The repository's address, without user information, nor a slash at its end.
  std::string base_;
  /// The host the operation's first request went to: the only one credentials are sent to.
  std::string credential_host_;
  std::optional<std::string> user_;
  std::optional<std::string> authorization_;
};

/// Requests a stop of `target` when the token it is registered on is stopped.
struct ForwardStop {
  std::stop_source* target;
  void operator()() const noexcept { target->request_stop(); }
};

/// One request and its answer, as the library reads and writes them.
class Stream {
 public:
  Stream(Subtransport& owner, const Service& service)
      : owner_(owner), service_(service), forward_(task::current_stop_token(), ForwardStop{&stop_}) {}
  ~Stream() { abandon_push(); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  int read(char* buffer, std::size_t size, std::size_t* got);
  int write(const char* data, std::size_t length);

 private:
  /// Sends the request, or ends the push's, and takes its answer's head; the code to return when
  /// there is none to read.
  std::optional<int> open();
  void start_push();
  /// Ends the push's body and takes what the request came to.
  Opened finish_push();
  void abandon_push();
  /// Records `text` as this answer's failure: the code to return.
  int broke(std::string_view text) { return fail(text, GIT_ERROR_NET); }

  Subtransport& owner_;
  const Service& service_;
  std::string request_body_;
  /// The push's pack on its way: the pieces written, and the request that sends them, on a thread
  /// of its own, stopped with the stream or by whoever stops the operation.
  std::optional<task::Sender<std::string>> pieces_;
  task::JoinHandle<Opened> pushing_;
  std::stop_source stop_;
  std::stop_callback<ForwardStop> forward_;
  std::unique_ptr<http::PulledBody> answer_;
  std::optional<PktMeter> meter_;
  std::string pending_;
  std::size_t taken_ = 0;
  bool ended_ = false;
};

http::Request Subtransport::request(const Service& service) const {
  http::Request request{.method = std::string(service.method),
                        .url = base_ + std::string(service.path),
                        .headers = {{"User-Agent", user_agent()}},
                        .raw_body = true,
                        // As the git library spoke it: a push goes chunked, which some servers
                        // (lighttpd) take over HTTP/1.1 only.
                        .http1 = true};
  if (service.request_type.empty()) {
    request.headers.push_back({"Accept", "*/*"});
  } else {
    request.headers.push_back({"Content-Type", std::string(service.request_type)});
    request.headers.push_back({"Accept", std::string(service.answer_type)});
  }
  if (authorization_ && host_of(request.url) == credential_host_)
    request.headers.push_back({"Authorization", *authorization_, true});
  return request;
}

int Subtransport::no_answer(const http::Failure& failure) const {
  return fail(fmt::format("no answer came from the git server {}: {}", shown(), failure.message),
              GIT_ERROR_NET);
}

std::expected<std::unique_ptr<http::PulledBody>, int> Subtransport::ask(
    const Service& service, const std::optional<std::string>& body) {
  for (int round = 0;; ++round) {
    http::Request request = this->request(service);
    request.body = body;
    auto opened = client_->open(request, kPiece);
    if (!opened) return std::unexpected(no_answer(opened.error()));
    const auto readable = judge(service, request.url, (*opened)->head());
    if (!readable) return std::unexpected(readable.error());
    if (!*readable) {
      if (round == kCredentialRounds)
        return std::unexpected(fail(
            fmt::format("the git server {} refused the credentials {} times", shown(), kCredentialRounds),
            GIT_ERROR_HTTP, GIT_EAUTH));
      if (auto none = take_credentials((*opened)->head())) return std::unexpected(*none);
      continue;
    }
    return std::move(*opened);
  }
}

std::expected<bool, int> Subtransport::judge(const Service& service, const std::string& url,
                                             const http::Response& head) {
  const auto refuse = [](std::string_view text, int code = GIT_ERROR) {
    return std::unexpected(fail(text, GIT_ERROR_HTTP, code));
  };
  const std::string asked = fmt::format("{} {}", service.method, log::mask_url(url));
  if (service.method == "GET" && head.url != url) {
    // Redirected: the repository is where the redirect led, for the rest of the operation.
    if (!head.url.ends_with(service.path))
      return refuse(
          fmt::format("the git server {} redirected {} to {}, which is not the address of a git "
                      "repository",
                      shown(), asked, log::mask_url(head.url)));
    base_ = head.url.substr(0, head.url.size() - service.path.size());
  }
  if (head.status == 401) {
    if (host_of(head.url) != credential_host_)
      return refuse(fmt::format("the git server {} asks for credentials at {}, and they are only sent to {}",
                                shown(), log::mask_url(head.url), credential_host_),
                    GIT_EAUTH);
    // A push's pack cannot go twice: its credentials were taken with the advertisement.
    if (service.streamed || !offers_basic(head))
      return refuse(fmt::format("the git server {} refused {}: {} {}", shown(), asked, head.status,
                                http::reason_phrase(head.status)),
                    GIT_EAUTH);
    return false;
  }
  if (head.status != 200)
    return refuse(fmt::format("the git server {} answered {} with {} {}", shown(), asked, head.status,
                              http::reason_phrase(head.status)));
  const std::string type = media_type(head.header("content-type").value_or(""));
  if (type != service.answer_type)
    return refuse(
        fmt::format("the git server {} answered {} with content of type '{}', not '{}': no git "
                    "repository is served there over the smart HTTP protocol",
                    shown(), asked, type, service.answer_type));
  return true;
}

std::optional<int> Subtransport::take_credentials(const http::Response& head) {
  git_credential* credential = nullptr;
  const int code = git_transport_smart_credentials(&credential, owner_, user_ ? user_->c_str() : nullptr,
                                                   GIT_CREDENTIAL_USERPASS_PLAINTEXT);
  if (code < 0 && code != GIT_PASSTHROUGH) return code;  // the callback's refusal, recorded by it
  if (code != 0 || credential == nullptr)
    return fail(fmt::format("the git server {} asks for credentials, and the store has none (it answered {})",
                            shown(), log::mask_url(head.url)),
                GIT_ERROR_HTTP, GIT_EAUTH);
  const std::unique_ptr<git_credential, decltype(&git_credential_free)> held(credential, git_credential_free);
  if (credential->credtype != GIT_CREDENTIAL_USERPASS_PLAINTEXT)
    return fail(fmt::format("the git server {} asks for a user name and password, and the store has other "
                            "credentials",
                            shown()),
                GIT_ERROR_HTTP, GIT_EAUTH);
  const auto* plain = reinterpret_cast<const git_credential_userpass_plaintext*>(credential);
  authorization_ = "Basic " + utils::text::base64(fmt::format("{}:{}", plain->username ? plain->username : "",
                                                              plain->password ? plain->password : ""));
  return std::nullopt;
}

std::optional<int> Stream::open() {
  std::expected<std::unique_ptr<http::PulledBody>, int> opened;
  if (service_.streamed) {
    auto sent = finish_push();
    if (!sent) return owner_.no_answer(sent.error());
    const auto readable = owner_.judge(service_, owner_.request(service_).url, (*sent)->head());
    if (!readable) return readable.error();
    opened = std::move(*sent);
  } else {
    opened = owner_.ask(
        service_, service_.request_type.empty() ? std::nullopt : std::optional<std::string>(request_body_));
    if (!opened) return opened.error();
  }
  answer_ = std::move(*opened);
  // Over HTTP the advertisement begins with a line naming the service, ended by a flush-pkt of its own.
  meter_.emplace(owner_.shown(), service_.service, service_.first,
                 service_.first == GitPart::advertisement ? 2 : 1);
  return std::nullopt;
}

int Stream::read(char* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  if (!answer_)
    if (auto failed = open()) return *failed;
  while (taken_ == pending_.size()) {
    if (ended_) return 0;
    const auto awaited = utils::answer_pace::Clock::now();
    auto next = answer_->next();
    if (!next) {
      // The stall limit ends a silent answer: said as silence.
      if (auto silent = meter_->silent(awaited)) return broke(*silent);
      return broke(
          fmt::format("the answer of the git server {} broke off: {}", owner_.shown(), next.error()));
    }
    if (!*next) {
      ended_ = true;
      continue;
    }
    pending_ = std::move(**next);
    taken_ = 0;
    if (auto problem = meter_->feed(pending_)) return broke(*problem);
  }
  const std::size_t count = std::min(size, pending_.size() - taken_);
  std::memcpy(buffer, pending_.data() + taken_, count);
  taken_ += count;
  *got = count;
  return 0;
}

int Stream::write(const char* data, std::size_t length) {
  if (answer_) return fail("the HTTP transport was written to after its answer came");
  if (!service_.streamed) {
    if (service_.request_type.empty()) return fail("the HTTP transport was written to on a GET");
    // Wants and haves: a few KiB, written at once.
    request_body_.append(data, length);
    return 0;
  }
  if (!pushing_.joinable()) start_push();
  if (length == 0) return 0;
  if (pieces_ && pieces_->send(std::string(data, length))) return 0;
  // The request ended before its body did: its answer, or its failure, says why.
  if (auto failed = open()) return *failed;
  return fail(fmt::format("the git server {} answered the push before its pack was whole", owner_.shown()));
}

void Stream::start_push() {
  auto [sender, receiver] = task::channel<std::string>(kPiecesAhead);
  pieces_ = std::move(sender);
  auto shared = std::make_shared<task::Receiver<std::string>>(std::move(receiver));
  http::Request request = owner_.request(service_);
  request.source = http::BodySource{
      .length = std::nullopt,
      .read = [shared, piece = std::string(), at = std::size_t{0}](
                  std::span<char> buffer) mutable -> std::expected<std::size_t, std::string> {
        while (at == piece.size()) {
          auto next = shared->recv();
          if (!next) return std::unexpected(std::string("the push was abandoned before its pack was whole"));
          // The empty piece ends the pack.
          if (next->empty()) return 0;
          piece = std::move(*next);
          at = 0;
        }
        const std::size_t count = std::min(buffer.size(), piece.size() - at);
        std::memcpy(buffer.data(), piece.data() + at, count);
        at += count;
        return count;
      }};
  pushing_ = task::spawn(
      [client = owner_.client(), shared](http::Request request, std::stop_token stop) -> Opened {
        const task::StopScope scope(std::move(stop));
        auto opened = client->open(request, kPiece);
        // Whatever the library writes from now on has nowhere to go.
        shared->close();
        return opened;
      },
      std::move(request), stop_.get_token());
}

Opened Stream::finish_push() {
  if (!pushing_.joinable()) start_push();
  if (pieces_) {
    pieces_->send(std::string());
    pieces_.reset();
  }
  return pushing_.join();
}

void Stream::abandon_push() {
  if (!pushing_.joinable()) return;
  stop_.request_stop();
  // Without its end the pack is not sent as whole: the request fails.
  pieces_.reset();
  pushing_.join();
}

/// The library's views of a subtransport and a stream: its structure first, then ours.
struct SubtransportBox {
  git_smart_subtransport base;
  Subtransport* self;
};
struct StreamBox {
  git_smart_subtransport_stream base;
  Stream* self;
};

Stream& stream_of(git_smart_subtransport_stream* stream) {
  return *reinterpret_cast<StreamBox*>(stream)->self;
}
Subtransport& subtransport_of(git_smart_subtransport* subtransport) {
  return *reinterpret_cast<SubtransportBox*>(subtransport)->self;
}

int stream_read(git_smart_subtransport_stream* stream, char* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  const int code = guarded([&] { return stream_of(stream).read(buffer, size, got); });
  return code == 0 ? transported() : code;
}
int stream_write(git_smart_subtransport_stream* stream, const char* data, std::size_t length) {
  return guarded([&] { return stream_of(stream).write(data, length); });
}
void stream_free(git_smart_subtransport_stream* stream) {
  auto* box = reinterpret_cast<StreamBox*>(stream);
  delete box->self;
  delete box;
}

int Subtransport::action(git_smart_subtransport_stream** out, const char* url, git_smart_service_t action) {
  const Service* service = action == GIT_SERVICE_UPLOADPACK_LS    ? &kUploadPackLs
                           : action == GIT_SERVICE_UPLOADPACK     ? &kUploadPack
                           : action == GIT_SERVICE_RECEIVEPACK_LS ? &kReceivePackLs
                           : action == GIT_SERVICE_RECEIVEPACK    ? &kReceivePack
                                                                  : nullptr;
  if (service == nullptr) return fail("the HTTP transport was asked for an unknown service");
  if (base_.empty()) {
    // The first request of the operation, or the first after close(): the address the library names.
    const std::string_view given = url ? url : "";
    if (const auto range = zembu_grpc::userinfo::find(given)) {
      const std::string_view info = given.substr(range->begin, range->end - range->begin);
      user_ = utils::url::percent_decode(info.substr(0, info.find(':')));
    }
    base_ = zembu_grpc::userinfo::removed(given);
    while (base_.ends_with('/')) base_.pop_back();
    credential_host_ = host_of(base_);
  }
  auto box = std::make_unique<StreamBox>();
  box->base.read = stream_read;
  box->base.write = stream_write;
  box->base.free = stream_free;
  box->self = new Stream(*this, *service);
  *out = &box.release()->base;
  return 0;
}

int subtransport_action(git_smart_subtransport_stream** out, git_smart_subtransport* subtransport,
                        const char* url, git_smart_service_t action) {
  return guarded([&] {
    const int code = subtransport_of(subtransport).action(out, url, action);
    if (code == 0) (*out)->subtransport = subtransport;
    return code;
  });
}
int subtransport_close(git_smart_subtransport* subtransport) {
  return guarded([&] { return subtransport_of(subtransport).close(); });
}
void subtransport_free(git_smart_subtransport* subtransport) {
  auto* box = reinterpret_cast<SubtransportBox*>(subtransport);
  delete box->self;
  delete box;
}

int make_subtransport(git_smart_subtransport** out, git_transport* owner, void*) {
  return guarded([&] {
    auto box = std::make_unique<SubtransportBox>();
    box->base.action = subtransport_action;
    box->base.close = subtransport_close;
    box->base.free = subtransport_free;
    box->self = new Subtransport(owner);
    *out = &box.release()->base;
    return 0;
  });
}

int make_transport(git_transport** out, git_remote* owner, void*) {
  // Stateless: every request is one HTTP request, and the smart transport says again what it must.
  static git_smart_subtransport_definition definition{make_subtransport, 1, nullptr};
  return git_transport_smart(out, owner, &definition);
}

}  // namespace

GitResult<void> register_smart_http() {
  for (const char* scheme : {"http", "https"}) {
    const int code = git_transport_register(scheme, make_transport, nullptr);
    if (code < 0 && code != GIT_EEXISTS) return std::unexpected(GitFailure::last(code));
  }
  logger.debug("git over HTTP and HTTPS goes through the program's HTTP client");
  return {};
}

}  // namespace zembu_common::data::git
