// How an app runs: its replica count and how that changes, its health checks, how a new version
// rolls out, whether a failed app restarts and what a shutdown does; and the endpoint
// configuration records.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::ai::v1 {

namespace scaling_resource_type {
/// The resource whose average usage drives automatic scaling.
ZEMBU_ENUM(ScalingResourceType, (UNKNOWN, 0), (CPU, 1), (RAM, 2))
}  // namespace scaling_resource_type

namespace custom_metrics_format {
/// The format of a custom metric's answer.
ZEMBU_ENUM(CustomMetricsFormat, (UNKNOWN, 0), (JSON, 1), (XML, 2), (YAML, 3), (PROMETHEUS, 4))
}  // namespace custom_metrics_format

namespace custom_metrics_aggregation_type {
/// How the values of several replicas are combined. Written out by hand because `MIN` and `MAX`
/// are macro names on some systems: the enumerators take a trailing underscore, the names do not.
enum class CustomMetricsAggregationType : std::int32_t {
  UNKNOWN = 0,
  AVERAGE = 1,
  MIN_ = 2,
  MAX_ = 3,
  SUM = 4
};
constexpr auto zembu_enum_values(CustomMetricsAggregationType*) {
  using E = CustomMetricsAggregationType;
  return std::array{EnumValue<E>{E::UNKNOWN, "UNKNOWN"}, EnumValue<E>{E::AVERAGE, "AVERAGE"},
                    EnumValue<E>{E::MIN_, "MIN"}, EnumValue<E>{E::MAX_, "MAX"}, EnumValue<E>{E::SUM, "SUM"}};
}
}  // namespace custom_metrics_aggregation_type

namespace shutdown_strategy {
/// What a shutdown of a workload does; the names other than UNKNOWN are in mixed case.
ZEMBU_ENUM(ShutdownStrategy, (UNKNOWN, 0), (Stop, 1), (Restart, 2))
}  // namespace shutdown_strategy

/// Scopes the scaling resource types.
struct ScalingResourceType {
  static constexpr std::string_view type_name = "ScalingResourceType";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const ScalingResourceType&) const = default;
};

/// Scopes the custom metric formats.
struct CustomMetricsFormat {
  static constexpr std::string_view type_name = "CustomMetricsFormat";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const CustomMetricsFormat&) const = default;
};

/// Scopes the custom metric aggregation types.
struct CustomMetricsAggregationType {
  static constexpr std::string_view type_name = "CustomMetricsAggregationType";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const CustomMetricsAggregationType&) const = default;
};

/// Scopes the shutdown strategies.
struct ShutdownStrategy {
  static constexpr std::string_view type_name = "ShutdownStrategy";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const ShutdownStrategy&) const = default;
};

/// A fixed number of replicas.
struct FixedScalingStrategy {
  std::uint32_t replicas = 0;

  static constexpr std::string_view type_name = "FixedScalingStrategy";
  static constexpr auto fields() { return field_list(field<&FixedScalingStrategy::replicas>(1, "replicas")); }
  bool operator==(const FixedScalingStrategy&) const = default;
};

/// A metric the platform reads from the app to scale it.
struct AutomaticScalingStrategyCustomMetrics {
  std::string api_url;
  std::optional<custom_metrics_format::CustomMetricsFormat> format;
  std::string value_location;
  float target_value = 0;
  std::optional<custom_metrics_aggregation_type::CustomMetricsAggregationType> aggregation_type;

  /// The format, or UNKNOWN when unset or a number the client does not know.
  custom_metrics_format::CustomMetricsFormat known_format() const;
  /// The aggregation type, or UNKNOWN when unset or a number the client does not know.
  custom_metrics_aggregation_type::CustomMetricsAggregationType known_aggregation_type() const;

  static constexpr std::string_view type_name = "AutomaticScalingStrategyCustomMetrics";
  static constexpr auto fields() {
    using M = AutomaticScalingStrategyCustomMetrics;
    return field_list(field<&M::api_url>(1, "api_url"), field<&M::format>(2, "format"),
                      field<&M::value_location>(3, "value_location"),
                      field<&M::target_value>(4, "target_value"),
                      field<&M::aggregation_type>(5, "aggregation_type"));
  }
  bool operator==(const AutomaticScalingStrategyCustomMetrics&) const = default;
};

