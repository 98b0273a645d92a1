// The app messages, for the tests that run over every message type.
#pragma once

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every app message with a wire form.
using AppWireMessages = TypeList<>;
/// The app messages that arrive at the top level, one per gRPC answer.
using AppAnswerMessages = TypeList<>;

}  // namespace zembu_grpc::testing
