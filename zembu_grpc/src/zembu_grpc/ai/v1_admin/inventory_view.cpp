// The views of every record of inventory.hpp, compiled once.
#include <zembu_grpc/ai/v1_admin/inventory.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1_admin {

namespace {

/// An instant as a date; the epoch when absent or out of range.
display::DescribedDateTime timestamp_date(const std::optional<Timestamp>& timestamp) {
  if (!timestamp) return display::DescribedDateTime::from_timestamp(std::nullopt);
  return display::DescribedDateTime::from_timestamp(display::Timestamp{timestamp->seconds, timestamp->nanos});
}

}  // namespace

ZEMBU_ROW_VIEWS(CmdbJob, CmdbNotebook, CmdbAppReplica, CmdbJobList, CmdbNotebookList, CmdbAppReplicaList,
                CmdbJobGetAllRequest, CmdbNotebookGetAllRequest, CmdbAppReplicaGetAllRequest)

constexpr auto describe_view(const CmdbBase*) {
  using namespace zembu_grpc::view;
  return family<CmdbBase>()
      .with<&CmdbBase::created_at>(as(timestamp_date))
      .with<&CmdbBase::updated_at>(as(timestamp_date))
      .with<&CmdbBase::deleted_at>(as(timestamp_date))
      .without_description();
}

}  // namespace zembu_grpc::ai::v1_admin

ZEMBU_V1_ADMIN_INVENTORY_MESSAGES(ZEMBU_DEFINE_VIEW)
