// The user's private container registries, application tokens, the calling user with the
// project's quotas, and the project records.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::ai::v1 {

namespace token_kind {
/// The kind of token the calling user authenticated with.
ZEMBU_ENUM(TokenKind, (UNKNOWN, 0), (admin, 1), (oauth, 2), (app, 3))
}  // namespace token_kind

namespace role {
/// The role of a user or of an application token.
ZEMBU_ENUM(Role, (UNKNOWN, 0), (model_forge_operator, 1), (model_forge_read, 2), (administrator, 3),
           (quantum_operator, 4), (quantum_reader, 5))
}  // namespace role

/// Scopes the token kinds.
struct TokenKind {
  static constexpr std::string_view type_name = "TokenKind";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const TokenKind&) const = default;
};

/// Scopes the roles.
struct Role {
  static constexpr std::string_view type_name = "Role";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const Role&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Registries

/// One private container registry of the user.
struct Registry {
  std::string created_at;
  std::string id;
  std::string password;
  std::string updated_at;
  std::string url;
  std::string user;
  std::string username;

  static constexpr std::string_view type_name = "Registry";
  static constexpr auto fields() {
    return field_list(field<&Registry::created_at>(1, "created_at"), field<&Registry::id>(2, "id"),
                      field<&Registry::password>(3, "password").secret(),
                      field<&Registry::updated_at>(4, "updated_at"), field<&Registry::url>(5, "url"),
                      field<&Registry::user>(6, "user"), field<&Registry::username>(7, "username"));
  }
  bool operator==(const Registry&) const = default;
};

/// The values to change in a registry; an absent field is left as it is.
struct RegistryUpdate {
  std::optional<std::string> password;
  std::optional<std::string> url;
  std::optional<std::string> username;

  static constexpr std::string_view type_name = "RegistryUpdate";
  static constexpr auto fields() {
    return field_list(field<&RegistryUpdate::password>(1, "password").secret(),
                      field<&RegistryUpdate::url>(2, "url"), field<&RegistryUpdate::username>(3, "username"));
  }
  bool operator==(const RegistryUpdate&) const = default;
};

/// Request of RegistryNew.
struct RegistryNewRequest {
  std::optional<Registry> registry;

  static constexpr std::string_view type_name = "RegistryNewRequest";
  static constexpr auto fields() { return field_list(field<&RegistryNewRequest::registry>(1, "registry")); }
  bool operator==(const RegistryNewRequest&) const = default;
};

/// Request of RegistryGet.
using RegistryGetRequest = IdRequest<"RegistryGetRequest">;

/// Request of RegistryGetAll: one page of the list.
struct RegistryGetAllRequest {
  std::uint32_t page = 0;
  std::uint32_t size = 0;

  static constexpr std::string_view type_name = "RegistryGetAllRequest";
  static constexpr auto fields() {
    return field_list(field<&RegistryGetAllRequest::page>(1, "page"),
                      field<&RegistryGetAllRequest::size>(2, "size"));
  }
  bool operator==(const RegistryGetAllRequest&) const = default;
};

/// Request of RegistryUpdate.
struct RegistryUpdateRequest {
  std::string id;
  std::optional<RegistryUpdate> registry_update;

  static constexpr std::string_view type_name = "RegistryUpdateRequest";
  static constexpr auto fields() {
    return field_list(field<&RegistryUpdateRequest::id>(1, "id"),
                      field<&RegistryUpdateRequest::registry_update>(2, "registry_update"));
  }
  bool operator==(const RegistryUpdateRequest&) const = default;
};

/// Request of RegistryDelete.
using RegistryDeleteRequest = IdRequest<"RegistryDeleteRequest">;

/// Answer of RegistryGetAll: one page of registries.
struct RegistryList {
  std::vector<Registry> items;
  std::optional<PaginatedMetadata> metadata;

