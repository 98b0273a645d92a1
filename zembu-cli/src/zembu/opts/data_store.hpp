// The options of the data-store family, mounted twice with the same declaration: `zembu datastore`
// and `zembu data store`. It lists and shows the stores the platform keeps for the user, adds and
// updates S3 stores and git stores reached over SSH or HTTP, and removes them; and it turns the
// arguments of an add or update into the platform's DataStore, taking the secret from the command
// line, an environment variable, standard input or a hidden prompt, first match wins.
#pragma once

#include <unistd.h>

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <zembu/opts/secret.hpp>
#include <zembu/opts/utils.hpp>
#include <zembu/utils/error.hpp>
#include <zembu_grpc/ai/v1/datastore.hpp>

namespace CLI {
class App;
}

namespace zembu::opts::data_store {

/// `datastore list [-o OUTPUT]` (also `ls`). Not the platform's message of the same name.
struct DataStoreList {
  utils::ListOutput output;
  bool operator==(const DataStoreList&) const = default;
};

/// `datastore get ALIAS [-o OUTPUT]`.
struct DataStoreGet {
  std::string alias;
  std::optional<utils::OutputObject> output;
  bool operator==(const DataStoreGet&) const = default;
};

/// `datastore remove ALIAS` (also `rm`).
struct DataStoreRemove {
  std::string alias;
  bool operator==(const DataStoreRemove&) const = default;
};

/// Where the S3 secret key comes from: the value, else the variable, else the first line of
/// standard input, else a prompt.
struct SecretKeyPositional {
  std::optional<std::string> secret_key;
  std::optional<std::string> secret_key_from_env;
  bool secret_key_from_stdin = false;
  bool operator==(const SecretKeyPositional&) const = default;
};

/// `add s3` and `update s3`.
struct S3DataStore {
  std::string alias;
  std::string endpoint_url;  // exactly as typed
  std::string region;
  std::string access_key;
  SecretKeyPositional secret;
  bool store_credentials_locally = false;
  /// Read by an add only: the platform's edit has no such switch.
  bool skip_data_store_connection_check = false;
  bool operator==(const S3DataStore&) const = default;
};

/// Where the private key of git over SSH comes from, at least one given: the value, else the
/// variable, else the whole of standard input.
struct PrivateKeyPositional {
  std::optional<std::string> private_key;  // the key, or the path of a file holding it
  std::optional<std::string> private_key_from_env;
  bool private_key_from_stdin = false;
  bool operator==(const PrivateKeyPositional&) const = default;
};

/// `add git ssh` and `update git ssh`; such credentials are never kept on this machine.
struct GitSshDataStore {
  std::string alias;
  std::string endpoint_url;
  PrivateKeyPositional private_key;
  bool operator==(const GitSshDataStore&) const = default;
};

/// `add git http` and `update git http`.
struct GitHttpDataStore {
  std::string alias;
  std::string endpoint_url;  // must begin with "http" (https included)
  std::string username;
  secret::PasswordPositional password;
  bool store_credentials_locally = false;
  bool operator==(const GitHttpDataStore&) const = default;
};

/// `datastore add <store>`.
template <class Store>
struct DataStoreAdd {
  Store store;
  bool operator==(const DataStoreAdd&) const = default;
};

/// `datastore update <store>`.
template <class Store>
struct DataStoreUpdate {
  Store store;
  bool operator==(const DataStoreUpdate&) const = default;
};

/// The chosen data-store command, in the order of the help listing.
struct DataStoreShim {
  std::variant<std::monostate, DataStoreList, DataStoreGet, DataStoreAdd<S3DataStore>,
               DataStoreAdd<GitSshDataStore>, DataStoreAdd<GitHttpDataStore>, DataStoreUpdate<S3DataStore>,
               DataStoreUpdate<GitSshDataStore>, DataStoreUpdate<GitHttpDataStore>, DataStoreRemove>
      command;
  bool operator==(const DataStoreShim&) const = default;
};

/// Declares list, get, add, update and remove under `family` (`datastore`, or `store` under `data`).
void add_data_store_commands(CLI::App& family, DataStoreShim& shim);

/// What a conversion gives: the store to send, or why it cannot be made. A secret prompt that
/// failed is the SecretPrompt error; standard input that cannot be read or is not UTF-8 is an IO
/// error. Either way nothing has been sent.
using Converted = std::expected<zembu_grpc::ai::v1::DataStore, zembu::utils::error::Error>;

/// The customer S3 store of `store`; standard input is `input`.
Converted into_data_store(S3DataStore store, int input = STDIN_FILENO);
/// The customer git store of `store`; a URL starting with "http" cannot be used without a user
/// name.
Converted into_data_store(GitSshDataStore store, int input = STDIN_FILENO);
/// The customer git store of `store`; a URL that does not start with "http" is refused before any
/// password is read, so that a password is never sent as a private key.
Converted into_data_store(GitHttpDataStore store, int input = STDIN_FILENO);

}  // namespace zembu::opts::data_store
