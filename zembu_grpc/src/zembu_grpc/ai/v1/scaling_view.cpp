// The views of every message of scaling.hpp, compiled once.
#include <zembu_grpc/ai/v1/scaling.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(ScalingResourceType, CustomMetricsFormat, CustomMetricsAggregationType, ShutdownStrategy,
                   FixedScalingStrategy, AutomaticScalingStrategyCustomMetrics, AutomaticScalingStrategy,
                   ScalingStrategy, Probe, AppDeploymentStrategy, RestartPolicy, EndpointPathsConfiguration,
                   EndpointHttpPathsConfiguration, EndpointGrpcPathsConfiguration, EndpointScaling,
                   EndpointRateLimitTiers, EndpointsConfiguration, EndpointsTokenCreateRequest)

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_SCALING_MESSAGES(ZEMBU_DEFINE_VIEW)
