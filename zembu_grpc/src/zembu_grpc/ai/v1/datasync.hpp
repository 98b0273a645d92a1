// The records of a data synchronisation: the copy of a workload's volume data between its storage
// and the workload, pulled in or pushed out. A `DataSync` pairs what to synchronise with its status;
// the status carries one `DataSyncProgress` per volume with its counters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/scaling.hpp>
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::ai::v1 {

namespace data_sync_state {
/// The state of a synchronisation as a whole.
ZEMBU_ENUM(DataSyncState, (UNKNOWN, 0), (QUEUED, 1), (RUNNING, 2), (DONE, 3), (FAILED, 4), (ERROR, 5),
           (INTERRUPTED, 6))
}  // namespace data_sync_state

namespace data_sync_progress_state {
/// The state of one volume's progress. INTERRUPTED and ERROR swap numbers against the overall
/// state, so the two enumerations never convert into each other by number.
ZEMBU_ENUM(DataSyncProgressState, (UNKNOWN, 0), (QUEUED, 1), (RUNNING, 2), (DONE, 3), (FAILED, 4),
           (INTERRUPTED, 5), (ERROR, 6), (INVALID_CREDENTIALS, 7), (FORBIDDEN, 8), (NOT_FOUND, 9),
           (TRANSIENT_ERROR, 10), (UNKNOWN_ERROR, 11))
}  // namespace data_sync_progress_state

namespace data_sync_direction {
/// Which way the data goes: pulled into the workload or pushed out of it.
ZEMBU_ENUM(DataSyncDirection, (UNKNOWN, 0), (pull, 1), (push, 2))
}  // namespace data_sync_direction

/// Scopes the states of a synchronisation.
struct DataSyncState {
  static constexpr std::string_view type_name = "DataSyncState";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const DataSyncState&) const = default;
};

/// Scopes the states of one volume's progress.
struct DataSyncProgressState {
  static constexpr std::string_view type_name = "DataSyncProgressState";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const DataSyncProgressState&) const = default;
};

/// Scopes the directions of a synchronisation.
struct DataSyncDirection {
  static constexpr std::string_view type_name = "DataSyncDirection";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const DataSyncDirection&) const = default;
};

namespace data_sync_spec {
using AppId = OneOfMember<"app_id", 1, std::string>;
using JobId = OneOfMember<"job_id", 2, std::string>;
/// The workload whose volumes are synchronised: an app or a job.
using WorkloadId = std::variant<AppId, JobId>;
}  // namespace data_sync_spec

/// What to synchronise: which workload, which way, and optionally only one of its volumes.
struct DataSyncSpec {
  std::optional<data_sync_spec::WorkloadId> workload_id;
  data_sync_direction::DataSyncDirection direction{};
  bool manual = false;
  std::optional<std::string> volume;

  static constexpr std::string_view type_name = "DataSyncSpec";
  static constexpr auto fields() {
    return field_list(oneof<&DataSyncSpec::workload_id>("workload_id"),
                      field<&DataSyncSpec::direction>(3, "direction"),
                      field<&DataSyncSpec::manual>(4, "manual"), field<&DataSyncSpec::volume>(5, "volume"));
  }
  bool operator==(const DataSyncSpec&) const = default;
};

/// The progress of one volume within a synchronisation. `processed` and `total` count the volume's
/// items, `transferred_bytes` its bytes. `info` is a plain text here, while `reason` is a status
/// detail.
struct DataSyncProgress {
  std::optional<Volume> app_volume;
  std::uint64_t completed = 0;
  std::string created_at;
  std::string data_sync_id;
  std::uint64_t deleted = 0;
  data_sync_direction::DataSyncDirection direction{};
  std::uint64_t eta = 0;
  std::uint64_t failed = 0;
  std::string id;
  std::string info;
  std::optional<Volume> job_volume;
  std::optional<Volume> notebook_volume;
  std::uint64_t processed = 0;
  std::optional<Info> reason;
  std::optional<shutdown_strategy::ShutdownStrategy> shutdown;
  std::uint64_t skipped = 0;
  data_sync_progress_state::DataSyncProgressState state{};
  std::uint64_t total = 0;
  std::uint64_t transferred_bytes = 0;
  std::string updated_at;
  std::optional<VolumeStatus> volume_status;
  std::vector<std::string> errors;