/// A replica count kept between a minimum and a maximum, driven by a resource's average usage or
/// by a custom metric. Durations are in seconds.
struct AutomaticScalingStrategy {
  std::optional<std::uint32_t> average_usage_target;
  std::uint32_t replicas_max = 0;
  std::uint32_t replicas_min = 0;
  std::optional<scaling_resource_type::ScalingResourceType> resource_type;
  std::optional<AutomaticScalingStrategyCustomMetrics> custom_metrics;
  std::optional<std::uint32_t> scale_up_stabilization_window_seconds;
  std::optional<std::uint32_t> scale_down_stabilization_window_seconds;
  std::optional<std::uint32_t> cooldown_period_seconds;

  static constexpr std::string_view type_name = "AutomaticScalingStrategy";
  static constexpr auto fields() {
    using M = AutomaticScalingStrategy;
    return field_list(
        field<&M::average_usage_target>(1, "average_usage_target"),
        field<&M::replicas_max>(2, "replicas_max"), field<&M::replicas_min>(3, "replicas_min"),
        field<&M::resource_type>(4, "resource_type"), field<&M::custom_metrics>(5, "custom_metrics"),
        field<&M::scale_up_stabilization_window_seconds>(6, "scale_up_stabilization_window_seconds"),
        field<&M::scale_down_stabilization_window_seconds>(7, "scale_down_stabilization_window_seconds"),
        field<&M::cooldown_period_seconds>(8, "cooldown_period_seconds"));
  }
  bool operator==(const AutomaticScalingStrategy&) const = default;
};

/// How an app's replica count is set. The two strategies are independent fields, not a one-of:
/// the app specification's builders keep only one of them set.
struct ScalingStrategy {
  std::optional<AutomaticScalingStrategy> automatic;
  std::optional<FixedScalingStrategy> fixed;

  static constexpr std::string_view type_name = "ScalingStrategy";
  static constexpr auto fields() {
    return field_list(field<&ScalingStrategy::automatic>(1, "automatic"),
                      field<&ScalingStrategy::fixed>(2, "fixed"));
  }
  bool operator==(const ScalingStrategy&) const = default;
};

/// A health check of an app's container. Times are in seconds.
struct Probe {
  std::optional<std::string> path;
  std::optional<std::uint32_t> port;
  std::optional<std::uint32_t> initial_delay_seconds;
  std::optional<std::uint32_t> timeout_seconds;
  std::optional<std::uint32_t> period_seconds;
  std::optional<std::uint32_t> success_threshold;
  std::optional<std::uint32_t> failure_threshold;
  std::optional<std::uint64_t> termination_grace_period_seconds;

  static constexpr std::string_view type_name = "Probe";
  static constexpr auto fields() {
    return field_list(field<&Probe::path>(1, "path"), field<&Probe::port>(2, "port"),
                      field<&Probe::initial_delay_seconds>(3, "initial_delay_seconds"),
                      field<&Probe::timeout_seconds>(4, "timeout_seconds"),
                      field<&Probe::period_seconds>(5, "period_seconds"),
                      field<&Probe::success_threshold>(6, "success_threshold"),
                      field<&Probe::failure_threshold>(7, "failure_threshold"),
                      field<&Probe::termination_grace_period_seconds>(8, "termination_grace_period_seconds"));
  }
  bool operator==(const Probe&) const = default;
};

/// How a new version of an app replaces the running one. The surge and unavailability texts go to
/// the platform as they are.
struct AppDeploymentStrategy {
  std::optional<std::string> max_surge;
  std::optional<std::string> max_unavailable;
  std::optional<std::int32_t> progress_deadline_seconds;
  std::optional<std::uint32_t> termination_grace_period_seconds;

