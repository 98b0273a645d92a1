// Records shared by the workload, data and catalogue messages: status details, resources,
// environment variables, label changes, paging and node placement.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc {

/// The empty message of methods that take or return nothing.
struct Empty {
  static constexpr std::string_view type_name = "Empty";
  static constexpr std::string_view package = "google.protobuf";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const Empty&) const = default;
};

}  // namespace zembu_grpc

namespace zembu_grpc::ai::v1 {

namespace code {
/// The platform's status codes, grouped by workload kind.
ZEMBU_ENUM(Code, (UNKNOWN, 0),
           // jobs
           (JOB_QUEUED, 1), (JOB_INITIALIZING, 2), (JOB_PENDING, 3), (JOB_RUNNING, 4), (JOB_INTERRUPTING, 5),
           (JOB_FINALIZING, 6), (JOB_DONE, 7), (JOB_INTERRUPTED, 8), (JOB_TIMEOUT, 9), (JOB_FAILED, 10),
           (JOB_FAILED_WITH_MESSAGE, 11), (JOB_ERROR, 12), (JOB_EVICTED, 13), (JOB_IMAGE_PULL_BACKOFF, 14),
           (JOB_IMAGE_INSPECT_ERROR, 15), (JOB_IMAGE_PULL, 16), (JOB_REGISTRY_UNAVAILABLE, 17),
           (JOB_INVALID_IMAGE_NAME, 18), (JOB_CREATE_CONTAINER_CONFIG_ERROR, 19),
           (JOB_CREATE_CONTAINER_ERROR, 20), (JOB_INTERRUPTED_BY_PLATFORM, 21),
           // data synchronisation
           (DATASYNC_QUEUED, 22), (DATASYNC_RUNNING, 23), (DATASYNC_DONE, 24), (DATASYNC_FAILED, 25),
           (DATASYNC_ERROR, 26), (DATASYNC_RETRY_ERROR, 27), (DATASYNC_AUTHENTICATE_FAILED, 28),
           (DATASYNC_INVALID_CONTAINER, 29), (DATASYNC_INTERRUPTED, 30),
           // notebooks
           (NOTEBOOK_STARTING, 31), (NOTEBOOK_INITIALIZING, 32), (NOTEBOOK_PENDING, 33),
           (NOTEBOOK_RUNNING, 34), (NOTEBOOK_FINALIZING, 35), (NOTEBOOK_STOPPING, 36), (NOTEBOOK_STOPPED, 37),
           (NOTEBOOK_FAILED, 38), (NOTEBOOK_FAILED_WITH_MESSAGE, 39),
           // apps
           (APP_QUEUED, 40), (APP_INITIALIZING, 41), (APP_SCALING, 42), (APP_RUNNING, 43), (APP_STOPPING, 44),
           (APP_STOPPED, 45), (APP_FAILED, 46), (APP_ERROR, 47), (APP_CREATE_ERROR, 48),
           (APP_INTERRUPTED_BY_PLATFORM, 49),
           // data-sync progress failures
           (DATASYNC_PROGRESS_FAILED_INVALID_CREDENTIALS, 50), (DATASYNC_PROGRESS_FAILED_FORBIDDEN, 51),
           (DATASYNC_PROGRESS_FAILED_NOT_FOUND, 52), (DATASYNC_PROGRESS_FAILED_TRANSIENT_ERROR, 53),
           (DATASYNC_PROGRESS_FAILED_UNKNOWN_ERROR, 54))

/// The code for a number 0 to 54; the rejected number otherwise.
constexpr std::expected<Code, std::int32_t> try_from(std::int32_t number) {
  if (auto c = from_i32<Code>(number)) return *c;
  return std::unexpected(number);
}
}  // namespace code

namespace order {
/// The sort direction of a list request; the names are mixed in case and compared exactly.
ZEMBU_ENUM(Order, (UNKNOWN, 0), (asc, 1), (desc, 2))
}  // namespace order

/// Scopes the status codes.
struct Code {
  static constexpr std::string_view type_name = "Code";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const Code&) const = default;
};

/// Scopes the sort directions.
struct Order {
  static constexpr std::string_view type_name = "Order";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const Order&) const = default;
};

/// The status detail of job, app and data-sync statuses.
struct Info {
  std::map<std::string, std::string> arguments;
  code::Code code{};
  std::string message;

  /// The code, or UNKNOWN when the platform sent a number the client does not know.
  code::Code known_code() const { return from_i32<code::Code>(to_i32(code)).value_or(code::Code::UNKNOWN); }

  static constexpr std::string_view type_name = "Info";
  static constexpr auto fields() {
    return field_list(field<&Info::arguments>(1, "arguments"), field<&Info::code>(2, "code"),
                      field<&Info::message>(3, "message"));
  }
  bool operator==(const Info&) const = default;
};

/// An error text.
struct Error {
  std::string message;

