// The scaling messages, for the tests that run over every message type.
#pragma once

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every scaling message with a wire form.
using ScalingWireMessages = TypeList<>;
/// The scaling messages that arrive at the top level, one per gRPC answer.
using ScalingAnswerMessages = TypeList<>;

}  // namespace zembu_grpc::testing
