// The notebook messages, for the tests that run over every message type.
#pragma once

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every notebook message with a wire form.
using NotebookWireMessages = TypeList<>;
/// The notebook messages that arrive at the top level, one per gRPC answer.
using NotebookAnswerMessages = TypeList<>;

}  // namespace zembu_grpc::testing
