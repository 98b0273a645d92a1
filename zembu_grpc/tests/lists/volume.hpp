// The volume messages, for the tests that run over every message type.
#pragma once

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every volume message with a wire form.
using VolumeWireMessages = TypeList<>;
/// The volume messages that arrive at the top level, one per gRPC answer.
using VolumeAnswerMessages = TypeList<>;

}  // namespace zembu_grpc::testing
