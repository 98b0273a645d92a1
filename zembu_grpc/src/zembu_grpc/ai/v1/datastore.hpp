// Data stores known to the platform (S3, Swift or git locations registered under an alias), their
// credentials, the requests of the data-store service and the list it answers with.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::ai::v1 {

namespace data_store_owner {
/// Who owns a store.
ZEMBU_ENUM(DataStoreOwner, (UNKNOWN, 0), (norvalis, 1), (customer, 2))
}  // namespace data_store_owner

namespace data_store_type {
/// The storage technology of a store.
ZEMBU_ENUM(DataStoreType, (UNKNOWN, 0), (git, 1), (swift, 2), (s3, 3))
}  // namespace data_store_type

/// Scopes the store owners.
struct DataStoreOwner {
  static constexpr std::string_view type_name = "DataStoreOwner";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const DataStoreOwner&) const = default;
};

/// Scopes the store technologies.
struct DataStoreType {
  static constexpr std::string_view type_name = "DataStoreType";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const DataStoreType&) const = default;
};

/// User name and password for git over HTTP(S).
struct HttpsBasicAuth {
  std::string password;
  std::string username;

  static constexpr std::string_view type_name = "HttpsBasicAuth";
  static constexpr std::string_view proto_name = "HTTPSBasicAuth";
  static constexpr auto fields() {
    return field_list(field<&HttpsBasicAuth::password>(1, "password").secret(),
                      field<&HttpsBasicAuth::username>(2, "username"));
  }
  bool operator==(const HttpsBasicAuth&) const = default;
};

/// The key texts for git over SSH.
struct SshKeyPair {
  std::optional<std::string> private_key;
  std::optional<std::string> public_key;

  static constexpr std::string_view type_name = "SshKeyPair";
  static constexpr std::string_view proto_name = "SSHKeyPair";
  static constexpr auto fields() {
    return field_list(field<&SshKeyPair::private_key>(1, "private_key").secret(),
                      field<&SshKeyPair::public_key>(2, "public_key"));
  }
  bool operator==(const SshKeyPair&) const = default;
};

/// How to reach a git repository: either part, both or neither.
struct GitCredentials {
  std::optional<HttpsBasicAuth> basic_auth;
  std::optional<SshKeyPair> ssh_keypair;

  static constexpr std::string_view type_name = "GitCredentials";
  static constexpr auto fields() {
    return field_list(field<&GitCredentials::basic_auth>(1, "basic_auth"),
                      field<&GitCredentials::ssh_keypair>(2, "ssh_keypair"));
  }
  bool operator==(const GitCredentials&) const = default;
};

/// The key pair and region of an S3 store.
struct S3Credentials {
  std::string access_key;
  std::string region;
  std::string secret_key;

  static constexpr std::string_view type_name = "S3Credentials";
  static constexpr auto fields() {
    return field_list(field<&S3Credentials::access_key>(1, "access_key").secret(),
                      field<&S3Credentials::region>(2, "region"),
                      field<&S3Credentials::secret_key>(3, "secret_key").secret());
  }
  bool operator==(const S3Credentials&) const = default;
};

/// The secrets of a store; the git and S3 parts are independent.
struct Credentials {
  std::optional<GitCredentials> git;
  std::optional<S3Credentials> s3;

  static constexpr std::string_view type_name = "Credentials";
  static constexpr auto fields() {
    return field_list(field<&Credentials::git>(1, "git"), field<&Credentials::s3>(2, "s3"));
  }
  bool operator==(const Credentials&) const = default;
};

/// Why git credentials could not be built from the user's arguments.
struct GitCredentialsError {
  enum class Kind { MissingUsername, MissingPassword };
  Kind kind;

  std::string text() const;
  std::string debug() const;
  bool operator==(const GitCredentialsError&) const = default;
};

/// One data store, as the platform reports it or as the user declares it.
struct DataStore {
  std::string alias;
  std::optional<Credentials> credentials;
  std::optional<std::string> endpoint;
  data_store_owner::DataStoreOwner owner{};
  data_store_type::DataStoreType type{};

  /// The record of a customer git store at `url`. Over HTTP(S) the secret is the password and the
  /// identity the user name, both required; otherwise they are the private and public keys, each
  /// given as key text or as the path of a file holding it.
  static std::expected<DataStore, GitCredentialsError> new_git_store(std::string alias, std::string url,
                                                                     std::optional<std::string> secret,
                                                                     std::optional<std::string> identity);
  /// The git part of the credentials of `new_git_store`.
  static std::expected<GitCredentials, GitCredentialsError> new_git_credentials_from_url(
      std::string_view url, std::optional<std::string> secret, std::optional<std::string> identity);

  static constexpr std::string_view type_name = "DataStore";
  static constexpr auto fields() {
    return field_list(field<&DataStore::alias>(1, "alias"), field<&DataStore::credentials>(2, "credentials"),
                      field<&DataStore::endpoint>(3, "endpoint"), field<&DataStore::owner>(4, "owner"),
                      field<&DataStore::type>(5, "type"));
  }
  bool operator==(const DataStore&) const = default;
};

