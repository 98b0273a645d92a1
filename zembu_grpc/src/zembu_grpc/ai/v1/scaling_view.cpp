// The views of every message of scaling.hpp, compiled once.
#include <zembu_grpc/ai/v1/scaling.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(ScalingResourceType, CustomMetricsFormat, CustomMetricsAggregationType, ShutdownStrategy,
                   ScalingStrategy, Probe, AppDeploymentStrategy, RestartPolicy, EndpointPathsConfiguration,
                   EndpointHttpPathsConfiguration, EndpointGrpcPathsConfiguration, EndpointScaling,
                   EndpointRateLimitTiers, EndpointsConfiguration, EndpointsTokenCreateRequest)

/// Headed by what the user asked for, as the app list shows it.
constexpr auto describe_view(const FixedScalingStrategy*) {
  using namespace zembu_grpc::view;
  return family<FixedScalingStrategy>().with<&FixedScalingStrategy::replicas>(heading("WANTED_REPLICAS"));
}

/// The headings name the bound or the threshold first; the resource type shows by name.
constexpr auto describe_view(const AutomaticScalingStrategy*) {
  using namespace zembu_grpc::view;
  using S = AutomaticScalingStrategy;
  return family<S>()
      .with<&S::average_usage_target>(heading("RESOURCE_THRESHOLD"))
      .with<&S::replicas_max>(heading("MAX_REPLICAS"))
      .with<&S::replicas_min>(heading("MIN_REPLICAS"))
      .with<&S::resource_type>(heading("RESOURCE_TYPE"),
                               as(display::maybe_app_scaling_strategy_resource_type));
}

/// The format and the aggregation show by name.
constexpr auto describe_view(const AutomaticScalingStrategyCustomMetrics*) {
  using namespace zembu_grpc::view;
  using M = AutomaticScalingStrategyCustomMetrics;
  return family<M>()
      .with<&M::format>(as(display::maybe_custom_metrics_format))
      .with<&M::aggregation_type>(as(display::maybe_custom_metrics_aggregation_type));
}

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_SCALING_MESSAGES(ZEMBU_DEFINE_VIEW)
