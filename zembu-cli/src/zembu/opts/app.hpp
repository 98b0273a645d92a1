// The options of `zembu app run` and the groups it shares with `app update` and `app scale`, as
// plain records; their conversions into the platform's messages are in
// command/workload/app_options.hpp.
//
// Nothing is defaulted here: an absent option leaves its field empty, and the platform applies the
// defaults that help texts name.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <zembu/opts/utils.hpp>
#include <zembu/opts/workload.hpp>

namespace CLI {
class App;
}

namespace zembu::opts::app {

/// The readiness probe's options. Not the platform's message of the same name.
struct Probe {
  std::optional<std::string> probe_path;
  std::optional<std::uint32_t> probe_port;
  std::optional<std::uint32_t> initial_delay_seconds;
  std::optional<std::uint32_t> timeout_seconds;
  std::optional<std::uint32_t> period_seconds;
  std::optional<std::uint32_t> success_threshold;
  std::optional<std::uint32_t> failure_threshold;
  bool operator==(const Probe&) const = default;
};

/// The liveness probe's options: no success threshold, but a termination grace period.
struct LivenessProbe {
  std::optional<std::string> liveness_probe_path;
  std::optional<std::uint32_t> liveness_probe_port;
  std::optional<std::uint32_t> liveness_initial_delay_seconds;
  std::optional<std::uint32_t> liveness_timeout_seconds;
  std::optional<std::uint32_t> liveness_period_seconds;
  std::optional<std::uint32_t> liveness_failure_threshold;
  std::optional<std::uint32_t> liveness_termination_grace_period_seconds;
  bool operator==(const LivenessProbe&) const = default;
};

/// The options `app run` and `app update` share: ports, command, environment, rolling update,
/// probes and restart on failure.
struct AppRunUpdateCommonOptions {
  /// At most 2147483647: the platform keeps it in 32 signed bits (refused above, never wrapped).
  std::optional<std::uint32_t> progress_deadline_seconds;
  std::optional<std::string> max_surge;
  std::optional<std::uint32_t> termination_grace_period_seconds;
  std::optional<std::string> max_unavailable;
  std::optional<std::uint32_t> default_http_port;
  std::optional<std::uint32_t> grpc_port;
  std::vector<std::string> command;   // in command-line order
  std::vector<utils::NameValue> env;  // in command-line order
  Probe probe;
  LivenessProbe liveness_probe;
  bool restart_on_failure = false;
  /// At most 2147483647, as progress_deadline_seconds.
  std::optional<std::uint32_t> max_restart_attempts;
  bool operator==(const AppRunUpdateCommonOptions&) const = default;
};

/// The scaling options of `app run` and `app scale`: a fixed replica count, or automatic scaling on
/// a resource's usage or on a custom metric. The three named choices stay texts until converted.
struct AppRunScaleCommonOptions {
  std::optional<std::uint32_t> fixed_scale_replicas;
  std::optional<std::uint32_t> automatic_scale_min_replicas;
  std::optional<std::uint32_t> automatic_scale_up_stabilization_window_seconds;
  std::optional<std::uint32_t> automatic_scale_down_stabilization_window_seconds;
  std::optional<std::uint32_t> automatic_cooldown_period_seconds;
  std::optional<std::uint32_t> automatic_scale_max_replicas;
  std::optional<std::string> automatic_scale_resource_type;  // "CPU" or "RAM"
  std::optional<std::uint32_t> automatic_scale_resource_usage_threshold;
  std::optional<std::string> automatic_scale_custom_metrics_api_url;
  std::optional<std::string> automatic_scale_custom_metrics_value_location;
  std::optional<float> automatic_scale_custom_metrics_target_value;
  std::optional<std::string> automatic_scale_custom_metrics_format;            // "JSON", "XML", ...
  std::optional<std::string> automatic_scale_custom_metrics_aggregation_type;  // "AVERAGE", "MIN", ...
  bool operator==(const AppRunScaleCommonOptions&) const = default;
};

/// `zembu app run [IMAGE] [--partner ID] [run, scaling and container options] [-- COMMAND...]`.
struct AppRun {
  std::optional<std::string> image;
  std::optional<std::string> partner_id;
  AppRunUpdateCommonOptions update;
  AppRunScaleCommonOptions scale;
  workload::ContainerOpts container;
  bool operator==(const AppRun&) const = default;
};

/// `zembu app get ID [-o json|yaml|description]`.
struct AppGet {
  std::string id;
  std::optional<utils::OutputObject> output;
  bool operator==(const AppGet&) const = default;
};

/// `zembu app list` (also `ls`). Not the platform's message of the same name.
struct AppList {
  std::optional<std::vector<std::string>> states;  // none: no filter
  utils::ListOutput output;
  utils::SortParams sort;
  utils::PageParams page;
  std::optional<utils::NameValue> label_selector;
  bool operator==(const AppList&) const = default;
};

/// `zembu app stop ID` and `zembu app start ID` share one record; distinct types keep them apart.
struct AppById {
  std::string id;
  bool operator==(const AppById&) const = default;
};
struct AppStop : AppById {
  bool operator==(const AppStop&) const = default;
};
struct AppStart : AppById {
  bool operator==(const AppStart&) const = default;
};

/// `zembu app delete [ID...] [-f] [-l name=value]`.
struct AppDelete {
  std::vector<std::string> id;
  bool force = false;
  std::optional<utils::NameValue> label_selector;
  bool operator==(const AppDelete&) const = default;
};

/// `zembu app pull-data ID [VOLUME] [-o OUTPUT]`.
struct AppDataSync {
  std::string id;
  std::optional<std::string> volume;
  std::optional<utils::OutputObject> output;
  bool operator==(const AppDataSync&) const = default;
};

/// Where the log lines asked for come from: the platform's side ("qel") or the app itself ("app").
enum class AppLogsFrom { Qel, App };

/// `zembu app logs ID [-f] [--replica R] [--from qel|app] [--tail[=N]] [--since S] [--no-timestamp]`
/// (also `log`).
struct AppLogs {
  std::string id;
  bool follow = false;
  std::optional<std::string> replica;
  std::optional<AppLogsFrom> from;
  std::optional<std::uint32_t> tail;  // 10 when --tail is given without a value
  std::optional<std::string> since;
  bool no_timestamp = false;
  bool operator==(const AppLogs&) const = default;
};

/// `zembu app set-image ID IMAGE`.
struct AppSetImage {
  std::string id;
  std::string image;
  bool operator==(const AppSetImage&) const = default;
};

/// `zembu app update ID [IMAGE options, run and update options, flavor options] [-- COMMAND...]`.
/// Not the platform's message of the same name.
struct AppUpdate {
  std::string id;
  std::optional<std::string> image;
  AppRunUpdateCommonOptions update;
  workload::FlavorOpts flavor;
  std::optional<utils::OutputObject> output;
  bool reset_command = false;
  bool operator==(const AppUpdate&) const = default;
};

/// `zembu app set-label ID NAME VALUE`.
struct AppSetLabel {
  std::string id;
  std::string name;
  std::string value;
  bool operator==(const AppSetLabel&) const = default;
};

/// `zembu app remove-label ID NAME`.
struct AppRemoveLabel {
  std::string id;
  std::string name;
  bool operator==(const AppRemoveLabel&) const = default;
};

/// `zembu app scale ID [scaling options]`.
struct AppScale {
  std::string id;
  AppRunScaleCommonOptions scale;
  bool operator==(const AppScale&) const = default;
};

/// The chosen `zembu app` subcommand, in the order of the help listing.
struct AppShim {
  std::variant<std::monostate, AppRun, AppGet, AppList, AppStop, AppStart, AppDelete, AppDataSync, AppLogs,
               AppSetImage, AppUpdate, AppSetLabel, AppRemoveLabel, AppScale>
      command;
  bool operator==(const AppShim&) const = default;
};

/// Declares the thirteen subcommands under the `app` command.
void add_app_commands(CLI::App& family, AppShim& shim);

/// Declares the run and update options on `app` into `record`, in help order; COMMAND is a
/// positional that comes after those `app` already has.
void add_run_update_opts(CLI::App& app, AppRunUpdateCommonOptions& record);
/// Declares the thirteen scaling options on `app` into `record`, and refuses, as a parse error, any
/// combination but none, --replicas alone, resource scaling (minimum, maximum, resource type and
/// threshold) or custom-metric scaling (minimum, maximum, URL, value location and target value).
/// Takes the parse-complete callback of `app`.
void add_scale_opts(CLI::App& app, AppRunScaleCommonOptions& record);

}  // namespace zembu::opts::app
