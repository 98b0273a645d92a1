// The app messages, for the tests that run over every message type.
#pragma once

#include <zembu_grpc/ai/v1/app.hpp>

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every app message with a wire form.
using AppWireMessages =
    TypeList<ai::v1::App, ai::v1::AppSpec, ai::v1::AppStatus, ai::v1::AppStateHistory, ai::v1::AppState,
             ai::v1::AppList, ai::v1::AppGetAllRequest, ai::v1::AppGetRequest, ai::v1::AppCreateRequest,
             ai::v1::AppStartRequest, ai::v1::AppStopRequest, ai::v1::AppDeleteRequest,
             ai::v1::AppUpdateLabelRequest, ai::v1::AppUpdateImageRequest, ai::v1::AppUpdateImageSpec,
             ai::v1::AppUpdateImageResponse, ai::v1::AppUpdateScalingStrategyRequest,
             ai::v1::AppDataSyncRequest>;
/// The app messages that arrive at the top level, one per gRPC answer.
using AppAnswerMessages = TypeList<ai::v1::App, ai::v1::AppList, ai::v1::AppUpdateImageResponse>;

}  // namespace zembu_grpc::testing
