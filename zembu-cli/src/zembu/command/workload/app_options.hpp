// The conversions of the app option groups into the platform's messages, which the app commands and
// the workload specification builder share.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <zembu/opts/app.hpp>
#include <zembu/utils/error.hpp>
#include <zembu_grpc/ai/v1/scaling.hpp>

namespace zembu::command::workload {

/// The strategy the options describe: automatic when both replica bounds are given, else fixed when
/// --replicas is, else one fixed replica when `allow_default`. Custom errors: a maximum below the
/// minimum, no strategy at all without `allow_default`, a named choice the platform does not know.
std::expected<zembu_grpc::ai::v1::ScalingStrategy, zembu::utils::error::Error>
get_scaling_strategy_from_options(opts::app::AppRunScaleCommonOptions options, bool allow_default);

/// A probe holding exactly the values given; nothing when none is.
std::optional<zembu_grpc::ai::v1::Probe> maybe_proto_probe_from_probe(
    std::optional<std::string> path, std::optional<std::uint32_t> port,
    std::optional<std::uint32_t> initial_delay_seconds, std::optional<std::uint32_t> timeout_seconds,
    std::optional<std::uint32_t> period_seconds, std::optional<std::uint32_t> success_threshold,
    std::optional<std::uint32_t> failure_threshold,
    std::optional<std::uint32_t> termination_grace_period_seconds);

/// The rolling-update settings of a run or an update: a new strategy holding the four values given,
/// nothing when none is; Custom when --progress-deadline-seconds exceeds 2147483647.
std::expected<std::optional<zembu_grpc::ai::v1::AppDeploymentStrategy>, zembu::utils::error::Error>
deployment_strategy_from_options(const opts::app::AppRunUpdateCommonOptions& options);

/// The restart policy of a run or an update: nothing when neither restart option is given, else
/// enabled by --restart-on-failure or a positive attempt count; Custom when --max-restart-attempts
/// exceeds 2147483647.
std::expected<std::optional<zembu_grpc::ai::v1::RestartPolicy>, zembu::utils::error::Error>
restart_policy_from_options(const opts::app::AppRunUpdateCommonOptions& options);

}  // namespace zembu::command::workload