/// Request of DataStoreNew: declares a store.
struct DataStoreNewRequest {
  std::optional<DataStore> data_store;
  std::optional<bool> skip_data_store_connection_check;

  static constexpr std::string_view type_name = "DataStoreNewRequest";
  static constexpr auto fields() {
    return field_list(
        field<&DataStoreNewRequest::data_store>(1, "data_store"),
        field<&DataStoreNewRequest::skip_data_store_connection_check>(2, "skip_data_store_connection_check"));
  }
  bool operator==(const DataStoreNewRequest&) const = default;
};

/// Request of DataStoreEdit: the update of a declared store.
struct DataStoreEditRequest {
  std::optional<DataStore> data_store;
  bool exclude_norvalis = false;

  static constexpr std::string_view type_name = "DataStoreEditRequest";
  static constexpr auto fields() {
    return field_list(field<&DataStoreEditRequest::data_store>(1, "data_store"),
                      field<&DataStoreEditRequest::exclude_norvalis>(2, "exclude_norvalis"));
  }
  bool operator==(const DataStoreEditRequest&) const = default;
};

/// Request of DataStoreGet: one store by alias.
struct DataStoreGetRequest {
  std::string alias;
  bool exclude_norvalis_internal = false;

  static constexpr std::string_view type_name = "DataStoreGetRequest";
  static constexpr auto fields() {
    return field_list(field<&DataStoreGetRequest::alias>(1, "alias"),
                      field<&DataStoreGetRequest::exclude_norvalis_internal>(2, "exclude_norvalis_internal"));
  }
  bool operator==(const DataStoreGetRequest&) const = default;
};

/// Request of DataStoreGetAuth: the temporary access information of one store.
struct DataStoreGetAuthRequest {
  std::string alias;
  bool exclude_norvalis_internal = false;

  static constexpr std::string_view type_name = "DataStoreGetAuthRequest";
  static constexpr auto fields() {
    return field_list(
        field<&DataStoreGetAuthRequest::alias>(1, "alias"),
        field<&DataStoreGetAuthRequest::exclude_norvalis_internal>(2, "exclude_norvalis_internal"));
  }
  bool operator==(const DataStoreGetAuthRequest&) const = default;
};

/// Request of DataStoreDelete.
struct DataStoreDeleteRequest {
  std::string alias;
  bool exclude_norvalis = false;

  static constexpr std::string_view type_name = "DataStoreDeleteRequest";
  static constexpr auto fields() {
    return field_list(field<&DataStoreDeleteRequest::alias>(1, "alias"),
                      field<&DataStoreDeleteRequest::exclude_norvalis>(2, "exclude_norvalis"));
  }
  bool operator==(const DataStoreDeleteRequest&) const = default;
};

/// Request of DataStoreGetAll.
struct DataStoreGetAllRequest {
  bool exclude_norvalis_internal = false;

  static constexpr std::string_view type_name = "DataStoreGetAllRequest";
  static constexpr auto fields() {
    return field_list(
        field<&DataStoreGetAllRequest::exclude_norvalis_internal>(1, "exclude_norvalis_internal"));
  }
  bool operator==(const DataStoreGetAllRequest&) const = default;
};

/// Answer of DataStoreGetAll; unlike the other lists it has no paging metadata.
struct DataStoreList {
  std::vector<DataStore> items;

  static constexpr std::string_view type_name = "DataStoreList";
  static constexpr auto fields() { return field_list(field<&DataStoreList::items>(1, "items")); }
  bool operator==(const DataStoreList&) const = default;
};

}  // namespace zembu_grpc::ai::v1

/// Every message of this header, once. Their codecs are compiled in datastore_codecs.cpp only; the
/// tests that run over every message iterate this same list.
#define ZEMBU_V1_DATASTORE_MESSAGES(X)           \
  X(zembu_grpc::ai::v1::DataStoreOwner)          \
  X(zembu_grpc::ai::v1::DataStoreType)           \
  X(zembu_grpc::ai::v1::HttpsBasicAuth)          \
  X(zembu_grpc::ai::v1::SshKeyPair)              \
  X(zembu_grpc::ai::v1::GitCredentials)          \
  X(zembu_grpc::ai::v1::S3Credentials)           \
  X(zembu_grpc::ai::v1::Credentials)             \
  X(zembu_grpc::ai::v1::DataStore)               \
  X(zembu_grpc::ai::v1::DataStoreNewRequest)     \
  X(zembu_grpc::ai::v1::DataStoreEditRequest)    \
  X(zembu_grpc::ai::v1::DataStoreGetRequest)     \
  X(zembu_grpc::ai::v1::DataStoreGetAuthRequest) \
  X(zembu_grpc::ai::v1::DataStoreDeleteRequest)  \
  X(zembu_grpc::ai::v1::DataStoreGetAllRequest)  \
  X(zembu_grpc::ai::v1::DataStoreList)
ZEMBU_V1_DATASTORE_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_DATASTORE_MESSAGES(ZEMBU_DECLARE_VIEW)
