// The scaling messages, for the tests that run over every message type.
#pragma once

#include <zembu_grpc/ai/v1/scaling.hpp>

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every scaling message with a wire form.
using ScalingWireMessages =
    TypeList<ai::v1::ScalingResourceType, ai::v1::CustomMetricsFormat, ai::v1::CustomMetricsAggregationType,
             ai::v1::ShutdownStrategy, ai::v1::ScalingStrategy, ai::v1::FixedScalingStrategy,
             ai::v1::AutomaticScalingStrategy, ai::v1::AutomaticScalingStrategyCustomMetrics, ai::v1::Probe,
             ai::v1::AppDeploymentStrategy, ai::v1::RestartPolicy>;
/// The scaling messages that arrive at the top level, one per gRPC answer.
using ScalingAnswerMessages = TypeList<>;

}  // namespace zembu_grpc::testing
