// The credentials that open a data store, as the platform hands them out (one JSON object whose
// kind shows only in its keys) or as they were registered locally, and the choice of the storage
// back end they lead to. Git credentials with an SSH key keep the private key in a file of their
// own, since the git transport reads keys from files.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/utils/http.hpp>
#include <zembu_common/utils/secret.hpp>
#include <zembu_grpc/ai/v1/datastore.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_common::data::partial_file {
class Made;
}

namespace zembu_common::ai::dez {

// The five kinds. Their field names are their JSON keys, matched exactly; a URL field holds a URL
// that parses and can be a base.

/// An object store with the Swift HTTP interface.
struct SwiftDataCredentials {
  utils::http::Url url;
  std::optional<utils::secret::Secret> token;

  static constexpr std::string_view type_name = "SwiftDataCredentials";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = SwiftDataCredentials;
    return zembu_grpc::field_list(field<&T::url>(0, "url"), field<&T::token>(0, "token"));
  }
  bool operator==(const SwiftDataCredentials&) const = default;
};

/// An S3 object store.
struct S3DataCredentials {
  utils::http::Url s3_url;  // the endpoint
  std::string access_key;
  utils::secret::Secret secret_key;
  std::string region;
  std::optional<utils::secret::Secret> token;

  static constexpr std::string_view type_name = "S3DataCredentials";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = S3DataCredentials;
    return zembu_grpc::field_list(field<&T::s3_url>(0, "s3_url").json("s3_url"),
                                  field<&T::access_key>(0, "access_key").json("access_key"),
                                  field<&T::secret_key>(0, "secret_key").json("secret_key"),
                                  field<&T::region>(0, "region"), field<&T::token>(0, "token"));
  }
  bool operator==(const S3DataCredentials&) const = default;

  /// Credentials from texts, the endpoint parsed as a URL; the URL's error when it does not parse.
  static std::expected<S3DataCredentials, error::Error> make(std::string_view s3_url, std::string access_key,
                                                             std::string secret_key, std::string region,
                                                             std::optional<std::string> token);
};

/// Git over HTTP or HTTPS with a user name and a password.
struct GitHttpDataCredentials {
  utils::http::Url git_url;
  std::string username;
  utils::secret::Secret password;

  static constexpr std::string_view type_name = "GitHttpDataCredentials";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = GitHttpDataCredentials;
    return zembu_grpc::field_list(field<&T::git_url>(0, "git_url").json("git_url"),
                                  field<&T::username>(0, "username"), field<&T::password>(0, "password"));
  }
  bool operator==(const GitHttpDataCredentials&) const = default;
};

/// Git without credentials.
struct GitHttpUrl {
  utils::http::Url git_url;

  static constexpr std::string_view type_name = "GitHttpUrl";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    return zembu_grpc::field_list(zembu_grpc::field<&GitHttpUrl::git_url>(0, "git_url").json("git_url"));
  }
  bool operator==(const GitHttpUrl&) const = default;
};

/// Git over SSH with a key pair; the address may be in the short form (user@host:path), so it is
/// kept as text.
struct GitSshDataCredentials {
  std::string git_url;
  std::optional<std::string> public_key;
  std::optional<utils::secret::Secret> private_key;

  static constexpr std::string_view type_name = "GitSshDataCredentials";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = GitSshDataCredentials;
    return zembu_grpc::field_list(field<&T::git_url>(0, "git_url").json("git_url"),
                                  field<&T::public_key>(0, "public_key").json("public_key"),
                                  field<&T::private_key>(0, "private_key").json("private_key"));
  }
  bool operator==(const GitSshDataCredentials&) const = default;
};

/// A private key in a file of its own: mode 0600, in the per-user temporary folder, under a random
/// name. The file is removed when the last holder lets go, unless something else has taken its
/// place, and when an ending signal stops the program; the run holds it (locked and marked as a
/// made thing), so that the next key file written removes those that killed runs left.
class KeyFile {
 public:
  /// A new file holding `key` byte for byte; a Simple error naming the file when it cannot be made.
  static std::expected<std::shared_ptr<const KeyFile>, error::Error> write(std::string_view key);
  ~KeyFile();
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;

  const std::filesystem::path& path() const;

 private:
  explicit KeyFile(std::unique_ptr<data::partial_file::Made> file);
  std::unique_ptr<data::partial_file::Made> file_;
};

/// Git credentials as the git back end holds them. Copies share the key file, which goes away with
/// the last of them.
class GitDataCredentials {
 public:
  /// Credentials for `git_url`; writes the key file when the key pair has a private key (an empty
  /// one included) and fails only when that file cannot be written.
  static std::expected<GitDataCredentials, error::Error> make(
      std::string git_url, std::optional<zembu_grpc::ai::v1::HttpsBasicAuth> basic_auth,
      std::optional<zembu_grpc::ai::v1::SshKeyPair> ssh_keypair);
  /// The URL's text with the user name and password.
  static GitDataCredentials from(GitHttpDataCredentials credentials);
  /// The URL's text alone.
  static GitDataCredentials from(GitHttpUrl credentials);
  /// The address with the key pair, writing the key file when there is a private key.
  static std::expected<GitDataCredentials, error::Error> from(GitSshDataCredentials credentials);

