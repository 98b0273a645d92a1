#include <zembu_grpc/ai/v1/datastore.hpp>
#include <zembu_grpc/display.hpp>
#include <zembu_grpc/log.hpp>
#include <zembu_grpc/platform.hpp>

namespace zembu_grpc::ai::v1 {

namespace {

/// The key text of a key argument: the content of the file it names, else the argument itself.
/// An argument written like a path that names no readable file is most likely a mistyped path, and
/// sending it as the key would only fail later on the platform's side, so the user is warned.
std::string key_text(std::string argument, std::string_view which) {
  bool looks_like_path = argument.starts_with('~') || argument.starts_with('/') || argument.starts_with("./");
  std::string expanded = display::expand_leading_tilde(std::move(argument), platform::home_dir());
  if (auto content = display::read_utf8_file(expanded)) return std::move(*content);
  if (looks_like_path) {
    // The argument itself stays out of the log: it may be key material after all.
    std::string message(which);
    message +=
        " argument looks like a file path but names no readable UTF-8 file; it is used as the key text "
        "itself";
    log::emit(log::Level::Warn, "zembu_grpc::ai::v1", message);
  }
  return expanded;
}

}  // namespace

std::string GitCredentialsError::text() const {
  switch (kind) {
    case Kind::MissingUsername:
      return "Cannot define HTTP git credentials without a username. Please provide one";
    case Kind::MissingPassword:
      return "Cannot define HTTP git credentials without a password. Please provide one";
  }
  return {};
}

std::string GitCredentialsError::debug() const {
  switch (kind) {
    case Kind::MissingUsername:
      return "MissingUsername";
    case Kind::MissingPassword:
      return "MissingPassword";
  }
  return {};
}

std::expected<GitCredentials, GitCredentialsError> DataStore::new_git_credentials_from_url(
    std::string_view url, std::optional<std::string> secret, std::optional<std::string> identity) {
  // Only a lower-case "http" prefix (http:// and https://) means basic authentication; anything
  // else, SSH-style "user@host:path" included, is reached with a key pair.
  if (url.starts_with("http")) {
    if (!identity) return std::unexpected(GitCredentialsError{GitCredentialsError::Kind::MissingUsername});
    if (!secret) return std::unexpected(GitCredentialsError{GitCredentialsError::Kind::MissingPassword});
    return GitCredentials{
        .basic_auth = HttpsBasicAuth{.password = std::move(*secret), .username = std::move(*identity)}};
  }
  SshKeyPair keys;
  if (secret) keys.private_key = key_text(std::move(*secret), "private key");
  if (identity) keys.public_key = key_text(std::move(*identity), "public key");
  return GitCredentials{.ssh_keypair = std::move(keys)};
}

std::expected<DataStore, GitCredentialsError> DataStore::new_git_store(std::string alias, std::string url,
                                                                       std::optional<std::string> secret,
                                                                       std::optional<std::string> identity) {
  auto git = new_git_credentials_from_url(url, std::move(secret), std::move(identity));
  if (!git) return std::unexpected(git.error());
  return DataStore{.alias = std::move(alias),
                   .credentials = Credentials{.git = std::move(*git)},
                   .endpoint = std::move(url),
                   .owner = data_store_owner::DataStoreOwner::customer,
                   .type = data_store_type::DataStoreType::git};
}

}  // namespace zembu_grpc::ai::v1
