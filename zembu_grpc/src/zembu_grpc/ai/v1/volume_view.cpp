// The views of every message of volume.hpp, compiled once.
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(VolumePermission, UserVolumeOpLockOperation, DataStoreVolumeSource, PublicGitVolumeSource,
                   PublicSwiftVolumeSource, StandaloneVolumeSource, VolumeSource, VolumeTarget, Volume,
                   VolumeStatus, UserVolume, UserVolumeCreate, UserVolumeOpLock, VolumeList)

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_VOLUME_MESSAGES(ZEMBU_DEFINE_VIEW)