  static constexpr std::string_view type_name = "Error";
  static constexpr auto fields() { return field_list(field<&Error::message>(0, "message")); }
  bool operator==(const Error&) const = default;
};

/// The temporary credentials of a data store, as named values.
struct AuthInfo {
  std::map<std::string, std::string> auth_info;

  static constexpr std::string_view type_name = "AuthInfo";
  static constexpr auto fields() { return field_list(field<&AuthInfo::auth_info>(1, "auth_info").secret()); }
  bool operator==(const AuthInfo&) const = default;
};

/// The compute resources of a workload. Memory and storage are byte counts, networks bandwidths in
/// bits per second.
struct Resources {
  std::uint32_t cpu = 0;
  std::uint64_t ephemeral_storage = 0;
  std::string flavor;
  std::uint32_t gpu = 0;
  std::optional<std::string> gpu_brand;
  std::optional<std::uint64_t> gpu_memory;
  std::optional<std::string> gpu_model;
  std::uint64_t memory = 0;
  std::uint64_t private_network = 0;
  std::uint64_t public_network = 0;
  std::optional<std::uint32_t> flavor_count;

  static constexpr std::string_view type_name = "Resources";
  static constexpr auto fields() {
    return field_list(
        field<&Resources::cpu>(1, "cpu"), field<&Resources::ephemeral_storage>(2, "ephemeral_storage"),
        field<&Resources::flavor>(3, "flavor"), field<&Resources::gpu>(4, "gpu"),
        field<&Resources::gpu_brand>(5, "gpu_brand"), field<&Resources::gpu_memory>(6, "gpu_memory"),
        field<&Resources::gpu_model>(7, "gpu_model"), field<&Resources::memory>(8, "memory"),
        field<&Resources::private_network>(9, "private_network"),
        field<&Resources::public_network>(10, "public_network"),
        field<&Resources::flavor_count>(11, "flavor_count"));
  }
  bool operator==(const Resources&) const = default;
};

/// The quantum resources of a workload.
struct QuantumResources {
  std::optional<std::string> qpu_flavor_id;

  static constexpr std::string_view type_name = "QuantumResources";
  static constexpr auto fields() {
    return field_list(field<&QuantumResources::qpu_flavor_id>(0, "qpu_flavor_id"));
  }
  bool operator==(const QuantumResources&) const = default;
};

/// One environment variable of a workload.
struct Env {
  std::string name;
  std::string value;

  static constexpr std::string_view type_name = "Env";
  static constexpr auto fields() {
    return field_list(field<&Env::name>(1, "name"), field<&Env::value>(2, "value").secret());
  }
  bool operator==(const Env&) const = default;
};

/// A change of one environment variable.
struct EnvUpdate {
  std::string name;
  std::string value;

  static constexpr std::string_view type_name = "EnvUpdate";
  static constexpr auto fields() {
    return field_list(field<&EnvUpdate::name>(0, "name"), field<&EnvUpdate::value>(0, "value").secret());
  }
  bool operator==(const EnvUpdate&) const = default;
};

/// One label change: an unset value and an empty one are different changes.
struct LabelUpdate {
  std::string name;
  std::optional<std::string> value;

  static constexpr std::string_view type_name = "LabelUpdate";
  static constexpr auto fields() {
    return field_list(field<&LabelUpdate::name>(1, "name"), field<&LabelUpdate::value>(2, "value"));
  }
  bool operator==(const LabelUpdate&) const = default;
};

/// One node toleration of a project's configuration. Its JSON form knows the seconds as
/// `tolerationSeconds` only.
struct Toleration {
  std::optional<std::string> key;
  std::optional<std::string> operator_;
  std::optional<std::string> value;
  std::optional<std::string> effect;
  std::optional<std::int64_t> toleration_seconds;

  static constexpr std::string_view type_name = "Toleration";
  static constexpr auto fields() {
    return field_list(field<&Toleration::key>(0, "key"), field<&Toleration::operator_>(0, "operator"),
                      field<&Toleration::value>(0, "value"), field<&Toleration::effect>(0, "effect"),
                      field<&Toleration::toleration_seconds>(0, "toleration_seconds").json_only());
  }
  bool operator==(const Toleration&) const = default;
};

/// One requirement of a node selector term.
struct NodeSelectorRequirement {
  std::optional<std::string> key;
  std::optional<std::string> operator_;
  std::vector<std::string> values;

  static constexpr std::string_view type_name = "NodeSelectorRequirement";
  static constexpr auto fields() {
    return field_list(field<&NodeSelectorRequirement::key>(0, "key"),
                      field<&NodeSelectorRequirement::operator_>(0, "operator"),
                      field<&NodeSelectorRequirement::values>(0, "values"));
  }
  bool operator==(const NodeSelectorRequirement&) const = default;
};