  static constexpr std::string_view type_name = "DataSyncProgress";
  static constexpr auto fields() {
    return field_list(
        field<&DataSyncProgress::app_volume>(1, "app_volume"),
        field<&DataSyncProgress::completed>(2, "completed"),
        field<&DataSyncProgress::created_at>(3, "created_at"),
        field<&DataSyncProgress::data_sync_id>(4, "data_sync_id"),
        field<&DataSyncProgress::deleted>(5, "deleted"), field<&DataSyncProgress::direction>(6, "direction"),
        field<&DataSyncProgress::eta>(7, "eta"), field<&DataSyncProgress::failed>(8, "failed"),
        field<&DataSyncProgress::id>(9, "id"), field<&DataSyncProgress::info>(10, "info"),
        field<&DataSyncProgress::job_volume>(11, "job_volume"),
        field<&DataSyncProgress::notebook_volume>(12, "notebook_volume"),
        field<&DataSyncProgress::processed>(13, "processed"), field<&DataSyncProgress::reason>(14, "reason"),
        field<&DataSyncProgress::shutdown>(15, "shutdown"), field<&DataSyncProgress::skipped>(16, "skipped"),
        field<&DataSyncProgress::state>(17, "state"), field<&DataSyncProgress::total>(18, "total"),
        field<&DataSyncProgress::transferred_bytes>(19, "transferred_bytes"),
        field<&DataSyncProgress::updated_at>(20, "updated_at"),
        field<&DataSyncProgress::volume_status>(21, "volume_status"),
        field<&DataSyncProgress::errors>(22, "errors"));
  }
  bool operator==(const DataSyncProgress&) const = default;
};

/// The state of a synchronisation as a whole, with one progress entry per volume.
struct DataSyncStatus {
  std::optional<std::string> ended_at;
  std::optional<Info> info;
  std::vector<DataSyncProgress> progress;
  std::string queued_at;
  std::optional<std::string> started_at;
  data_sync_state::DataSyncState state{};

  static constexpr std::string_view type_name = "DataSyncStatus";
  static constexpr auto fields() {
    return field_list(
        field<&DataSyncStatus::ended_at>(1, "ended_at"), field<&DataSyncStatus::info>(2, "info"),
        field<&DataSyncStatus::progress>(3, "progress"), field<&DataSyncStatus::queued_at>(4, "queued_at"),
        field<&DataSyncStatus::started_at>(5, "started_at"), field<&DataSyncStatus::state>(6, "state"));
  }
  bool operator==(const DataSyncStatus&) const = default;
};

/// One data synchronisation: what it copies and how far it got.
struct DataSync {
  std::string created_at;
  std::string id;
  std::optional<DataSyncSpec> spec;
  std::optional<DataSyncStatus> status;
  std::string updated_at;

  static constexpr std::string_view type_name = "DataSync";
  static constexpr auto fields() {
    return field_list(field<&DataSync::created_at>(1, "created_at"), field<&DataSync::id>(2, "id"),
                      field<&DataSync::spec>(3, "spec"), field<&DataSync::status>(4, "status"),
                      field<&DataSync::updated_at>(5, "updated_at"));
  }
  bool operator==(const DataSync&) const = default;
};

/// The platform's one-flag answer to a progress lock: whether the volume's cache is in use.
struct DataSyncProgressLockResponse {
  bool volume_cached_in_use = false;

  static constexpr std::string_view type_name = "DataSyncProgressLockResponse";
  static constexpr auto fields() {
    return field_list(field<&DataSyncProgressLockResponse::volume_cached_in_use>(0, "volume_cached_in_use"));
  }
  bool operator==(const DataSyncProgressLockResponse&) const = default;
};

}  // namespace zembu_grpc::ai::v1

/// Every message of this header, once. Their codecs are compiled in datasync_codecs.cpp only; the
/// tests that run over every message iterate this same list.
#define ZEMBU_V1_DATASYNC_MESSAGES(X)          \
  X(zembu_grpc::ai::v1::DataSyncState)         \
  X(zembu_grpc::ai::v1::DataSyncProgressState) \
  X(zembu_grpc::ai::v1::DataSyncDirection)     \
  X(zembu_grpc::ai::v1::DataSyncSpec)          \
  X(zembu_grpc::ai::v1::DataSyncProgress)      \
  X(zembu_grpc::ai::v1::DataSyncStatus)        \
  X(zembu_grpc::ai::v1::DataSync)              \
  X(zembu_grpc::ai::v1::DataSyncProgressLockResponse)
ZEMBU_V1_DATASYNC_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_DATASYNC_MESSAGES(ZEMBU_DECLARE_VIEW)
