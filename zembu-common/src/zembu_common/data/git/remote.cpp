/*
 * Answers libgit2's callbacks for one clone, fetch or push and turns what goes wrong there into
 * failures with the store's secrets masked. callbacks() runs the checks that can fail before
 * connecting, then hands out a table whose payload is the session, through which the static
 * callbacks reach its fields. A callback that refuses stores its reason in refusal_ and returns an
 * error code, and failure() later prefers that reason. Byte counts pass through an atomic to the
 * reporter's thread, which sends differences. remote_url() and the credentials callback belong
 * together: what the one strips from the address, the other reads again from the store's URL.
 */
#include <fmt/format.h>

#include <cstdio>
#include <zembu_common/data/git/known_hosts.hpp>
#include <zembu_common/data/git/remote.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/platform.hpp>
#include <zembu_common/utils/text.hpp>
#include <zembu_common/utils/url/percent.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/userinfo.hpp>

namespace zembu_common::data::git {

namespace {

constexpr log::Logger logger("zembu_common::data::git");
constexpr std::string_view kDefaultUser = "zembu-cli";

std::string oid_text(const git_oid* id) {
  // One character more than the hex digits, for the NUL that git_oid_tostr writes.
  char text[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(text, sizeof text, id);
  return text;
}

/// The user name and password that `git_url`'s user information holds, decoded; nothing without
/// user information. A lone token is a user name without password.
struct UrlLogin {
  std::string user;
  std::string password;
};
std::optional<UrlLogin> url_login(std::string_view git_url) {
  const auto range = zembu_grpc::userinfo::find(git_url);
  if (!range) return std::nullopt;
  const std::string_view info = git_url.substr(range->begin, range->end - range->begin);
  // Split before decoding, at the first colon, so an encoded colon stays in the user name and
  // later ones in the password: "a%3Ab:c:d" gives "a:b" and "c:d".
  const std::size_t colon = info.find(':');
  if (colon == std::string_view::npos) return UrlLogin{utils::url::percent_decode(info), {}};
  return UrlLogin{utils::url::percent_decode(info.substr(0, colon)),
                  utils::url::percent_decode(info.substr(colon + 1))};
}

bool http_scheme(std::string_view git_url) {
  const std::string scheme = utils::text::ascii_lower(git_url.substr(0, git_url.find("://")));
  return scheme == "http" || scheme == "https";
}

/// Whether libgit2 reaches `url` over SSH: an ssh:// address (or its ssh+git:// and git+ssh://
/// spellings), or an address without a scheme holding a ":" ("host:path") that is no local folder.
bool over_ssh(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos) {
    const std::string scheme = utils::text::ascii_lower(url.substr(0, scheme_end));
    return scheme == "ssh" || scheme == "ssh+git" || scheme == "git+ssh";
  }
  // With an error code the check does not throw: a path that cannot be examined counts as no
  // folder, so an address with a colon is then taken for SSH.
  std::error_code ignored;
  return url.find(':') != std::string_view::npos && !std::filesystem::is_directory(url, ignored);
}

/// Replaces every occurrence of `secret` in `text` by the mask.
void mask_all(std::string& text, std::string_view secret, std::string_view mask) {
  // An empty text is found at every position, so the loop below would insert masks without end.
  if (secret.empty()) return;
  // The search goes on behind the inserted mask, so it ends even when the mask itself contains the
  // secret.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + mask.size()))
    text.replace(at, secret.size(), mask);
}

}  // namespace

ProgressReporter::ProgressReporter(std::optional<ProgressSender> sender, std::chrono::milliseconds period) {
  // The thread works on this object's mutex, condition and counter. They are declared before
  // thread_, so they exist when it starts.
  if (sender)
    thread_ = utils::task::spawn(
        [this](ProgressSender sender, std::chrono::milliseconds period) { run(std::move(sender), period); },
        std::move(*sender), period);
}

ProgressReporter::~ProgressReporter() {
  {
    // Set under the mutex: otherwise the thread could test the flag, miss the notification and
    // sleep out a whole period.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.wait();
}

// Counts of 100, 250 and 250 at three wake-ups send 100, then 150, then nothing.
void ProgressReporter::run(ProgressSender sender, std::chrono::milliseconds period) {
  std::uint64_t sent = 0;
  bool open = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    // True only when stopping, false when the period ran out. It is read before the counter, so
    // the round that ends the thread still sees the final count.
    const bool last = wake_.wait_for(lock, period, [&] { return stopping_; });
    const std::uint64_t bytes = latest_.load(std::memory_order_relaxed);
    // After a failed send `open` stays false: nothing more is sent or logged, and the loop only
    // waits to be stopped.
    if (open && bytes > sent) {
      // Sending may block on a full channel. With the mutex held, the destructor could not set
      // stopping_ meanwhile.
      lock.unlock();
      open = sender.send(bytes - sent);
      if (!open) logger.error("Could not send result trough sender: Closed");
      sent = bytes;
      lock.lock();
    }
    if (last) return;
  }
}

// The credentials are kept by reference and must outlive the session.
RemoteSession::RemoteSession(const ai::dez::GitDataCredentials& credentials,
                             std::optional<ProgressSender> progress)
    : credentials_(credentials), reporter_(std::move(progress)) {}

GitResult<git_remote_callbacks> RemoteSession::callbacks() {
  // Judged before anything connects, so that a refused file is said as itself.
  if (utils::text::ascii_lower(credentials_.git_url().substr(0, 8)) == "https://")
    if (auto authorities = utils::platform::ca_bundle_path(); !authorities)
      return std::unexpected(GitFailure::own(std::move(authorities.error())));
  // certificate() compares host keys with these texts, so they must be loaded before the table is
  // handed out.
  if (over_ssh(remote_url(credentials_.git_url()))) {
    auto texts = known_hosts::read_files(known_hosts::default_files());
    if (!texts) return std::unexpected(GitFailure::own(std::move(texts.error())));
    known_hosts_ = std::move(*texts);
  }
  git_remote_callbacks callbacks = GIT_REMOTE_CALLBACKS_INIT;
  callbacks.credentials = &RemoteSession::credentials;
  callbacks.certificate_check = &RemoteSession::certificate;
  callbacks.transfer_progress = &RemoteSession::transfer;
  callbacks.push_transfer_progress = &RemoteSession::push_transfer;
  callbacks.sideband_progress = &RemoteSession::sideband;
  callbacks.update_tips = &RemoteSession::update_tips;
  callbacks.push_update_reference = &RemoteSession::push_status;
  callbacks.payload = this;
  return callbacks;
}

GitFailure RemoteSession::failure(int code) const {
  // A refusal is never cleared: once set, it replaces `code` too, so the caller sees the
  // callback's own code, such as GIT_EAUTH.
  GitFailure failure = refusal_ ? *refusal_ : GitFailure::last(code);
  failure.message = mask_secrets(credentials_, failure.message);
  return failure;
}

GitResult<void> RemoteSession::check(int code) const {
  if (code < 0) return std::unexpected(failure(code));
  return {};
}

// The first source that fits answers: basic auth, the login in an HTTP(S) address, the key file,
// then the SSH agent.
int RemoteSession::credentials(git_credential** out, const char* url, const char* user_from_url,
                               unsigned int allowed, void* payload) {
  auto& self = *static_cast<RemoteSession*>(payload);
  const auto& store = self.credentials_;
  const std::string masked = log::mask_url(url ? url : "");
  // The count covers the whole session: three requests are answered and the fourth is refused. An
  // SSH request for the user name alone uses up one of the three.
  if (self.credential_answers_ >= kMaxCredentialAnswers) {
    self.refusal_ =
        GitFailure{GIT_EAUTH, GIT_ERROR_CALLBACK,
                   fmt::format("authentication for {} failed: the credentials were refused {} times", masked,
                               kMaxCredentialAnswers)};
    return GIT_EAUTH;
  }
  ++self.credential_answers_;
  logger.debug(fmt::format("Answering credentials request {} for {}", self.credential_answers_, masked));
  // The remote's address holds no user information over HTTP(S) (remote_url): what the store's
  // URL had there is answered here.
  const auto login = url_login(store.git_url());
  // Left empty when no address names a user, so that the basic-auth name can step in before the
  // default one.
  std::optional<std::string> url_user;
  if (user_from_url && *user_from_url)
    url_user = user_from_url;
  else if (login && !login->user.empty())
    url_user = login->user;
  const std::string user = url_user.value_or(std::string(kDefaultUser));
  if (const auto& basic = store.basic_auth()) {
    const std::string name = url_user.value_or(basic->username);
    return git_credential_userpass_plaintext_new(out, name.c_str(), basic->password.c_str());
  }
  if (login && http_scheme(store.git_url()))
    return git_credential_userpass_plaintext_new(out, login->user.c_str(), login->password.c_str());
  // SSH asks for the user name alone first when the address names none.
  if (allowed == GIT_CREDENTIAL_USERNAME) return git_credential_username_new(out, user.c_str());
  if (const auto key = store.key_file_path())
    return git_credential_ssh_key_new(out, user.c_str(), nullptr, key->c_str(), nullptr);
  if (store.ssh_keypair()) return git_credential_ssh_key_from_agent(out, user.c_str());
  // No credentials: libgit2 reports that the remote asked for some.
  return GIT_PASSTHROUGH;
}

int RemoteSession::certificate(git_cert* cert, int /*valid*/, const char* host, void* payload) {
  // TLS peers are verified by the program's HTTP client (smart_http.hpp) and never come here; any
  // other certificate is left to libgit2.
  if (cert->cert_type != GIT_CERT_HOSTKEY_LIBSSH2) return GIT_PASSTHROUGH;
  auto& self = *static_cast<RemoteSession*>(payload);
  const auto* key = reinterpret_cast<const git_cert_hostkey*>(cert);
  const int port = known_hosts::ssh_port(self.credentials_.git_url());
  const std::string name = known_hosts::host_name(host ? host : "", port);
  // The check needs the raw key. A certificate that carries only hashes is refused, not let
  // through unchecked.
  if ((key->type & GIT_CERT_SSH_RAW) == 0 || key->hostkey == nullptr) {
    self.refusal_ = GitFailure{GIT_ECERTIFICATE, GIT_ERROR_SSH,
                               fmt::format("the SSH server {} showed no host key that can be checked", name)};
    return GIT_ECERTIFICATE;
  }
  // The key is binary and may hold zero bytes, so its length must be given.
  const std::string_view raw(key->hostkey, key->hostkey_len);
  const std::string print = known_hosts::fingerprint(raw);
  std::string reason;
  // Only Known returns 0. Whatever leaves the switch is refused below, with `reason` as the text.
  switch (known_hosts::check_texts(self.known_hosts_, host ? host : "", port, raw)) {
    case known_hosts::Verdict::Known:
      return 0;
    case known_hosts::Verdict::Unknown:
      // The port appears in the suggested command only when it is not the default: port 2222 gives
      // "ssh-keyscan -p 2222 host".
      reason = fmt::format(
          "the SSH host key of {} ({}) is not known: after checking its fingerprint, add its line to "
          "~/.ssh/known_hosts (ssh-keyscan{} {} prints it)",
          name, print, port == 22 ? "" : fmt::format(" -p {}", port), host ? host : "");
      break;
    case known_hosts::Verdict::Changed:
      reason = fmt::format(
          "the SSH host key of {} ({}) differs from the one in known_hosts: someone may be intercepting the "
          "connection; if the server's key was replaced, replace its line in ~/.ssh/known_hosts",
          name, print);
      break;
    case known_hosts::Verdict::Revoked:
      reason = fmt::format("the SSH host key of {} ({}) is revoked in known_hosts", name, print);
      break;
  }
  self.refusal_ = GitFailure{GIT_ECERTIFICATE, GIT_ERROR_SSH, std::move(reason)};
  return GIT_ECERTIFICATE;
}

// libgit2 passes the total so far, not an increment, so it can overwrite the last report. A
// non-zero return would cancel the transfer.
int RemoteSession::transfer(const git_indexer_progress* stats, void* payload) {
  static_cast<RemoteSession*>(payload)->reporter_.report(stats->received_bytes);
  return 0;
}

int RemoteSession::push_transfer(unsigned int, unsigned int, std::size_t bytes, void* payload) {
  static_cast<RemoteSession*>(payload)->reporter_.report(bytes);
  return 0;
}

// The text is not NUL-terminated, hence the view with its length.
int RemoteSession::sideband(const char* text, int length, void*) {
  if (logger.info.enabled() && length > 0)
    logger.info(fmt::format("remote: {}", std::string_view(text, static_cast<std::size_t>(length))));
  std::fflush(stdout);
  return 0;
}

int RemoteSession::update_tips(const char* name, const git_oid* old_id, const git_oid* new_id,
                               void* payload) {
  // Recorded before the log level is looked at, so moved_from() does not depend on logging. A zero
  // old id means the reference is new.
  if (!git_oid_is_zero(old_id)) static_cast<RemoteSession*>(payload)->moved_from_.emplace_back(name, *old_id);
  if (!logger.info.enabled()) return 0;
  if (git_oid_is_zero(old_id))
    logger.info(fmt::format("[new]     {:<20} {}", oid_text(new_id), name));
  else
    logger.info(fmt::format("[updated] {:<10}..{:<10} {}", oid_text(old_id), oid_text(new_id), name));
  return 0;
}

int RemoteSession::push_status(const char* name, const char* status, void* payload) {
  // A null status means the remote accepted the reference. A refusal still returns 0, so the
  // remaining references are reported too, and the caller must look at refused().
  if (status != nullptr)
    static_cast<RemoteSession*>(payload)->refused_.push_back(fmt::format("{}: {}", name, status));
  return 0;
}

std::string remote_url(std::string_view git_url) {
  const auto range = zembu_grpc::userinfo::find(git_url);
  if (!range) return std::string(git_url);
  if (http_scheme(git_url)) return zembu_grpc::userinfo::removed(git_url);
  const std::size_t colon = git_url.substr(0, range->end).find(':', range->begin);
  if (colon == std::string_view::npos) return std::string(git_url);
  return fmt::format("{}{}", git_url.substr(0, colon), git_url.substr(range->end));
}

std::string mask_secrets(const ai::dez::GitDataCredentials& credentials, std::string_view text) {
  std::string out(text);
  const std::string& url = credentials.git_url();
  // The whole URL goes first: if the password were masked inside it beforehand, the URL would no
  // longer match.
  mask_all(out, url, log::mask_url(url));
  if (const auto& basic = credentials.basic_auth()) mask_all(out, basic->password, log::kMask);
  return out;
}

error::Error to_error(const ai::dez::GitDataCredentials& credentials, const GitFailure& failure) {
  // The form Error::from_git gives a failure libgit2 still holds.
  std::string message;
  // Masked before the text takes its debug form, in which a secret might no longer match letter
  // for letter.
  zembu_grpc::debug::write_string(message, mask_secrets(credentials, failure.message));
  return error::Error::GitError{error::pretty_record("Error", {{"code", std::to_string(failure.code)},
                                                               {"class", std::to_string(failure.klass)},
                                                               {"message", message}})};
}

}  // namespace zembu_common::data::git