  static constexpr std::string_view type_name = "AppDeploymentStrategy";
  static constexpr auto fields() {
    using M = AppDeploymentStrategy;
    return field_list(field<&M::max_surge>(1, "max_surge"), field<&M::max_unavailable>(2, "max_unavailable"),
                      field<&M::progress_deadline_seconds>(3, "progress_deadline_seconds"),
                      field<&M::termination_grace_period_seconds>(4, "termination_grace_period_seconds"));
  }
  bool operator==(const AppDeploymentStrategy&) const = default;
};

/// Whether a failed app is restarted, and how often at most.
struct RestartPolicy {
  bool enabled = false;
  std::int32_t max_attempts = 0;

  static constexpr std::string_view type_name = "RestartPolicy";
  static constexpr auto fields() {
    return field_list(field<&RestartPolicy::enabled>(1, "enabled"),
                      field<&RestartPolicy::max_attempts>(2, "max_attempts"));
  }
  bool operator==(const RestartPolicy&) const = default;
};

// Endpoint configuration: read and written as JSON only, so these tables carry no tags.

/// The paths of an endpoint, without and with rate limiting.
struct EndpointPathsConfiguration {
  std::vector<std::string> regular;
  std::vector<std::string> rate_limited;

  static constexpr std::string_view type_name = "EndpointPathsConfiguration";
  static constexpr auto fields() {
    return field_list(field<&EndpointPathsConfiguration::regular>(0, "regular"),
                      field<&EndpointPathsConfiguration::rate_limited>(0, "rate_limited"));
  }
  bool operator==(const EndpointPathsConfiguration&) const = default;
};

/// The HTTP side of an endpoint.
struct EndpointHttpPathsConfiguration {
  std::uint32_t port = 0;
  std::optional<EndpointPathsConfiguration> paths;
  bool strip_path = false;

  static constexpr std::string_view type_name = "EndpointHttpPathsConfiguration";
  static constexpr std::string_view proto_name = "EndpointHTTPPathsConfiguration";
  static constexpr auto fields() {
    return field_list(field<&EndpointHttpPathsConfiguration::port>(0, "port"),
                      field<&EndpointHttpPathsConfiguration::paths>(0, "paths"),
                      field<&EndpointHttpPathsConfiguration::strip_path>(0, "strip_path"));
  }
  bool operator==(const EndpointHttpPathsConfiguration&) const = default;
};

/// The gRPC side of an endpoint.
struct EndpointGrpcPathsConfiguration {
  std::uint32_t port = 0;
  std::optional<EndpointPathsConfiguration> paths;

  static constexpr std::string_view type_name = "EndpointGrpcPathsConfiguration";
  static constexpr std::string_view proto_name = "EndpointGRPCPathsConfiguration";
  static constexpr auto fields() {
    return field_list(field<&EndpointGrpcPathsConfiguration::port>(0, "port"),
                      field<&EndpointGrpcPathsConfiguration::paths>(0, "paths"));
  }
  bool operator==(const EndpointGrpcPathsConfiguration&) const = default;
};

/// The scaling of an endpoint.
struct EndpointScaling {
  std::optional<AutomaticScalingStrategyCustomMetrics> custom_metrics;
  bool besteffort = false;

  static constexpr std::string_view type_name = "EndpointScaling";
  static constexpr auto fields() {
    return field_list(field<&EndpointScaling::custom_metrics>(0, "custom_metrics"),
                      field<&EndpointScaling::besteffort>(0, "besteffort"));
  }
  bool operator==(const EndpointScaling&) const = default;
};

/// The request limits of one tier per period.
struct EndpointRateLimitTiers {
  std::optional<std::uint32_t> second;
  std::optional<std::uint32_t> minute;
  std::optional<std::uint32_t> hour;
  std::optional<std::uint64_t> day;
  std::optional<std::uint64_t> month;
  std::optional<std::uint64_t> year;

  static constexpr std::string_view type_name = "EndpointRateLimitTiers";
  static constexpr auto fields() {
    using M = EndpointRateLimitTiers;
    return field_list(field<&M::second>(0, "second"), field<&M::minute>(0, "minute"),
                      field<&M::hour>(0, "hour"), field<&M::day>(0, "day"), field<&M::month>(0, "month"),
                      field<&M::year>(0, "year"));
  }
  bool operator==(const EndpointRateLimitTiers&) const = default;
};

