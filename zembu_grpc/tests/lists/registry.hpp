// The registry messages, for the tests that run over every message type.
#pragma once

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every registry message with a wire form.
using RegistryWireMessages = TypeList<>;
/// The registry messages that arrive at the top level, one per gRPC answer.
using RegistryAnswerMessages = TypeList<>;

}  // namespace zembu_grpc::testing
