// The inventory records of the administration package, which the protocol calls CMDB records: the
// part every record has, the records of a job, a notebook and an app replica, one page of each kind
// and the request of a page, and the inventory status. No operation carries them on the wire, so
// they have no wire form; they are read from JSON.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1_admin/partner.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::json {
class Emitter;
class Reader;
}  // namespace zembu_grpc::json

namespace zembu_grpc {

/// An instant as the protocol holds it: seconds since the Unix epoch and nanoseconds. Its JSON form
/// is the RFC 3339 text of the instant ("2024-05-01T12:30:00.250Z").
struct Timestamp {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;

  static constexpr std::string_view type_name = "Timestamp";
  static constexpr std::string_view package = "google.protobuf";
  static constexpr auto fields() {
    return field_list(field<&Timestamp::seconds>(0, "seconds"), field<&Timestamp::nanos>(0, "nanos"));
  }
  bool operator==(const Timestamp&) const = default;
};

/// Writes the RFC 3339 text of the instant, in UTC.
void json_write(json::Emitter& e, const Timestamp& timestamp);
/// Reads an RFC 3339 text (years 1678 to 2261); anything else is refused.
bool json_read(json::Reader& r, Timestamp& timestamp);

}  // namespace zembu_grpc

namespace zembu_grpc::ai::v1_admin {

/// The inventory status; 0 is the operational status, "unknown" is 3.
ZEMBU_ENUM(CmdbStatus, (CMDB_STATUS_CMDB_OPERATIONAL, 0), (CMDB_STATUS_CMDB_NON_OPERATIONAL, 1),
           (CMDB_STATUS_CMDB_RETIRED, 2), (CMDB_STATUS_CMDB_UNKNOWN, 3))

/// The debug name of a status ("CmdbOperational"): the protocol name without the "CMDB_STATUS_"
/// that every one repeats; empty for a number without a name. The debug text and the table find it
/// by argument-dependent lookup, in place of the name derived from the whole protocol name.
constexpr std::string_view debug_name(CmdbStatus value) {
  constexpr std::array<std::string_view, 4> names = {"CmdbOperational", "CmdbNonOperational", "CmdbRetired",
                                                     "CmdbUnknown"};
  const auto number = to_i32(value);
  return number >= 0 && number < 4 ? names[static_cast<std::size_t>(number)] : std::string_view();
}

/// What every inventory record has.
struct CmdbBase {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<Timestamp> created_at;
  std::optional<Timestamp> updated_at;
  std::optional<Timestamp> deleted_at;
  CmdbStatus status{};
  std::optional<std::string> hsc_instance;
  std::optional<std::string> hsc_project;
  std::vector<std::string> ceph_clusters;

  static constexpr std::string_view type_name = "CmdbBase";
  static constexpr std::string_view proto_name = "CMDBBase";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(
        field<&CmdbBase::id>(0, "id"), field<&CmdbBase::name>(0, "name"),
        field<&CmdbBase::created_at>(0, "created_at"), field<&CmdbBase::updated_at>(0, "updated_at"),
        field<&CmdbBase::deleted_at>(0, "deleted_at"), field<&CmdbBase::status>(0, "status"),
        field<&CmdbBase::hsc_instance>(0, "hsc_instance"), field<&CmdbBase::hsc_project>(0, "hsc_project"),
        field<&CmdbBase::ceph_clusters>(0, "ceph_clusters"));
  }
  bool operator==(const CmdbBase&) const = default;
};

/// The inventory record of one kind of workload: its base alone.
template <FixedString Name, FixedString ProtoName>
struct CmdbRecord {
  std::optional<CmdbBase> base;

  static constexpr std::string_view type_name = Name.view();
  static constexpr std::string_view proto_name = ProtoName.view();
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() { return field_list(field<&CmdbRecord::base>(0, "base")); }
  bool operator==(const CmdbRecord&) const = default;
};

using CmdbJob = CmdbRecord<"CmdbJob", "CMDBJob">;
using CmdbNotebook = CmdbRecord<"CmdbNotebook", "CMDBNotebook">;
using CmdbAppReplica = CmdbRecord<"CmdbAppReplica", "CMDBAppReplica">;

/// One page of inventory records of one kind.
template <class Item, FixedString Name, FixedString ProtoName>
struct CmdbList {
  std::vector<Item> items;
  std::optional<v1::PaginatedMetadata> metadata;

  static constexpr std::string_view type_name = Name.view();
  static constexpr std::string_view proto_name = ProtoName.view();
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&CmdbList::items>(0, "items"), field<&CmdbList::metadata>(0, "metadata"));
  }
  bool operator==(const CmdbList&) const = default;
};

using CmdbJobList = CmdbList<CmdbJob, "CmdbJobList", "CMDBJobList">;
using CmdbNotebookList = CmdbList<CmdbNotebook, "CmdbNotebookList", "CMDBNotebookList">;
using CmdbAppReplicaList = CmdbList<CmdbAppReplica, "CmdbAppReplicaList", "CMDBAppReplicaList">;

/// The request of one page of inventory records of one kind.
template <FixedString Name, FixedString ProtoName>
struct CmdbGetAllRequest {
  std::int32_t page = 0;
  std::uint32_t size = 0;

  static constexpr std::string_view type_name = Name.view();
  static constexpr std::string_view proto_name = ProtoName.view();
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&CmdbGetAllRequest::page>(0, "page"), field<&CmdbGetAllRequest::size>(0, "size"));
  }
  bool operator==(const CmdbGetAllRequest&) const = default;
};

using CmdbJobGetAllRequest = CmdbGetAllRequest<"CmdbJobGetAllRequest", "CMDBJobGetAllRequest">;
using CmdbNotebookGetAllRequest = CmdbGetAllRequest<"CmdbNotebookGetAllRequest", "CMDBNotebookGetAllRequest">;
using CmdbAppReplicaGetAllRequest =
    CmdbGetAllRequest<"CmdbAppReplicaGetAllRequest", "CMDBAppReplicaGetAllRequest">;

}  // namespace zembu_grpc::ai::v1_admin

/// Every record of this header, once. Their codecs are compiled in inventory_codecs.cpp only.
#define ZEMBU_V1_ADMIN_INVENTORY_MESSAGES(X)             \
  X(zembu_grpc::ai::v1_admin::CmdbBase)                  \
  X(zembu_grpc::ai::v1_admin::CmdbJob)                   \
  X(zembu_grpc::ai::v1_admin::CmdbNotebook)              \
  X(zembu_grpc::ai::v1_admin::CmdbAppReplica)            \
  X(zembu_grpc::ai::v1_admin::CmdbJobList)               \
  X(zembu_grpc::ai::v1_admin::CmdbNotebookList)          \
  X(zembu_grpc::ai::v1_admin::CmdbAppReplicaList)        \
  X(zembu_grpc::ai::v1_admin::CmdbJobGetAllRequest)      \
  X(zembu_grpc::ai::v1_admin::CmdbNotebookGetAllRequest) \
  X(zembu_grpc::ai::v1_admin::CmdbAppReplicaGetAllRequest)
ZEMBU_V1_ADMIN_INVENTORY_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_ADMIN_INVENTORY_MESSAGES(ZEMBU_DECLARE_VIEW)
