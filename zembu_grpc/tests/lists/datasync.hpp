// The datasync messages, for the tests that run over every message type.
#pragma once

#include <zembu_grpc/ai/v1/datasync.hpp>

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every datasync message with a wire form.
using DatasyncWireMessages =
    TypeList<ai::v1::DataSyncState, ai::v1::DataSyncProgressState, ai::v1::DataSyncDirection,
             ai::v1::DataSync, ai::v1::DataSyncSpec, ai::v1::DataSyncStatus, ai::v1::DataSyncProgress>;
/// The datasync messages that arrive at the top level, one per gRPC answer.
using DatasyncAnswerMessages = TypeList<ai::v1::DataSync>;

}  // namespace zembu_grpc::testing