  static constexpr std::string_view type_name = "RegistryList";
  static constexpr auto fields() {
    return field_list(field<&RegistryList::items>(1, "items"), field<&RegistryList::metadata>(2, "metadata"));
  }
  bool operator==(const RegistryList&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Tokens

/// What an application token is for.
struct TokenSpec {
  std::optional<std::string> label_selector;
  std::string name;
  role::Role role{};

  static constexpr std::string_view type_name = "TokenSpec";
  static constexpr auto fields() {
    return field_list(field<&TokenSpec::label_selector>(1, "label_selector"),
                      field<&TokenSpec::name>(2, "name"), field<&TokenSpec::role>(3, "role"));
  }
  bool operator==(const TokenSpec&) const = default;
};

/// An application token's current value.
struct TokenStatus {
  std::string value;
  std::uint32_t version = 0;

  static constexpr std::string_view type_name = "TokenStatus";
  static constexpr auto fields() {
    return field_list(field<&TokenStatus::value>(1, "value").secret(),
                      field<&TokenStatus::version>(2, "version"));
  }
  bool operator==(const TokenStatus&) const = default;
};

/// One application token.
struct Token {
  std::string created_at;
  std::string id;
  std::optional<TokenSpec> spec;
  std::optional<TokenStatus> status;
  std::string updated_at;

  static constexpr std::string_view type_name = "Token";
  static constexpr auto fields() {
    return field_list(field<&Token::created_at>(1, "created_at"), field<&Token::id>(2, "id"),
                      field<&Token::spec>(3, "spec"), field<&Token::status>(4, "status"),
                      field<&Token::updated_at>(5, "updated_at"));
  }
  bool operator==(const Token&) const = default;
};

/// Request of TokenNew.
struct TokenNewRequest {
  std::optional<TokenSpec> token_spec;

  static constexpr std::string_view type_name = "TokenNewRequest";
  static constexpr auto fields() { return field_list(field<&TokenNewRequest::token_spec>(1, "token_spec")); }
  bool operator==(const TokenNewRequest&) const = default;
};

/// Request of TokenGetAll: one page of the list.
struct TokenGetAllRequest {
  std::uint32_t page = 0;
  std::uint32_t size = 0;

  static constexpr std::string_view type_name = "TokenGetAllRequest";
  static constexpr auto fields() {
    return field_list(field<&TokenGetAllRequest::page>(1, "page"),
                      field<&TokenGetAllRequest::size>(2, "size"));
  }
  bool operator==(const TokenGetAllRequest&) const = default;
};

/// Request of TokenDelete.
using TokenDeleteRequest = IdRequest<"TokenDeleteRequest">;

/// Request of TokenRenew.
using TokenRenewRequest = IdRequest<"TokenRenewRequest">;

/// A get-one request that no method of the token service takes.
struct TokenGetRequest {
  std::string id;

  static constexpr std::string_view type_name = "TokenGetRequest";
  static constexpr auto fields() { return field_list(field<&TokenGetRequest::id>(0, "id")); }
  bool operator==(const TokenGetRequest&) const = default;
};

/// Answer of TokenGetAll: one page of tokens.
struct TokenList {
  std::vector<Token> items;
  std::optional<PaginatedMetadata> metadata;

  static constexpr std::string_view type_name = "TokenList";
  static constexpr auto fields() {
    return field_list(field<&TokenList::items>(1, "items"), field<&TokenList::metadata>(2, "metadata"));
  }
  bool operator==(const TokenList&) const = default;
};

// ---------------------------------------------------------------------------------------------
// The calling user and the project

/// The quotas of the project: counts per resource name, and storage in bytes.
struct ProjectQuotas {
  std::map<std::string, std::uint32_t> resources;
  std::uint64_t storage = 0;

  static constexpr std::string_view type_name = "ProjectQuotas";
  static constexpr auto fields() {
    return field_list(field<&ProjectQuotas::resources>(1, "resources"),
                      field<&ProjectQuotas::storage>(2, "storage"));
  }
  bool operator==(const ProjectQuotas&) const = default;
};

/// The calling user.
struct Me {
  std::string name;
  std::optional<ProjectQuotas> quotas;
  role::Role role{};
  std::string tenant;
  token_kind::TokenKind token_kind{};
  std::string trust_id;

  static constexpr std::string_view type_name = "Me";
  static constexpr auto fields() {
    return field_list(field<&Me::name>(1, "name"), field<&Me::quotas>(2, "quotas"),
                      field<&Me::role>(3, "role"), field<&Me::tenant>(4, "tenant"),
                      field<&Me::token_kind>(5, "token_kind"), field<&Me::trust_id>(6, "trust_id"));
  }
  bool operator==(const Me&) const = default;
};

/// A project reference.
struct Project {
  std::string id;

  static constexpr std::string_view type_name = "Project";
  static constexpr auto fields() { return field_list(field<&Project::id>(0, "id")); }
  bool operator==(const Project&) const = default;
};

/// The scheduling configuration of a project.
struct ProjectConfig {
  std::optional<std::uint64_t> workload_max_exec_time_seconds;
  std::vector<NodeSelectorTerm> node_selector_terms;
  std::vector<Toleration> node_tolerations;
  std::vector<std::string> allowed_reserved_label_prefixes;

  static constexpr std::string_view type_name = "ProjectConfig";
  static constexpr auto fields() {
    return field_list(
        field<&ProjectConfig::workload_max_exec_time_seconds>(0, "workload_max_exec_time_seconds"),
        field<&ProjectConfig::node_selector_terms>(0, "node_selector_terms"),
        field<&ProjectConfig::node_tolerations>(0, "node_tolerations"),
        field<&ProjectConfig::allowed_reserved_label_prefixes>(0, "allowed_reserved_label_prefixes"));
  }
  bool operator==(const ProjectConfig&) const = default;
};

}  // namespace zembu_grpc::ai::v1

/// Every message of this header, once. Their codecs are compiled in registry_codecs.cpp only; the
/// tests that run over every message iterate this same list.
#define ZEMBU_V1_REGISTRY_MESSAGES(X)          \
  X(zembu_grpc::ai::v1::TokenKind)             \
  X(zembu_grpc::ai::v1::Role)                  \
  X(zembu_grpc::ai::v1::Registry)              \
  X(zembu_grpc::ai::v1::RegistryUpdate)        \
  X(zembu_grpc::ai::v1::RegistryNewRequest)    \
  X(zembu_grpc::ai::v1::RegistryGetAllRequest) \
  X(zembu_grpc::ai::v1::RegistryUpdateRequest) \
  X(zembu_grpc::ai::v1::RegistryList)          \
  X(zembu_grpc::ai::v1::TokenSpec)             \
  X(zembu_grpc::ai::v1::TokenStatus)           \
  X(zembu_grpc::ai::v1::Token)                 \
  X(zembu_grpc::ai::v1::TokenNewRequest)       \
  X(zembu_grpc::ai::v1::TokenGetAllRequest)    \
  X(zembu_grpc::ai::v1::TokenGetRequest)       \
  X(zembu_grpc::ai::v1::TokenList)             \
  X(zembu_grpc::ai::v1::ProjectQuotas)         \
  X(zembu_grpc::ai::v1::Me)                    \
  X(zembu_grpc::ai::v1::Project)               \
  X(zembu_grpc::ai::v1::ProjectConfig)         \
  X(zembu_grpc::ai::v1::RegistryGetRequest)    \
  X(zembu_grpc::ai::v1::RegistryDeleteRequest) \
  X(zembu_grpc::ai::v1::TokenDeleteRequest)    \
  X(zembu_grpc::ai::v1::TokenRenewRequest)
ZEMBU_V1_REGISTRY_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_REGISTRY_MESSAGES(ZEMBU_DECLARE_VIEW)
