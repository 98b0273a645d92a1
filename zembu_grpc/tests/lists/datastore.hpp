// The datastore messages, for the tests that run over every message type.
#pragma once

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every datastore message with a wire form.
using DatastoreWireMessages = TypeList<>;
/// The datastore messages that arrive at the top level, one per gRPC answer.
using DatastoreAnswerMessages = TypeList<>;

}  // namespace zembu_grpc::testing
