// The views of every message of app.hpp, compiled once.
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(AppState, AppSpec, AppStateHistory, AppStatus, App, AppList, AppImage, AppGetAllRequest,
                   AppGetRequest, AppCreateRequest, AppDeleteRequest, AppUpdateLabelRequest,
                   AppUpdateImageSpec, AppUpdateImageRequest, AppUpdateImageResponse,
                   AppUpdateScalingStrategyRequest, AppDataSyncRequest, AppUpdate, AppUpdateIdAndSpec,
                   AppUpdateRequest, AppEditRequest, AppRestartPolicyRequest, AppLogRequest, AppLogResponse,
                   AppCliCommandRequest, AppCliCommandResponse, AppStartRequest, AppStopRequest)

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_APP_MESSAGES(ZEMBU_DEFINE_VIEW)
