// The conversions of the app option groups into the platform's messages. No command-line parser
// here: the app commands and the app specification builder share these.
#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <zembu/command/workload/app_options.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu::command::workload {

using opts::app::AppRunScaleCommonOptions;
using opts::app::AppRunUpdateCommonOptions;

namespace {

namespace v1 = zembu_grpc::ai::v1;
using zembu::utils::error::Error;

// Held unsigned so that the range check compares two unsigned values; 2147483647 fits both types.
constexpr std::uint32_t kMaxSigned32 = std::numeric_limits<std::int32_t>::max();

/// The enumeration value named `name` exactly; Custom naming the option otherwise (the parser lets
/// only the known names through, so this guards records made elsewhere).
template <class E>
std::expected<E, Error> named(std::string_view option, const std::string& name) {
  // The name "UNKNOWN" is refused even when the lookup finds a value for it, so it cannot be
  // chosen through an option.
  if (auto value = zembu_grpc::from_str_name<E>(name); value && name != "UNKNOWN") return *value;
  return std::unexpected(Error::custom(fmt::format("invalid value '{}' for '{}'", name, option)));
}

/// `value` as the platform's signed 32 bits; Custom naming the option above 2147483647.
std::expected<std::int32_t, Error> signed32(std::string_view option, std::uint32_t value) {
  // The check must come before the cast, which would turn 2147483648 into -2147483648. The limit
  // itself passes.
  if (value > kMaxSigned32)
    return std::unexpected(Error::custom(fmt::format("{} must be at most {}", option, kMaxSigned32)));
  return static_cast<std::int32_t>(value);
}

}  // namespace

// Takes the options by value so that their strings can be moved into the message. The custom
// metrics are converted first and the strategy is chosen afterwards, so an unknown metric format
// or aggregation name is an error even when the result would have been a fixed strategy.
std::expected<v1::ScalingStrategy, Error> get_scaling_strategy_from_options(AppRunScaleCommonOptions o,
                                                                            bool allow_default) {
  std::optional<v1::AutomaticScalingStrategyCustomMetrics> custom;
  // One of the five options is enough to create the metrics message. The others then fall back:
  // with only a target value of 5, the URL and the value location are sent as empty strings, and
  // the format and aggregation type keep the message's defaults.
  if (o.automatic_scale_custom_metrics_api_url || o.automatic_scale_custom_metrics_value_location ||
      o.automatic_scale_custom_metrics_target_value || o.automatic_scale_custom_metrics_format ||
      o.automatic_scale_custom_metrics_aggregation_type) {
    v1::AutomaticScalingStrategyCustomMetrics metrics;
    metrics.api_url = std::move(o.automatic_scale_custom_metrics_api_url).value_or("");
    metrics.value_location = std::move(o.automatic_scale_custom_metrics_value_location).value_or("");
    metrics.target_value = o.automatic_scale_custom_metrics_target_value.value_or(0.0f);
    if (o.automatic_scale_custom_metrics_format) {
      auto format = named<v1::custom_metrics_format::CustomMetricsFormat>(
          "--auto-custom-metric-format", *o.automatic_scale_custom_metrics_format);
      if (!format) return std::unexpected(std::move(format.error()));
      metrics.format = *format;
    }
    if (o.automatic_scale_custom_metrics_aggregation_type) {
      auto aggregation = named<v1::custom_metrics_aggregation_type::CustomMetricsAggregationType>(
          "--auto-custom-metric-aggregation-type", *o.automatic_scale_custom_metrics_aggregation_type);
      if (!aggregation) return std::unexpected(std::move(aggregation.error()));
      metrics.aggregation_type = *aggregation;
    }
    // Only the automatic branch below uses these metrics; a fixed strategy is built without them.
    custom = std::move(metrics);
  }

  v1::ScalingStrategy strategy;
  // The order of the branches is the precedence. Bounds 1 and 3 together with 5 fixed replicas
  // give automatic scaling from 1 to 3. A single bound does not count: a minimum of 2 alone falls
  // through to the fixed replicas, then to the default of one, then to the error.
  if (o.automatic_scale_min_replicas && o.automatic_scale_max_replicas) {
    // Equal bounds pass, so 3 and 3 is a valid automatic strategy.
    if (*o.automatic_scale_max_replicas < *o.automatic_scale_min_replicas)
      return std::unexpected(
          Error::custom("maximum number of replicas must greater or equal to the minimum one"));
    v1::AutomaticScalingStrategy automatic{
        .average_usage_target = o.automatic_scale_resource_usage_threshold,
        .replicas_max = *o.automatic_scale_max_replicas,
        .replicas_min = *o.automatic_scale_min_replicas,
        .resource_type = std::nullopt,
        .custom_metrics = std::move(custom),
        .scale_up_stabilization_window_seconds = o.automatic_scale_up_stabilization_window_seconds,
        .scale_down_stabilization_window_seconds = o.automatic_scale_down_stabilization_window_seconds,
        .cooldown_period_seconds = o.automatic_cooldown_period_seconds,
    };
    // The resource type name is looked up only in this branch, so a fixed strategy succeeds
    // whatever name was given. It is filled in after the initializer because the lookup can fail.
    if (o.automatic_scale_resource_type) {
      auto type = named<v1::scaling_resource_type::ScalingResourceType>("--auto-resource-type",
                                                                        *o.automatic_scale_resource_type);
      if (!type) return std::unexpected(std::move(type.error()));
      automatic.resource_type = *type;
    }
    strategy.automatic = std::move(automatic);
  } else if (o.fixed_scale_replicas) {
    strategy.fixed = v1::FixedScalingStrategy{.replicas = *o.fixed_scale_replicas};
  } else if (allow_default) {
    strategy.fixed = v1::FixedScalingStrategy{.replicas = 1};
  } else {
    return std::unexpected(Error::custom(
        "invalid command: the options related to a Fixed or Automatic scaling strategy are required"));
  }
  return strategy;
}

