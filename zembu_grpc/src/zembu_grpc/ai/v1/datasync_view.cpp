// The views of every message of datasync.hpp, compiled once.
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/datasync_describe.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(DataSyncState, DataSyncProgressState, DataSyncDirection, DataSyncProgressLockResponse)

/// The workload one-of is the last column, after the plain fields, and is never described.
constexpr auto describe_view(const DataSyncSpec*) {
  using namespace zembu_grpc::view;
  return family<DataSyncSpec>()
      .with<&DataSyncSpec::direction>(heading("DIRECTION"), as(display::data_sync_direction))
      .without<&DataSyncSpec::workload_id>()
      .append(column<&DataSyncSpec::workload_id>("workload_id").hidden());
}

/// A volume's progress is described through its display record.
constexpr auto describe_view(const DataSyncProgress*) {
  using namespace zembu_grpc::view;
  return family<DataSyncProgress>()
      .with<&DataSyncProgress::created_at>(as(date))
      .with<&DataSyncProgress::direction>(heading("DIRECTION"), as(display::data_sync_direction))
      .with<&DataSyncProgress::updated_at>(as(date))
      .describe_with(described_as<ProgressDescribe, DataSyncProgress>);
}

constexpr auto describe_view(const DataSyncStatus*) {
  using namespace zembu_grpc::view;
  return family<DataSyncStatus>()
      .with<&DataSyncStatus::ended_at>(as(option_date))
      .with<&DataSyncStatus::queued_at>(as(date))
      .with<&DataSyncStatus::started_at>(as(option_date))
      .with<&DataSyncStatus::state>(heading("STATE"), as(display::data_sync_state));
}

constexpr auto describe_view(const DataSync*) {
  using namespace zembu_grpc::view;
  return family<DataSync>()
      .with<&DataSync::created_at>(as(date), hidden())
      .with<&DataSync::id>(hidden())
      .with<&DataSync::updated_at>(as(date), hidden());
}

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_DATASYNC_MESSAGES(ZEMBU_DEFINE_VIEW)
