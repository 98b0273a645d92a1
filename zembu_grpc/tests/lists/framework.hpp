// The framework messages, for the tests that run over every message type.
#pragma once

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every framework message with a wire form.
using FrameworkWireMessages = TypeList<>;
/// The framework messages that arrive at the top level, one per gRPC answer.
using FrameworkAnswerMessages = TypeList<>;

}  // namespace zembu_grpc::testing
