#include <fmt/format.h>
#include <git2/sys/credential.h>
#include <git2/sys/transport.h>
#include <libssh2.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <expected>
#include <memory>
#include <mutex>
#include <stop_token>
#include <zembu_common/data/git/command_stream.hpp>
#include <zembu_common/data/git/pkt_meter.hpp>
#include <zembu_common/data/git/socket_wait.hpp>
#include <zembu_common/data/git/ssh_transport.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/answer_pace.hpp>
#include <zembu_common/utils/task.hpp>
#include <zembu_common/utils/text.hpp>
#include <zembu_common/utils/url/percent.hpp>

namespace zembu_common::data::git {

namespace {

constexpr log::Logger logger("zembu_common::data::git");

using Clock = std::chrono::steady_clock;
using socket_wait::kTick;
/// The most of the server's error output kept for the failure it explains.
constexpr std::size_t kMaxErrorOutput = 4096;
/// The most of a refusing command's output read past its refusal, for its error output to come.
constexpr std::uint64_t kRefusalTail = 1024 * 1024;
/// The most the server may send before its git command runs: the handshake, the host key, the
/// authentication and the opening of the channel take a few KiB.
constexpr std::uint64_t kSetupBound = 1024 * 1024;
/// What the server may send once the git command runs that carries none of the command's output:
/// the framing of the SSH packets (a few bytes in every 32 KiB) and the odd message of the protocol
/// take far less. libssh2 keeps every message it does not know until asked for it, which it never
/// is: without this, a server sending such messages would fill memory.
constexpr std::uint64_t kOverheadBound = 16 * 1024 * 1024;
constexpr std::array<std::string_view, 3> kSchemes = {"ssh", "ssh+git", "git+ssh"};

using command_stream::Failed;
template <class T>
using Step = command_stream::Step<T>;

/// `text` without the white space around it.
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string seconds(Clock::duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

/// One connection to an SSH server running one git command: its socket, the libssh2 session on it
/// and the channel of the command. Every call of libssh2 is made without blocking and repeated
/// after a wait (wait()) while it would block.
class Connection {
 public:
  Connection(git_transport* owner, SshAddress address)
      : owner_(owner),
        address_(std::move(address)),
        server_(ssh_server_name(address_)),
        stop_(utils::task::current_stop_token()),
        rule_(utils::answer_pace::rule()) {}
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// A connection to the server of `url` running `program` on its repository.
  static Step<std::unique_ptr<Connection>> open(git_transport* owner, std::string_view url,
                                                std::string_view program) {
    auto address = parse_ssh_address(url);
    if (!address) return std::unexpected(Failed{GIT_ERROR, "the SSH address names no host or no repository"});
    auto connection = std::make_unique<Connection>(owner, std::move(*address));
    if (auto started = connection->start(program); !started) return std::unexpected(started.error());
    return connection;
  }

  /// Connects, shakes hands, has the host key judged, authenticates and starts `program` on the
  /// repository's path.
  Step<void> start(std::string_view program) {
    program_ = std::string(program);
    if (auto connected = connect(); !connected) return connected;
    session_ = libssh2_session_init_ex(nullptr, nullptr, nullptr, this);
    if (session_ == nullptr) return fail(fmt::format("could not start an SSH session with {}", server_));
    libssh2_session_set_blocking(session_, 0);
    libssh2_session_callback_set(session_, LIBSSH2_CALLBACK_RECV,
                                 reinterpret_cast<void*>(&Connection::on_recv));
    libssh2_session_callback_set(session_, LIBSSH2_CALLBACK_SEND,
                                 reinterpret_cast<void*>(&Connection::on_send));
    step_ = "the handshake";
    if (auto shaken = call([&] { return libssh2_session_handshake(session_, fd_); }); !shaken)
      return std::unexpected(shaken.error());
    else if (*shaken < 0)
      return library_failure("the SSH handshake with {} failed");
    if (auto checked = check_host_key(); !checked) return checked;
    step_ = "authentication";
    if (auto authenticated = authenticate(); !authenticated) return authenticated;
    step_ = "the opening of the channel";
    auto channel = call_for([&] { return libssh2_channel_open_session(session_); });
    if (!channel) return std::unexpected(channel.error());
    if (*channel == nullptr) return library_failure("the SSH server {} opened no channel");
    channel_ = *channel;
    const std::string command = ssh_command(program_, address_.path);
    logger.debug(fmt::format("Running {} on the SSH server {}", command, server_));
    if (auto started = call([&] { return libssh2_channel_exec(channel_, command.c_str()); }); !started)
      return std::unexpected(started.error());
    else if (*started < 0)
      return library_failure(fmt::format("the SSH server {{}} did not run {}", program_));
    // From here the bytes are the git command's, whose parts the pkt-line meter bounds: only
    // silence is judged here, timed from the last byte either way.
    setup_ = false;
    setup_received_ = received_;
    parts_.emplace(command_stream::output_parts(server_, program_));
    meter_ = utils::answer_pace::Meter(naming(), command_stream::silence_only(rule_));
    return {};
  }

  /// Up to `size` bytes of the command's output, at least one; none once it has ended.
  Step<std::size_t> read(char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t got = libssh2_channel_read(channel_, buffer, size);
      if (auto stopped = reason(); !stopped) return std::unexpected(stopped.error());
      if (got > 0) {
        output_ += static_cast<std::uint64_t>(got);
        // The advertisement and the negotiation are read with their bounds and the floor.
        if (auto problem = parts_->feed(std::string_view(buffer, static_cast<std::size_t>(got)))) {
          if (parts_->refused()) return fail(said_with_error_output(std::move(*problem)));
          return fail(std::move(*problem));
        }
        return static_cast<std::size_t>(got);
      }
      if (got == 0) {
        // The command ended: its error output says why, when it says anything.
        drain_error_output();
        if (!error_output_.empty())
          return std::unexpected(Failed{GIT_EEOF, fmt::format("the SSH server {} answered: {}", server_,
                                                              server_words(trimmed(error_output_)))});
        return 0;
      }
      if (got != LIBSSH2_ERROR_EAGAIN) return library_failure("could not read from the SSH server {}");
      // Error output the server sends meanwhile is read as it comes, so that it never holds up
      // the channel (nor grows without end).
      drain_error_output();
      if (auto waited = wait(); !waited) return std::unexpected(waited.error());
    }
  }

  /// Writes all of `data` to the command's input.
  Step<void> write(std::string_view data) {
    while (!data.empty()) {
      const ssize_t put = libssh2_channel_write(channel_, data.data(), data.size());
      if (auto stopped = reason(); !stopped) return std::unexpected(stopped.error());
      if (put >= 0) {
        data.remove_prefix(static_cast<std::size_t>(put));
        continue;
      }
      if (put != LIBSSH2_ERROR_EAGAIN) return library_failure("could not write to the SSH server {}");
      if (auto waited = wait(); !waited) return std::unexpected(waited.error());
    }
    // A request has gone: the server begins its answer in its own time, the stall limit's.
    parts_->asked();
    return {};
  }

 private:
  // --- the socket

  Step<void> connect() {
    auto fd = socket_wait::connect(address_.host, address_.port, stop_, "the SSH server " + server_);
    if (!fd) return fail(std::move(fd.error()));
    fd_ = *fd;
    return started();
  }

  /// Connected: the answers of the setup are timed from now, at the rule's floor.
  Step<void> started() {
    const auto now = Clock::now();
    sent_at_ = now;
    meter_ = utils::answer_pace::Meter({}, rule_, kSetupBound, now);
    meter_.expect(now);
    return {};
  }

  /// Whether `fd` became ready for `events` before `deadline` (false when it did not); fails at a
  /// stop.
  Step<bool> wait_until(int fd, short events, Clock::time_point deadline) {
    auto ready = socket_wait::wait_until(fd, events, deadline, stop_, "the SSH server " + server_);
    if (!ready) return fail(std::move(ready.error()));
    return *ready;
  }

  // --- waiting on the session

  /// Waits until the session's socket is ready in the direction libssh2 blocked on, at most until
  /// the server has been silent for the rule's stall time (or took no byte for as long, when only
  /// sending waits); during the setup, also fails once what came falls below the floor.
  Step<void> wait() {
    const int directions = libssh2_session_block_directions(session_);
    short events = 0;
    if ((directions & LIBSSH2_SESSION_BLOCK_INBOUND) != 0) events |= POLLIN;
    if ((directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0) events |= POLLOUT;
    if (events == 0) events = POLLIN;
    for (;;) {
      const auto now = Clock::now();
      if (!meter_.tick(now)) return fail(*meter_.sentence(naming()));
      if (events == POLLOUT && now - sent_at_ >= rule_.silence)
        return fail(fmt::format("the SSH server {} took no byte for {} s {}", server_, seconds(rule_.silence),
                                setup_ ? "during " + step_ : "of what was sent to " + program_));
      auto ready = wait_until(fd_, events, now + kTick);
      if (!ready) return std::unexpected(ready.error());
      if (*ready) return {};
    }
  }

  /// How the answers awaited now are named in the sentence that ends them.
  utils::answer_pace::Naming naming() const {
    if (!setup_)
      return {.answer = fmt::format("the answer of {} on the SSH server {}", program_, server_),
              .during = fmt::format("while {} on the SSH server {} answered", program_, server_)};
    return {.answer = fmt::format("the answer of the SSH server {} during {}", server_, step_),
            .during = fmt::format("during {} with the SSH server {}", step_, server_)};
  }

  /// Calls `step` (a libssh2 call answering a code) again after each wait while it would block: the
  /// code it ended with.
  template <class Call>
  Step<int> call(Call step) {
    for (;;) {
      const int code = step();
      if (auto stopped = reason(); !stopped) return std::unexpected(stopped.error());
      if (code != LIBSSH2_ERROR_EAGAIN) return code;
      if (auto waited = wait(); !waited) return std::unexpected(waited.error());
    }
  }

  /// As call(), for a libssh2 call answering a pointer: null when it failed.
  template <class Call>
  auto call_for(Call step) -> Step<decltype(step())> {
    for (;;) {
      auto made = step();
      if (auto stopped = reason(); !stopped) return std::unexpected(stopped.error());
      if (made != nullptr || libssh2_session_last_errno(session_) != LIBSSH2_ERROR_EAGAIN) return made;
      if (auto waited = wait(); !waited) return std::unexpected(waited.error());
    }
  }

  /// The failure a wait inside a callback of libssh2's ended in, kept until the call returns; or the
  /// end the meter judged as bytes came.
  Step<void> reason() {
    if (callback_failure_) return std::unexpected(*std::exchange(callback_failure_, std::nullopt));
    if (meter_.ending() != utils::answer_pace::Ending::none) return fail(*meter_.sentence(naming()));
    if (!setup_ && received_ - setup_received_ > output_ + output_ / 8 + kOverheadBound)
      return fail(fmt::format("the SSH server {} sent {} bytes that carried no output of {}", server_,
                              received_ - setup_received_ - output_, program_));
    return {};
  }

  // --- libssh2's input and output

  static ssize_t on_recv(libssh2_socket_t fd, void* buffer, size_t length, int flags, void** abstract) {
    auto& self = *static_cast<Connection*>(*abstract);
    if (fd != self.fd_ && !self.ready_other(fd, POLLIN)) return -ETIMEDOUT;
    const ssize_t got = ::recv(fd, buffer, length, flags);
    if (got < 0) return errno == EWOULDBLOCK ? -EAGAIN : -errno;
    if (got > 0 && fd == self.fd_) {
      self.received_ += static_cast<std::uint64_t>(got);
      self.meter_.feed(static_cast<std::uint64_t>(got), Clock::now());
    }
    return got;
  }

  static ssize_t on_send(libssh2_socket_t fd, const void* buffer, size_t length, int flags, void** abstract) {
    auto& self = *static_cast<Connection*>(*abstract);
    if (fd != self.fd_ && !self.ready_other(fd, POLLOUT)) return -ETIMEDOUT;
    const ssize_t put = ::send(fd, buffer, length, flags | MSG_NOSIGNAL);
    if (put < 0) return errno == EWOULDBLOCK ? -EAGAIN : -errno;
    if (put > 0 && fd == self.fd_) {
      self.sent_at_ = Clock::now();
      // Once the git command runs, what goes out is a request the server answers in its own time:
      // its silence is timed from there.
      if (!self.setup_) self.meter_.expect(self.sent_at_);
    }
    return put;
  }

  /// libssh2 reaches the SSH agent on a blocking socket of its own: each of its reads and writes
  /// waits here first, at most the stall time, and not past a stop.
  bool ready_other(int fd, short events) {
    auto ready = wait_until(fd, events, Clock::now() + rule_.silence);
    if (ready && *ready) return true;
    callback_failure_ =
        ready ? Failed{GIT_ERROR, fmt::format("the SSH agent {} for {} s during authentication "
                                              "with the SSH server {}",
                                              events == POLLOUT ? "took no byte" : "sent nothing",
                                              seconds(rule_.silence), server_)}
              : ready.error();
    return false;
  }

  /// `refusal`, the git command's own, and what the command wrote on its error output by the time it
  /// ended: read on to the end of the channel, its output dropped, for at most the stall time of
  /// silence and kRefusalTail bytes.
  std::string said_with_error_output(std::string refusal) {
    std::array<char, 16 * 1024> scratch{};
    std::uint64_t dropped = 0;
    while (dropped < kRefusalTail) {
      const ssize_t got = libssh2_channel_read(channel_, scratch.data(), scratch.size());
      drain_error_output();
      if (got > 0) {
        dropped += static_cast<std::uint64_t>(got);
        output_ += static_cast<std::uint64_t>(got);
        continue;
      }
      if (got != LIBSSH2_ERROR_EAGAIN || libssh2_channel_eof(channel_) != 0 || !reason() || !wait()) break;
    }
    drain_error_output();
    const std::string_view said = trimmed(error_output_);
    if (said.empty()) return refusal;
    return fmt::format("{}; the SSH server {} said on its error output: {}", refusal, server_,
                       server_words(said));
  }

  void drain_error_output() {
    std::array<char, 4096> buffer{};
    for (;;) {
      const ssize_t got = libssh2_channel_read_stderr(channel_, buffer.data(), buffer.size());
      if (got <= 0) return;
      const std::size_t room = kMaxErrorOutput - std::min(kMaxErrorOutput, error_output_.size());
      error_output_.append(buffer.data(), std::min(room, static_cast<std::size_t>(got)));
      output_ += static_cast<std::uint64_t>(got);
    }
  }

  // --- the host key and the user

  Step<void> check_host_key() {
    git_cert_hostkey cert{};
    cert.parent.cert_type = GIT_CERT_HOSTKEY_LIBSSH2;
    std::size_t length = 0;
    int type = LIBSSH2_HOSTKEY_TYPE_UNKNOWN;
    if (const char* key = libssh2_session_hostkey(session_, &length, &type); key != nullptr) {
      cert.type = static_cast<git_cert_ssh_t>(cert.type | GIT_CERT_SSH_RAW);
      cert.hostkey = key;
      cert.hostkey_len = length;
      cert.raw_type = raw_type(type);
    }
    const auto hash = [&](int kind, unsigned char* into, std::size_t size, git_cert_ssh_t flag) {
      if (const char* digest = libssh2_hostkey_hash(session_, kind); digest != nullptr) {
        std::memcpy(into, digest, size);
        cert.type = static_cast<git_cert_ssh_t>(cert.type | flag);
      }
    };
    hash(LIBSSH2_HOSTKEY_HASH_SHA256, cert.hash_sha256, sizeof cert.hash_sha256, GIT_CERT_SSH_SHA256);
    hash(LIBSSH2_HOSTKEY_HASH_SHA1, cert.hash_sha1, sizeof cert.hash_sha1, GIT_CERT_SSH_SHA1);
    hash(LIBSSH2_HOSTKEY_HASH_MD5, cert.hash_md5, sizeof cert.hash_md5, GIT_CERT_SSH_MD5);
    git_error_clear();
    const int verdict = git_transport_smart_certificate_check(owner_, &cert.parent, 0, address_.host.c_str());
    if (verdict == 0) return {};
    // Without a judge the key is not trusted.
    if (verdict == GIT_PASSTHROUGH || verdict > 0)
      return fail(fmt::format("the SSH host key of {} could not be checked", server_), GIT_ECERTIFICATE);
    return callback_failure(verdict, fmt::format("the SSH host key of {} was refused", server_));
  }

  static git_cert_ssh_raw_type_t raw_type(int type) {
    switch (type) {
      case LIBSSH2_HOSTKEY_TYPE_RSA:
        return GIT_CERT_SSH_RAW_TYPE_RSA;
      case LIBSSH2_HOSTKEY_TYPE_DSS:
        return GIT_CERT_SSH_RAW_TYPE_DSS;
      case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return GIT_CERT_SSH_RAW_TYPE_KEY_ECDSA_256;
      case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return GIT_CERT_SSH_RAW_TYPE_KEY_ECDSA_384;
      case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return GIT_CERT_SSH_RAW_TYPE_KEY_ECDSA_521;
      case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return GIT_CERT_SSH_RAW_TYPE_KEY_ED25519;
      default:
        return GIT_CERT_SSH_RAW_TYPE_UNKNOWN;
    }
  }

  struct FreeCredential {
    void operator()(git_credential* credential) const { git_credential_free(credential); }
  };
  using Credential = std::unique_ptr<git_credential, FreeCredential>;

  /// The credentials the operation's callback answers for `user` and the methods `allowed`.
  Step<Credential> ask(const char* user, unsigned int allowed) {
    git_credential* raw = nullptr;
    git_error_clear();
    const int code = git_transport_smart_credentials(&raw, owner_, user, static_cast<int>(allowed));
    Credential credential(raw);
    if (code == GIT_PASSTHROUGH || (code == 0 && !credential))
      return fail(fmt::format("the SSH server {} asks for credentials and the store has none", server_),
                  GIT_EAUTH);
    if (code < 0) return std::unexpected(callback_failure(code, "the credentials were not given").error());
    return credential;
  }

  Step<void> authenticate() {
    std::string user;
    if (address_.user) {
      user = *address_.user;
    } else {
      // The address names no user: the store's credentials do.
      auto named = ask(nullptr, GIT_CREDENTIAL_USERNAME);
      if (!named) return std::unexpected(named.error());
      const char* name = git_credential_get_username(named->get());
      if (name == nullptr)
        return fail(fmt::format("the credentials for the SSH server {} name no user", server_), GIT_EAUTH);
      user = name;
    }
    Credential credential;
    if (address_.user && address_.password) {
      git_credential* raw = nullptr;
      if (git_credential_userpass_plaintext_new(&raw, user.c_str(), address_.password->c_str()) < 0)
        return fail("the password of the address could not be held");
      credential.reset(raw);
    }
    auto methods = auth_methods(user);
    if (!methods) return std::unexpected(methods.error());
    if (*methods == 0) return {};  // the server let the user in without asking
    for (;;) {
      if (credential && (credential->credtype & *methods) != 0) {
        auto tried = try_credential(*credential);
        if (!tried) return std::unexpected(tried.error());
        if (*tried) return {};
        // Refused: the methods may have changed (a partial success).
        methods = auth_methods(user);
        if (!methods) return std::unexpected(methods.error());
        if (*methods == 0) return {};
      }
      auto asked = ask(user.c_str(), *methods);
      if (!asked) return std::unexpected(asked.error());
      credential = std::move(*asked);
      if ((credential->credtype & *methods) == 0)
        return fail(fmt::format("the SSH server {} takes none of the credentials of the store", server_),
                    GIT_EAUTH);
      const char* name = git_credential_get_username(credential.get());
      if (name == nullptr || user != name)
        return fail(
            fmt::format("the credentials for the SSH server {} name another user than {}", server_, user),
            GIT_EAUTH);
    }
  }

  /// The credential methods the server takes for `user` (as libgit2 names them); 0 when the server
  /// let the user in already.
  Step<unsigned int> auth_methods(const std::string& user) {
    auto list = call_for([&] {
      return libssh2_userauth_list(session_, user.c_str(), static_cast<unsigned int>(user.size()));
    });
    if (!list) return std::unexpected(list.error());
    if (*list == nullptr) {
      if (libssh2_userauth_authenticated(session_) != 0) return 0u;
      return library_failure("the SSH server {} refused every authentication");
    }
    unsigned int methods = 0;
    std::string_view names(*list);
    while (!names.empty()) {
      const std::size_t comma = names.find(',');
      const std::string_view method = names.substr(0, comma);
      if (method == "publickey") methods |= GIT_CREDENTIAL_SSH_KEY;
      if (method == "password") methods |= GIT_CREDENTIAL_USERPASS_PLAINTEXT;
      names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    }
    if (methods == 0)
      return fail(fmt::format("the SSH server {} takes no key and no password, only: {}", server_, *list),
                  GIT_EAUTH);
    return methods;
  }

  /// Whether the server took `credential`.
  Step<bool> try_credential(git_credential& credential) {
    int code = LIBSSH2_ERROR_AUTHENTICATION_FAILED;
    if (credential.credtype == GIT_CREDENTIAL_USERPASS_PLAINTEXT) {
      auto& login = reinterpret_cast<git_credential_userpass_plaintext&>(credential);
      auto done = call([&] {
        return libssh2_userauth_password_ex(
            session_, login.username, static_cast<unsigned int>(std::strlen(login.username)), login.password,
            static_cast<unsigned int>(std::strlen(login.password)), nullptr);
      });
      if (!done) return std::unexpected(done.error());
      code = *done;
    } else if (credential.credtype == GIT_CREDENTIAL_SSH_KEY) {
      auto& key = reinterpret_cast<git_credential_ssh_key&>(credential);
      if (key.privatekey != nullptr) {
        auto done = call([&] {
          return libssh2_userauth_publickey_fromfile_ex(session_, key.username,
                                                        static_cast<unsigned int>(std::strlen(key.username)),
                                                        key.publickey, key.privatekey, key.passphrase);
        });
        if (!done) return std::unexpected(done.error());
        code = *done;
      } else {
        auto done = through_agent(key.username);
        if (!done) return std::unexpected(done.error());
        code = *done;
      }
    } else {
      return fail(fmt::format("the credentials for the SSH server {} are of a kind it cannot take", server_),
                  GIT_EAUTH);
    }
    if (code == 0) return true;
    if (code == LIBSSH2_ERROR_AUTHENTICATION_FAILED || code == LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED ||
        code == LIBSSH2_ERROR_PASSWORD_EXPIRED)
      return false;
    return std::unexpected(library_failure("the authentication with the SSH server {} failed").error());
  }

  /// Tries each identity of the SSH agent in turn: the code of the last try.
  Step<int> through_agent(const char* user) {
    struct FreeAgent {
      void operator()(LIBSSH2_AGENT* agent) const {
        libssh2_agent_disconnect(agent);
        libssh2_agent_free(agent);
      }
    };
    const std::unique_ptr<LIBSSH2_AGENT, FreeAgent> agent(libssh2_agent_init(session_));
    if (!agent) return fail("the SSH agent could not be reached");
    if (libssh2_agent_connect(agent.get()) != 0) return LIBSSH2_ERROR_AUTHENTICATION_FAILED;
    auto listed = call([&] { return libssh2_agent_list_identities(agent.get()); });
    if (!listed) return std::unexpected(listed.error());
    if (*listed != 0) return library_failure("the SSH agent listed no keys");
    libssh2_agent_publickey* previous = nullptr;
    for (;;) {
      libssh2_agent_publickey* identity = nullptr;
      const int next = libssh2_agent_get_identity(agent.get(), &identity, previous);
      if (next == 1) return LIBSSH2_ERROR_AUTHENTICATION_FAILED;  // none left
      if (next < 0) return library_failure("the SSH agent's keys could not be read");
      auto done = call([&] { return libssh2_agent_userauth(agent.get(), user, identity); });
      if (!done) return std::unexpected(done.error());
      if (*done == 0) return 0;
      previous = identity;
    }
  }

  // --- failures

  Failed fail_with(std::string text, int code = GIT_ERROR) const { return Failed{code, std::move(text)}; }
  std::unexpected<Failed> fail(std::string text, int code = GIT_ERROR) const {
    return std::unexpected(fail_with(std::move(text), code));
  }
  /// `what` (naming the server where it holds "{}") and libssh2's last error.
  std::unexpected<Failed> library_failure(std::string_view what) const {
    char* message = nullptr;
    int length = 0;
    libssh2_session_last_error(session_, &message, &length, 0);
    std::string text = fmt::format(fmt::runtime(what), server_);
    if (message != nullptr && length > 0) text += fmt::format(": {}", std::string_view(message, length));
    return fail(std::move(text));
  }
  /// The failure of a callback of the operation that answered `code`: its own text when it set one.
  std::unexpected<Failed> callback_failure(int code, std::string fallback) const {
    const git_error* error = git_error_last();
    return fail(error && error->message ? error->message : std::move(fallback), code);
  }

  // --- the end

  void close() {
    // The parting is said once, without waiting for its answer: the socket is shut right after, so
    // that nothing libssh2 frees waits on the server.
    if (channel_ != nullptr) (void)libssh2_channel_close(channel_);
    if (session_ != nullptr) (void)libssh2_session_disconnect(session_, "closing");
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (channel_ != nullptr) libssh2_channel_free(channel_);
    if (session_ != nullptr) {
      // Frees at once on a shut socket; one that would still wait is left, not waited for.
      for (int attempt = 0; attempt < 3; ++attempt)
        if (libssh2_session_free(session_) != LIBSSH2_ERROR_EAGAIN) break;
    }
    close_socket();
  }
  void close_socket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  git_transport* owner_;
  SshAddress address_;
  std::string server_;
  std::string program_;
  std::stop_token stop_;
  utils::answer_pace::Rule rule_;
  int fd_ = -1;
  LIBSSH2_SESSION* session_ = nullptr;
  LIBSSH2_CHANNEL* channel_ = nullptr;
  /// The step of the setup under way, for the sentences of its failures: "the handshake".
  std::string step_ = "the handshake";
  /// Until the git command runs: its answers are held to the floor.
  bool setup_ = true;
  /// The server's answers: silence and, during the setup, the floor.
  utils::answer_pace::Meter meter_;
  /// When the last byte went out.
  Clock::time_point sent_at_;
  /// The bytes the server sent, those it had sent when the git command ran, and the command's
  /// output among them (standard output and error).
  std::uint64_t received_ = 0;
  std::uint64_t setup_received_ = 0;
  std::uint64_t output_ = 0;
  std::optional<Failed> callback_failure_;
  /// The parts of the git command's output, each read with its bounds.
  std::optional<PktMeter> parts_;
  std::string error_output_;
};

/// The port `text` names: 1 to 65535.
std::optional<int> port_of(std::string_view text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
    return std::nullopt;
  return port;
}

/// Splits "host", "host:port", "[v6]" or "[v6]:port" into `address`; false when it is none of these.
bool read_host(std::string_view authority, SshAddress& address) {
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    address.host = std::string(authority.substr(1, close - 1));
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    const std::size_t colon = authority.rfind(':');
    address.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (!port.empty()) {
    const auto number = port_of(port);
    if (!number) return false;
    address.port = *number;
  }
  return !address.host.empty();
}

}  // namespace

std::optional<SshAddress> parse_ssh_address(std::string_view url) {
  SshAddress address;
  const std::size_t scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos &&
      std::ranges::find(kSchemes, utils::text::ascii_lower(url.substr(0, scheme_end))) != kSchemes.end()) {
    const std::string_view rest = url.substr(scheme_end + 3);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = rest.substr(slash);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view login = authority.substr(0, at);
      const std::size_t colon = login.find(':');
      address.user = utils::url::percent_decode(login.substr(0, colon));
      if (colon != std::string_view::npos)
        address.password = utils::url::percent_decode(login.substr(colon + 1));
      authority = authority.substr(at + 1);
    }
    if (!read_host(authority, address)) return std::nullopt;
    if (path.size() > 1 && path[1] == '~') path.remove_prefix(1);
    address.path = utils::url::percent_decode(path);
    return address;
  }
  // user@host:path, the host in brackets when it holds colons.
  const std::size_t at = url.find('@');
  const std::size_t start = at == std::string_view::npos ? 0 : at + 1;
  std::size_t colon = url.find(':', start);
  if (url.substr(start).starts_with('[')) {
    const std::size_t close = url.find(']', start);
    if (close == std::string_view::npos || close + 1 >= url.size() || url[close + 1] != ':')
      return std::nullopt;
    colon = close + 1;
    address.host = std::string(url.substr(start + 1, close - start - 1));
  } else {
    if (colon == std::string_view::npos) return std::nullopt;
    address.host = std::string(url.substr(start, colon - start));
  }
  if (address.host.empty() || colon + 1 >= url.size()) return std::nullopt;
  if (at != std::string_view::npos) address.user = std::string(url.substr(0, at));
  address.path = utils::url::percent_decode(url.substr(colon + 1));
  return address;
}

std::string ssh_command(std::string_view program, std::string_view path) {
  std::string command(program);
  command += " '";
  for (const char c : path) {
    if (c == '\'' || c == '!') {
      command += "'\\";
      command += c;
      command += '\'';
    } else {
      command += c;
    }
  }
  command += '\'';
  return command;
}

std::string ssh_server_name(const SshAddress& address) {
  return socket_wait::server_name(address.host, address.port);
}

GitResult<void> register_ssh_transport() {
  static std::once_flag once;
  static GitResult<void> registered;
  std::call_once(once, [] {
    if (libssh2_init(0) != 0) {
      registered = std::unexpected(GitFailure::own("the SSH library could not be started"));
      return;
    }
    for (const std::string_view scheme : kSchemes)
      if (const int code =
              git_transport_register(std::string(scheme).c_str(),
                                     &command_stream::Transport<Connection, GIT_ERROR_SSH>::make, nullptr);
          code < 0) {
        registered = std::unexpected(GitFailure::last(code));
        return;
      }
  });
  return registered;
}

}  // namespace zembu_common::data::git