/// One node selector term of a project's configuration. Its JSON form knows the two lists by their
/// camelCase keys only.
struct NodeSelectorTerm {
  std::vector<NodeSelectorRequirement> match_expressions;
  std::vector<NodeSelectorRequirement> match_fields;

  static constexpr std::string_view type_name = "NodeSelectorTerm";
  static constexpr auto fields() {
    return field_list(field<&NodeSelectorTerm::match_expressions>(0, "match_expressions").json_only(),
                      field<&NodeSelectorTerm::match_fields>(0, "match_fields").json_only());
  }
  bool operator==(const NodeSelectorTerm&) const = default;
};

/// The link to the next page of a list.
struct MetadataLinks {
  std::optional<std::string> next;

  static constexpr std::string_view type_name = "MetadataLinks";
  static constexpr auto fields() { return field_list(field<&MetadataLinks::next>(1, "next")); }
  bool operator==(const MetadataLinks&) const = default;
};

/// The paging facts of one page of a list answer.
struct PaginatedMetadata {
  std::uint32_t current_page = 0;
  std::uint32_t page_count = 0;
  std::uint32_t total = 0;
  std::optional<MetadataLinks> links;
  std::optional<std::uint32_t> filtered_count;
  std::optional<std::string> note;

  static constexpr std::string_view type_name = "PaginatedMetadata";
  static constexpr auto fields() {
    return field_list(field<&PaginatedMetadata::current_page>(1, "current_page"),
                      field<&PaginatedMetadata::page_count>(2, "page_count"),
                      field<&PaginatedMetadata::total>(3, "total"),
                      field<&PaginatedMetadata::links>(4, "links"),
                      field<&PaginatedMetadata::filtered_count>(5, "filtered_count"),
                      field<&PaginatedMetadata::note>(6, "note"));
  }
  bool operator==(const PaginatedMetadata&) const = default;
};

/// The paging, sorting and time-window part of a list request.
struct PaginationQuery {
  std::uint32_t page = 0;
  std::uint32_t size = 0;
  order::Order order{};
  std::string sort;
  std::optional<std::uint64_t> updated_after;
  std::optional<std::uint64_t> updated_before;
  bool all = false;

  static constexpr std::string_view type_name = "PaginationQuery";
  static constexpr auto fields() {
    return field_list(field<&PaginationQuery::page>(0, "page"), field<&PaginationQuery::size>(0, "size"),
                      field<&PaginationQuery::order>(0, "order"), field<&PaginationQuery::sort>(0, "sort"),
                      field<&PaginationQuery::updated_after>(0, "updated_after"),
                      field<&PaginationQuery::updated_before>(0, "updated_before"),
                      field<&PaginationQuery::all>(0, "all"));
  }
  bool operator==(const PaginationQuery&) const = default;
};

/// A request that names one resource by its id; each service has its own, told apart by name.
template <FixedString Name>
struct IdRequest {
  std::string id;

  static constexpr std::string_view type_name = Name.view();
  static constexpr auto fields() { return field_list(field<&IdRequest::id>(1, "id")); }
  bool operator==(const IdRequest&) const = default;
};

/// One command line as text.
struct CliCommand {
  std::string command;

  static constexpr std::string_view type_name = "CliCommand";
  static constexpr std::string_view proto_name = "CLICommand";
  static constexpr auto fields() { return field_list(field<&CliCommand::command>(0, "command")); }
  bool operator==(const CliCommand&) const = default;
};

}  // namespace zembu_grpc::ai::v1

/// Every message of this header, once. Their codecs are compiled in common_codecs.cpp only; the
/// tests that run over every message iterate this same list.
#define ZEMBU_V1_COMMON_MESSAGES(X)              \
  X(zembu_grpc::Empty)                           \
  X(zembu_grpc::ai::v1::Code)                    \
  X(zembu_grpc::ai::v1::Order)                   \
  X(zembu_grpc::ai::v1::Info)                    \
  X(zembu_grpc::ai::v1::Error)                   \
  X(zembu_grpc::ai::v1::AuthInfo)                \
  X(zembu_grpc::ai::v1::Resources)               \
  X(zembu_grpc::ai::v1::QuantumResources)        \
  X(zembu_grpc::ai::v1::Env)                     \
  X(zembu_grpc::ai::v1::EnvUpdate)               \
  X(zembu_grpc::ai::v1::LabelUpdate)             \
  X(zembu_grpc::ai::v1::Toleration)              \
  X(zembu_grpc::ai::v1::NodeSelectorRequirement) \
  X(zembu_grpc::ai::v1::NodeSelectorTerm)        \
  X(zembu_grpc::ai::v1::MetadataLinks)           \
  X(zembu_grpc::ai::v1::PaginatedMetadata)       \
  X(zembu_grpc::ai::v1::PaginationQuery)         \
  X(zembu_grpc::ai::v1::CliCommand)
ZEMBU_V1_COMMON_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_COMMON_MESSAGES(ZEMBU_DECLARE_VIEW)
