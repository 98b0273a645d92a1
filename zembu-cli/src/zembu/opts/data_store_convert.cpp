// The conversion of the data-store arguments into the platform's DataStore, with the secrets that
// only data stores take: the first line of standard input (the S3 secret key) and the whole of it,
// untrimmed (a private key, whose final line break belongs to it).
#include <cstdlib>
#include <utility>
#include <zembu/opts/data_store.hpp>
#include <zembu/utils/fatal.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu::opts::data_store {
namespace {

namespace v1 = zembu_grpc::ai::v1;
using zembu::utils::error::Error;
using zembu::utils::ui::printer::Printer;
using Secret = std::expected<std::string, Error>;

/// The value of the variable `name`, or the empty text when it is unset or not UTF-8.
std::string variable_or_empty(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value && zembu_grpc::is_valid_utf8(value) ? std::string(value) : std::string();
}

/// What the user types at the hidden prompt `label`; a prompt that cannot be asked ends the run
/// (SecretPrompt).
Secret typed(std::string_view label, bool empty_allowed) {
  auto text = empty_allowed ? Printer::ask_password_or_empty(label) : Printer::ask_password(label);
  if (!text) return std::unexpected(Error(Error::SecretPrompt{}));
  return std::move(*text);
}

Secret secret_key(const SecretKeyPositional& s, int input) {
  if (s.secret_key) return *s.secret_key;
  if (s.secret_key_from_env) return variable_or_empty(*s.secret_key_from_env);
  if (s.secret_key_from_stdin) {
    auto line = secret::read_input(input, true);
    if (!line) return line;
    return std::string(secret::trim_unicode_space(*line));
  }
  return typed("Secret key", true);
}

Secret private_key(const PrivateKeyPositional& s, int input) {
  if (s.private_key) return *s.private_key;
  if (s.private_key_from_env) return variable_or_empty(*s.private_key_from_env);
  if (s.private_key_from_stdin) return secret::read_input(input, false);
  zembu::utils::fatal("Unexpectedly missing private key");
}

/// Makes the run's log and failure texts mask `secret` and the password of `address`, whatever
/// a refusal of the store makes of them.
void hold_secrets(std::string_view address, std::string_view secret) {
  zembu_common::log::register_address(address);
  zembu_common::log::register_secret(secret);
}

/// The git store, or the reason its credentials cannot be made.
Converted git_store(std::string alias, std::string url, std::string secret,
                    std::optional<std::string> identity) {
  hold_secrets(url, secret);
  auto store =
      v1::DataStore::new_git_store(std::move(alias), std::move(url), std::move(secret), std::move(identity));
  if (!store) return std::unexpected(Error::custom(store.error().text()));
  return std::move(*store);
}

}  // namespace

Converted into_data_store(S3DataStore s, int input) {
  auto secret = secret_key(s.secret, input);
  if (!secret) return std::unexpected(std::move(secret.error()));
  hold_secrets(s.endpoint_url, *secret);
  return v1::DataStore{
      .alias = std::move(s.alias),
      .credentials = v1::Credentials{.s3 = v1::S3Credentials{.access_key = std::move(s.access_key),
                                                             .region = std::move(s.region),
                                                             .secret_key = std::move(*secret)}},
      .endpoint = std::move(s.endpoint_url),
      .owner = v1::data_store_owner::DataStoreOwner::customer,
      .type = v1::data_store_type::DataStoreType::s3};
}

Converted into_data_store(GitSshDataStore s, int input) {
  // A user name is needed over HTTP, and this store has none: refused before the key is read.
  if (s.endpoint_url.starts_with("http"))
    return git_store(std::move(s.alias), std::move(s.endpoint_url), {}, std::nullopt);
  auto key = private_key(s.private_key, input);
  if (!key) return std::unexpected(std::move(key.error()));
  return git_store(std::move(s.alias), std::move(s.endpoint_url), std::move(*key), std::nullopt);
}

Converted into_data_store(GitHttpDataStore s, int input) {
  if (!s.endpoint_url.starts_with("http"))
    return std::unexpected(
        Error::custom("The URL of a Git HTTP data store must start with \"http\" (http:// or https://)"));
  auto given = secret::resolve(s.password, input);
  if (!given) return std::unexpected(std::move(given.error()));
  std::string password;
  if (*given) {
    password = std::move(**given);
  } else {
    auto asked = typed("Password", false);
    if (!asked) return std::unexpected(std::move(asked.error()));
    password = std::move(*asked);
  }
  return git_store(std::move(s.alias), std::move(s.endpoint_url), std::move(password), std::move(s.username));
}

}  // namespace zembu::opts::data_store
