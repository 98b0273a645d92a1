/*
 * Holds the credentials of data stores and converts them between their JSON kinds, the git form
 * used for work, and the backends. JSON text is tried against a fixed list of kinds, and
 * into_backend turns the kind found into a Swift, S3 or git backend. The three git kinds all pass
 * through GitDataCredentials, which writes a private key to a file and can give itself out as
 * environment variables. That file is held by a shared pointer, so it lasts as long as some holder
 * of the credentials does. Secrets are wrapped in Secret in the JSON kinds but are plain strings
 * inside GitDataCredentials.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/ai/dez_log.hpp>
#include <zembu_common/ai/git_protocol.hpp>
#include <zembu_common/config.hpp>
#include <zembu_common/data/partial_file.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/log/stderr.hpp>
#include <zembu_common/utils/platform.hpp>
#include <zembu_common/utils/uuid.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::ai::dez {

using error::Error;
using utils::http::Url;
using utils::secret::Secret;
using zembu_grpc::ai::v1::HttpsBasicAuth;
using zembu_grpc::ai::v1::SshKeyPair;

namespace {

// The one error for JSON that is well formed but fits no kind; what the single kinds objected to
// is not reported.
constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum DataCredentials";

// Joins several lambdas into one callable, so that std::visit picks the call operator fitting the
// alternative held.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Clang 16 does not deduce an aggregate's arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

/// A fresh random name: 36 characters of a version-4 UUID in lower case.
std::string random_name() {
  return utils::uuid::Uuid::new_v4().text();
}

// Gives every failure around the key file the same wording, with the file error's own text behind
// it.
Error key_file_error(const utils::platform::FileError& error) {
  return Error::Simple{fmt::format("cannot write the SSH private key file {}", error.text())};
}

/// `text` read as the kind K, or nothing when K does not accept it.
template <class K>
std::optional<DataCredentials> read_kind(std::string_view text) {
  // The reader's error is dropped on purpose: a kind that does not fit just means the next one is
  // tried.
  auto kind = zembu_grpc::json::from_json<K>(text);
  if (!kind) return std::nullopt;
  return DataCredentials{std::move(*kind)};
}

/// The SSH kind when it carries a key: its key decides over an address that also reads as a URL
/// ("ssh://..."), which would otherwise make it the URL kind and drop the key.
std::optional<DataCredentials> read_keyed_ssh(std::string_view text) {
  // One key of the two is enough. Without either, this reader declines and leaves the text to the
  // kinds after it.
  auto ssh = zembu_grpc::json::from_json<GitSshDataCredentials>(text);
  if (!ssh || (!ssh->public_key && !ssh->private_key)) return std::nullopt;
  return DataCredentials{std::move(*ssh)};
}

using KindReader = std::optional<DataCredentials> (*)(std::string_view);
// The first reader that accepts wins, so the order is part of the format. Kinds that ask for more
// come before those that ask for less: GitHttpUrl placed ahead of GitHttpDataCredentials could
// take an address with a login and lose the login. The plain SSH kind stands last and picks up
// addresses that are no URL and come without a key.
constexpr KindReader kKindReaders[] = {
    &read_kind<SwiftDataCredentials>,
    &read_kind<S3DataCredentials>,
    &read_kind<GitHttpDataCredentials>,
    &read_keyed_ssh,
    &read_kind<GitHttpUrl>,
    &read_kind<GitSshDataCredentials>,
};

}  // namespace

std::expected<S3DataCredentials, Error> S3DataCredentials::make(std::string_view s3_url,
                                                                std::string access_key,
                                                                std::string secret_key, std::string region,
                                                                std::optional<std::string> token) {
  // The address is parsed before anything is moved, and a bad one ends the call. The access key
  // stays a plain string; the secret key and the token, if there is one, are wrapped as secrets.
  auto url = Url::parse(s3_url);
  if (!url) return std::unexpected(Error(url.error()));
  std::optional<Secret> token_secret;
  if (token) token_secret = Secret::from(std::move(*token));
  return S3DataCredentials{std::move(*url), std::move(access_key), Secret::from(std::move(secret_key)),
                           std::move(region), std::move(token_secret)};
}

std::expected<std::shared_ptr<const KeyFile>, Error> KeyFile::write(std::string_view key) {
  using data::partial_file::Made;
  // The steps build on each other: find the directory, clear leftovers, create the file, take
  // ownership, set the mode, and write the key last, when the mode is already right.
  auto dir = utils::platform::user_temp_dir();
  if (!dir) return std::unexpected(key_file_error(dir.error()));
  // The key files that killed runs left go first: no live run holds them.
  data::partial_file::remove_left(*dir, "", Made::Kind::File);
  // The name is random, so it is taken only by chance or by someone guessing: drawn again then.
  auto made = std::make_unique<Made>(*dir, "", Made::Kind::File, 0600, &random_name);
  if (!made->made()) return std::unexpected(key_file_error({*dir, {errno, std::system_category()}}));
  // Owned from here, so that a failed write leaves no file behind.
  std::shared_ptr<const KeyFile> owned(new KeyFile(std::move(made)));
  const std::filesystem::path& path = owned->path();
  // Returning through this drops `owned`, the sole holder at that point, and with it the
  // unfinished file.
  auto failed = [&](std::error_code code) { return std::unexpected(key_file_error({path, code})); };
  const int fd = owned->file_->fd();
  // The umask may have taken the owner's own bits away.
  if (::fchmod(fd, 0600) != 0) return failed({errno, std::system_category()});
  // One write may take less than asked: of 1000 bytes it may take 600, and the loop goes on with
  // the remaining 400. A call interrupted by a signal is repeated unchanged. An empty key skips
  // the loop and leaves an empty file.
  for (std::string_view rest = key; !rest.empty();) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno, so it is reported as EIO; treating it as progress would
    // loop forever.
    if (n <= 0) return failed({n < 0 ? errno : EIO, std::system_category()});
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return owned;
}

KeyFile::KeyFile(std::unique_ptr<data::partial_file::Made> file) : file_(std::move(file)) {}

// Only the file made here is removed: whatever has taken its place is left alone.
KeyFile::~KeyFile() = default;

// The reference is good as long as this KeyFile lives.
const std::filesystem::path& KeyFile::path() const {
  return file_->path();
}

// Takes the address as it is, without parsing it, so forms that are no URL are accepted here and
// fail later only in the conversions that need one.
std::expected<GitDataCredentials, Error> GitDataCredentials::make(std::string git_url,
                                                                  std::optional<HttpsBasicAuth> basic_auth,
                                                                  std::optional<SshKeyPair> ssh_keypair) {
  GitDataCredentials out;
  out.git_url_ = std::move(git_url);
  out.basic_auth_ = std::move(basic_auth);
  out.ssh_keypair_ = std::move(ssh_keypair);
  // A pair with just a public key makes no file. The private key also stays in the pair, because
  // into_ssh gives it back from there.
  if (out.ssh_keypair_ && out.ssh_keypair_->private_key) {
    auto file = KeyFile::write(*out.ssh_keypair_->private_key);
    if (!file) return std::unexpected(std::move(file.error()));
    out.key_file_ = std::move(*file);
  }
  return out;
}

GitDataCredentials GitDataCredentials::from(GitHttpDataCredentials credentials) {
  GitDataCredentials out;
  out.git_url_ = std::string(credentials.git_url.text());
  // The password comes first in HttpsBasicAuth, and both members are strings, so swapping them
  // would compile.
  out.basic_auth_ = HttpsBasicAuth{credentials.password.expose(), std::move(credentials.username)};
  return out;
}

GitDataCredentials GitDataCredentials::from(GitHttpUrl credentials) {
  // With neither login nor key pair set, these credentials count as a bare URL in the conversions
  // below.
  GitDataCredentials out;
  out.git_url_ = std::string(credentials.git_url.text());
  return out;
}

std::expected<GitDataCredentials, Error> GitDataCredentials::from(GitSshDataCredentials credentials) {
  std::optional<std::string> private_key;
  if (credentials.private_key) private_key = credentials.private_key->expose();
  // A key pair is passed even when both keys are absent. Its presence marks the credentials as
  // SSH, so get_envvars and DataCredentials::from still treat them that way.
  return make(std::move(credentials.git_url), std::nullopt,
              SshKeyPair{std::move(private_key), std::move(credentials.public_key)});
}

// Has a value just when `make` was given a private key.
std::optional<std::filesystem::path> GitDataCredentials::key_file_path() const {
  if (!key_file_) return std::nullopt;
  return key_file_->path();
}

std::map<std::string, std::string> GitDataCredentials::get_envvars() const {
  // The URL is set in every case. A key pair takes precedence over a login, even one without a
  // private key, which then adds no variable.
  std::map<std::string, std::string> vars{{"DATA_STORE__GIT__URL", git_url_}};
  if (ssh_keypair_) {
    // The variable holds the file's path and not the key, so these credentials, or a copy sharing
    // the file, must be kept while anyone uses the variables.
    if (key_file_) vars.emplace("DATA_STORE__GIT__SSH__PRIVATE_KEY", key_file_->path().string());
  } else if (basic_auth_) {
    vars.emplace("DATA_STORE__GIT__HTTP__BASIC_AUTH_USERNAME", basic_auth_->username);
    vars.emplace("DATA_STORE__GIT__HTTP__BASIC_AUTH_PASSWORD", basic_auth_->password);
  }
  return vars;
}

std::expected<GitHttpDataCredentials, Error> GitDataCredentials::into_http() const {
  // Checked before the address, so a missing login is the error reported even if the address is
  // bad as well.
  if (!basic_auth_) return std::unexpected(Error::Simple{"git credentials without user name and password"});
  auto url = Url::parse(git_url_);
  if (!url) return std::unexpected(Error(url.error()));
  return GitHttpDataCredentials{std::move(*url), basic_auth_->username, Secret::from(basic_auth_->password)};
}

// Keeps the address alone: a login or key pair held here is not carried over.
std::expected<GitHttpUrl, Error> GitDataCredentials::into_http_url() const {
  auto url = Url::parse(git_url_);
  if (!url) return std::unexpected(Error(url.error()));
  return GitHttpUrl{std::move(*url)};
}

// Cannot fail like its two siblings, since the SSH kind keeps the address as text and needs no
// parsing.
GitSshDataCredentials GitDataCredentials::into_ssh() const {
  GitSshDataCredentials out{git_url_, std::nullopt, std::nullopt};
  if (ssh_keypair_) {
    out.public_key = ssh_keypair_->public_key;
    if (ssh_keypair_->private_key) out.private_key = Secret::from(*ssh_keypair_->private_key);
  }
  return out;
}

std::expected<DataCredentials, error::JsonError> DataCredentials::from_json(std::string_view text) {
  // Text that is not JSON is told as such, not as a kind that failed to read it.
  zembu_grpc::json::Reader syntax(text);
  // The text must be one complete JSON value with nothing after it; only then are the kinds tried.
  if (!syntax.skip_value() || !syntax.finish()) return std::unexpected(error::JsonError(syntax.take_error()));
  for (KindReader read : kKindReaders)
    if (auto credentials = read(text)) return std::move(*credentials);
  return std::unexpected(error::JsonError(std::string(kNoVariant)));
}

std::expected<DataCredentials, Error> DataCredentials::from(GitDataCredentials credentials) {
  // Asks in the same order as get_envvars: key pair, then login, then bare address. The last two
  // need an address that parses as a URL.
  if (credentials.ssh_keypair()) return DataCredentials{credentials.into_ssh()};
  if (credentials.basic_auth()) {
    auto http = credentials.into_http();
    if (!http) return std::unexpected(std::move(http.error()));
    return DataCredentials{std::move(*http)};
  }
  auto url = credentials.into_http_url();
  if (!url) return std::unexpected(std::move(url.error()));
  return DataCredentials{std::move(*url)};
}

std::expected<DataBackend, Error> DataCredentials::into_backend(
    std::optional<std::uint64_t> segment_size, RetryPolicy retry_policy,
    std::optional<std::filesystem::path> working_directory) && {
  using Result = std::expected<DataBackend, Error>;
  // The segment size serves the Swift and S3 backends; git ignores it and is the one that uses the
  // working directory.
  const std::uint64_t segment = segment_size.value_or(config::kDefaultFilesSegmentSize);
  // The store's address may carry a password: a failure that quotes it, in whatever form, hides it.
  return std::visit(
      Overloaded{
          [&](SwiftDataCredentials& swift) -> Result {
            // Registering must come before the move on the next line, which takes the address away
            // with the credentials. The other two branches follow the same order.
            log::register_address(swift.url.text());
            return SwiftBackend{std::move(swift), segment, retry_policy};
          },
          [&](S3DataCredentials& s3) -> Result {
            log::register_address(s3.s3_url.text());
            return S3Backend{std::move(s3), segment, retry_policy};
          },
          [&](auto& git) -> Result {
            // This branch serves all three git kinds. The SSH kind holds its address as a string
            // and the others as a Url; the test is made at compile time because a string has no
            // text().
            if constexpr (std::is_same_v<decltype(git.git_url), std::string>)
              log::register_address(git.git_url);
            else
              log::register_address(git.git_url.text());
            // Picks the `from` overload for the kind held. For SSH this may write the key file, so
            // it can fail; the URL and login kinds convert without an error.
            std::expected<GitDataCredentials, Error> credentials = GitDataCredentials::from(std::move(git));
            if (!credentials) return std::unexpected(std::move(credentials.error()));
            return GitBackend{std::move(*credentials), retry_policy, std::move(working_directory)};
          },
      },
      kind);
}

const std::regex& git_protocol_prefix() {
  static const std::regex pattern = [] {
    try {
      return std::regex("^(http://|https://|ssh://)");
    } catch (const std::regex_error&) {
      // A pattern that does not compile ends the process, so callers always get a usable regex.
      log::write_stderr("unable to parse GIT_PROTOCOL_PREFIX regex\n");
      std::abort();
    }
  }();
  return pattern;
}

}  // namespace zembu_common::ai::dez