  const std::string& git_url() const { return git_url_; }
  const std::optional<zembu_grpc::ai::v1::HttpsBasicAuth>& basic_auth() const { return basic_auth_; }
  const std::optional<zembu_grpc::ai::v1::SshKeyPair>& ssh_keypair() const { return ssh_keypair_; }
  /// The file holding the private key: present exactly when the key pair has a private key.
  std::optional<std::filesystem::path> key_file_path() const;

  /// The variables a git helper reads: the URL, then either the key file's path (key pair with a
  /// private key), nothing more (key pair without one), or the user name and password.
  std::map<std::string, std::string> get_envvars() const;

  /// The HTTP kind: the URL parsed, with the user name and password; the URL's error, or a Simple
  /// error when there is no user name and password.
  std::expected<GitHttpDataCredentials, error::Error> into_http() const;
  /// The URL kind: the URL parsed; the URL's error when it does not parse.
  std::expected<GitHttpUrl, error::Error> into_http_url() const;
  /// The SSH kind: the address as text with the key pair's texts, both empty without a key pair.
  GitSshDataCredentials into_ssh() const;

 private:
  GitDataCredentials() = default;

  std::string git_url_;
  std::optional<zembu_grpc::ai::v1::HttpsBasicAuth> basic_auth_;
  std::optional<zembu_grpc::ai::v1::SshKeyPair> ssh_keypair_;
  std::shared_ptr<const KeyFile> key_file_;  // set when the key pair has a private key
};

/// How often a data-store request that failed on the network or with a 5xx status is sent again.
struct RetryPolicy {
  std::uint64_t retries = 0;
  std::chrono::milliseconds delay{0};  // before the first retry
  double delay_factor = 1.0;           // applied to the delay after each retry
  bool operator==(const RetryPolicy&) const = default;
};

// The back end that credentials open, with its settings: the data-store layer builds its API from
// this choice. The segment size is resolved here, the default applied.

struct SwiftBackend {
  SwiftDataCredentials credentials;
  std::uint64_t segment_size = 0;
  RetryPolicy retry_policy;
  bool operator==(const SwiftBackend&) const = default;
};
struct S3Backend {
  S3DataCredentials credentials;
  std::uint64_t segment_size = 0;
  RetryPolicy retry_policy;
  bool operator==(const S3Backend&) const = default;
};
/// The git back end keeps its own large-object settings; no working directory means its default.
struct GitBackend {
  GitDataCredentials credentials;
  RetryPolicy retry_policy;
  std::optional<std::filesystem::path> working_directory;
};
using DataBackend = std::variant<SwiftBackend, S3Backend, GitBackend>;

/// Exactly one kind of credentials.
struct DataCredentials {
  using Kind = std::variant<SwiftDataCredentials, S3DataCredentials, GitHttpDataCredentials, GitHttpUrl,
                            GitSshDataCredentials>;
  Kind kind;

  /// Reads a JSON text as the first kind that accepts it, in the order Swift, S3, git over HTTP,
  /// SSH with a key, git URL, SSH: the reader's error when the text is not JSON, else "data did not
  /// match any variant of untagged enum DataCredentials" (no place) when no kind accepts it.
  static std::expected<DataCredentials, error::JsonError> from_json(std::string_view text);
  /// The SSH kind with a key pair; else the HTTP kind with a user name and password, or the URL
  /// kind without; the URL's error when an address without a key pair does not parse.
  static std::expected<DataCredentials, error::Error> from(GitDataCredentials credentials);

  /// The back end these credentials open, with `segment_size` (the default when none) for the object
  /// stores and `working_directory` for git; fails only when a key file cannot be written.
  std::expected<DataBackend, error::Error> into_backend(
      std::optional<std::uint64_t> segment_size, RetryPolicy retry_policy,
      std::optional<std::filesystem::path> working_directory) &&;

  bool operator==(const DataCredentials&) const = default;
};

}  // namespace zembu_common::ai::dez

/// The credentials records of the data stores. Their codecs are compiled in codecs.cpp only.
#define ZEMBU_COMMON_CREDENTIALS_RECORDS(X)        \
  X(zembu_common::ai::dez::SwiftDataCredentials)   \
  X(zembu_common::ai::dez::S3DataCredentials)      \
  X(zembu_common::ai::dez::GitHttpDataCredentials) \
  X(zembu_common::ai::dez::GitHttpUrl)             \
  X(zembu_common::ai::dez::GitSshDataCredentials)
ZEMBU_COMMON_CREDENTIALS_RECORDS(ZEMBU_DECLARE_CODECS)
