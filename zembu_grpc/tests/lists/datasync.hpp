// The datasync messages, for the tests that run over every message type.
#pragma once

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every datasync message with a wire form.
using DatasyncWireMessages = TypeList<>;
/// The datasync messages that arrive at the top level, one per gRPC answer.
using DatasyncAnswerMessages = TypeList<>;

}  // namespace zembu_grpc::testing
