// The views of every message of datasync.hpp, compiled once.
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(DataSyncState, DataSyncProgressState, DataSyncDirection, DataSyncSpec, DataSyncProgress,
                   DataSyncStatus, DataSync, DataSyncProgressLockResponse)

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_DATASYNC_MESSAGES(ZEMBU_DEFINE_VIEW)