/// The configuration of a set of endpoints.
struct EndpointsConfiguration {
  std::string uuid;
  std::vector<std::string> names;
  std::optional<EndpointHttpPathsConfiguration> http;
  std::optional<EndpointGrpcPathsConfiguration> grpc;
  bool openai_compat = false;
  std::optional<EndpointScaling> scaling;
  std::map<std::string, EndpointRateLimitTiers> rate_limit_tiers;
  bool has_kong_access = false;

  static constexpr std::string_view type_name = "EndpointsConfiguration";
  static constexpr auto fields() {
    using M = EndpointsConfiguration;
    return field_list(field<&M::uuid>(0, "uuid"), field<&M::names>(0, "names"), field<&M::http>(0, "http"),
                      field<&M::grpc>(0, "grpc"), field<&M::openai_compat>(0, "openai_compat"),
                      field<&M::scaling>(0, "scaling"), field<&M::rate_limit_tiers>(0, "rate_limit_tiers"),
                      field<&M::has_kong_access>(0, "has_kong_access"));
  }
  bool operator==(const EndpointsConfiguration&) const = default;
};

/// Asks for an endpoints token for an e-mail address.
struct EndpointsTokenCreateRequest {
  std::string email;

  static constexpr std::string_view type_name = "EndpointsTokenCreateRequest";
  static constexpr auto fields() {
    return field_list(field<&EndpointsTokenCreateRequest::email>(0, "email"));
  }
  bool operator==(const EndpointsTokenCreateRequest&) const = default;
};

inline custom_metrics_format::CustomMetricsFormat AutomaticScalingStrategyCustomMetrics::known_format()
    const {
  using E = custom_metrics_format::CustomMetricsFormat;
  return format ? from_i32<E>(to_i32(*format)).value_or(E::UNKNOWN) : E::UNKNOWN;
}

inline custom_metrics_aggregation_type::CustomMetricsAggregationType
AutomaticScalingStrategyCustomMetrics::known_aggregation_type() const {
  using E = custom_metrics_aggregation_type::CustomMetricsAggregationType;
  return aggregation_type ? from_i32<E>(to_i32(*aggregation_type)).value_or(E::UNKNOWN) : E::UNKNOWN;
}

}  // namespace zembu_grpc::ai::v1

/// Every message of this header, once. Their codecs are compiled in scaling_codecs.cpp only; the
/// tests that run over every message iterate this same list.
#define ZEMBU_V1_SCALING_MESSAGES(X)                           \
  X(zembu_grpc::ai::v1::ScalingResourceType)                   \
  X(zembu_grpc::ai::v1::CustomMetricsFormat)                   \
  X(zembu_grpc::ai::v1::CustomMetricsAggregationType)          \
  X(zembu_grpc::ai::v1::ShutdownStrategy)                      \
  X(zembu_grpc::ai::v1::FixedScalingStrategy)                  \
  X(zembu_grpc::ai::v1::AutomaticScalingStrategyCustomMetrics) \
  X(zembu_grpc::ai::v1::AutomaticScalingStrategy)              \
  X(zembu_grpc::ai::v1::ScalingStrategy)                       \
  X(zembu_grpc::ai::v1::Probe)                                 \
  X(zembu_grpc::ai::v1::AppDeploymentStrategy)                 \
  X(zembu_grpc::ai::v1::RestartPolicy)                         \
  X(zembu_grpc::ai::v1::EndpointPathsConfiguration)            \
  X(zembu_grpc::ai::v1::EndpointHttpPathsConfiguration)        \
  X(zembu_grpc::ai::v1::EndpointGrpcPathsConfiguration)        \
  X(zembu_grpc::ai::v1::EndpointScaling)                       \
  X(zembu_grpc::ai::v1::EndpointRateLimitTiers)                \
  X(zembu_grpc::ai::v1::EndpointsConfiguration)                \
  X(zembu_grpc::ai::v1::EndpointsTokenCreateRequest)
ZEMBU_V1_SCALING_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_SCALING_MESSAGES(ZEMBU_DECLARE_VIEW)
