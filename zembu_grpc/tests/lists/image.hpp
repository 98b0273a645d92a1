// The image messages, for the tests that run over every message type.
#pragma once

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every image message with a wire form.
using ImageWireMessages = TypeList<>;
/// The image messages that arrive at the top level, one per gRPC answer.
using ImageAnswerMessages = TypeList<>;

}  // namespace zembu_grpc::testing
