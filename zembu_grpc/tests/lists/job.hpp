// The job messages, for the tests that run over every message type.
#pragma once

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every job message with a wire form.
using JobWireMessages = TypeList<>;
/// The job messages that arrive at the top level, one per gRPC answer.
using JobAnswerMessages = TypeList<>;

}  // namespace zembu_grpc::testing