// Shared by the readiness and liveness probes, which pass nothing for the value their options
// lack. Six neighbouring parameters have the same type, so swapped arguments still compile: keep
// the order of the calls in step with this list.
std::optional<v1::Probe> maybe_proto_probe_from_probe(
    std::optional<std::string> path, std::optional<std::uint32_t> port,
    std::optional<std::uint32_t> initial_delay_seconds, std::optional<std::uint32_t> timeout_seconds,
    std::optional<std::uint32_t> period_seconds, std::optional<std::uint32_t> success_threshold,
    std::optional<std::uint32_t> failure_threshold,
    std::optional<std::uint32_t> termination_grace_period_seconds) {
  // Presence is tested, not value: a port or a delay given as 0 still produces a probe.
  if (!path && !port && !initial_delay_seconds && !timeout_seconds && !period_seconds && !success_threshold &&
      !failure_threshold && !termination_grace_period_seconds)
    return std::nullopt;
  v1::Probe probe{.path = std::move(path),
                  .port = port,
                  .initial_delay_seconds = initial_delay_seconds,
                  .timeout_seconds = timeout_seconds,
                  .period_seconds = period_seconds,
                  .success_threshold = success_threshold,
                  .failure_threshold = failure_threshold,
                  .termination_grace_period_seconds = std::nullopt};
  if (termination_grace_period_seconds)
    probe.termination_grace_period_seconds = *termination_grace_period_seconds;
  return probe;
}

// The result has two layers that callers must test in turn: an error, then an optional that is
// empty when no rolling-update option was given. An empty optional is a success.
std::expected<std::optional<v1::AppDeploymentStrategy>, Error> deployment_strategy_from_options(
    const AppRunUpdateCommonOptions& o) {
  if (!o.progress_deadline_seconds && !o.max_surge && !o.max_unavailable &&
      !o.termination_grace_period_seconds)
    return std::nullopt;
  // Surge, unavailable count and grace period are passed on as given, so one that is absent stays
  // absent in the message. The deadline stays empty until its range has been checked below.
  v1::AppDeploymentStrategy strategy{.max_surge = o.max_surge,
                                     .max_unavailable = o.max_unavailable,
                                     .progress_deadline_seconds = std::nullopt,
                                     .termination_grace_period_seconds = o.termination_grace_period_seconds};
  if (o.progress_deadline_seconds) {
    auto deadline = signed32("--progress-deadline-seconds", *o.progress_deadline_seconds);
    if (!deadline) return std::unexpected(std::move(deadline.error()));
    strategy.progress_deadline_seconds = *deadline;
  }
  return strategy;
}

// As with the deployment strategy, an empty optional inside a success means that no policy was
// asked for, which differs from a policy that is disabled.
std::expected<std::optional<v1::RestartPolicy>, Error> restart_policy_from_options(
    const AppRunUpdateCommonOptions& o) {
  // An attempt count of 0 counts as given, so it gets past this line and yields a disabled policy
  // instead of nothing.
  if (!o.restart_on_failure && !o.max_restart_attempts) return std::nullopt;
  std::int32_t attempts = 0;
  if (o.max_restart_attempts) {
    auto checked = signed32("--max-restart-attempts", *o.max_restart_attempts);
    if (!checked) return std::unexpected(std::move(checked.error()));
    attempts = *checked;
  }
  // Three attempts without the flag give an enabled policy with 3; the flag alone gives an enabled
  // one with 0 attempts; a count of 0 without the flag gives a disabled one with 0.
  return v1::RestartPolicy{.enabled = o.restart_on_failure || attempts > 0, .max_attempts = attempts};
}

}  // namespace zembu::command::workload
