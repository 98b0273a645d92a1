// The volume messages, for the tests that run over every message type.
#pragma once

#include <zembu_grpc/ai/v1/volume.hpp>

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every volume message with a wire form.
using VolumeWireMessages =
    TypeList<ai::v1::VolumePermission, ai::v1::UserVolumeOpLockOperation, ai::v1::DataStoreVolumeSource,
             ai::v1::PublicGitVolumeSource, ai::v1::PublicSwiftVolumeSource, ai::v1::StandaloneVolumeSource,
             ai::v1::VolumeSource, ai::v1::VolumeTarget, ai::v1::Volume, ai::v1::VolumeStatus>;
/// The volume messages that arrive at the top level, one per gRPC answer.
using VolumeAnswerMessages = TypeList<>;

}  // namespace zembu_grpc::testing
