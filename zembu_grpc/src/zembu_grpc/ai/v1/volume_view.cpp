// The views of every message of volume.hpp, compiled once.
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/view.hpp>
#include <zembu_grpc/volume_describe.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(VolumePermission, UserVolumeOpLockOperation, PublicGitVolumeSource,
                   PublicSwiftVolumeSource, StandaloneVolumeSource, VolumeSource)

constexpr auto describe_view(const DataStoreVolumeSource*) {
  using namespace zembu_grpc::view;
  return family<DataStoreVolumeSource>().with<&DataStoreVolumeSource::internal>(hidden());
}

constexpr auto describe_view(const VolumeStatus*) {
  using namespace zembu_grpc::view;
  return family<VolumeStatus>()
      .with<&VolumeStatus::last_pulled_created_at>(hidden())
      .with<&VolumeStatus::last_pushed_created_at>(hidden());
}

/// Described through its display record; its table stays the family's.
constexpr auto describe_view(const Volume*) {
  using namespace zembu_grpc::view;
  return family<Volume>().describe_with(described_as<VolumeDescribe, Volume>);
}

/// Described through its display record; its table stays the family's, dates shown as dates.
constexpr auto describe_view(const UserVolume*) {
  using namespace zembu_grpc::view;
  return family<UserVolume>()
      .with<&UserVolume::created_at>(as(date))
      .with<&UserVolume::updated_at>(as(date))
      .describe_with(described_as<UserVolumeDescribe, UserVolume>);
}

// Shown only as rows: their description is the trait's default.
ZEMBU_ROW_VIEWS(VolumeTarget, UserVolumeCreate, UserVolumeOpLock, VolumeList)

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_VOLUME_MESSAGES(ZEMBU_DEFINE_VIEW)
