/*
 * Declares the arguments of the app subcommands and binds them to the fields of the option records
 * they fill. add_app_commands registers the subcommands on a family, giving each a record type and
 * a function that adds its arguments; the small readers near the top turn words into checked
 * values while parsing. Arguments used by more than one subcommand sit in shared helpers, so a
 * change there reaches all their callers. The scaling options have rules about which may or must
 * be given together; these are kept as bit sets in a compile-time table and checked once the
 * subcommand's words are read, with a refusal thrown as a CLI11 parse error.
 */
#include <fmt/format.h>

#include <CLI/App.hpp>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <zembu/opts/app.hpp>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/command_line.hpp>
#include <zembu/opts/help.hpp>
#include <zembu/opts/subcommand.hpp>
#include <zembu_common/model/app.hpp>
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu::opts::app {
namespace {

namespace v1 = zembu_grpc::ai::v1;
using utils::add_arg;
using utils::kAnyValue;
using utils::kJsonOrYaml;
using utils::kText;

constexpr std::string_view kAppIdHelp = "App id";
constexpr std::string_view kOutputHelp = "Command output format";
constexpr std::string_view kCommandHelp =
    "List of command arguments to pass to app. If some app arguments start with '-' or '--' don't forget to "
    "add '--' as first argument to avoid interpreting following ones as zembu parameter. Example: `zembu app "
    "run ubuntu -- bash -c 'echo $(date)'`";
// Kept as a constant because it is used twice: as the short help of the flag and as the opening of
// its long help, so the two cannot drift apart.
constexpr std::string_view kRestartOnFailureHelp =
    "Automatically restart the app whenever it enters the **FAILED** state";
constexpr std::string_view kMaxRestartAttemptsHelp =
    "Maximum number of restart attempts to perform before giving up";

/// The names a protocol enumeration gives its values, all but the first ("UNKNOWN"), in order.
template <zembu_grpc::ProtoEnum E>
constexpr auto known_names() {
  // Has to be constexpr, as its size sets the length of the returned array. The enumeration must
  // have at least one value: with none, size() - 1 would wrap around.
  constexpr auto& values = zembu_grpc::enum_values<E>;
  std::array<std::string_view, values.size() - 1> names{};
  // Value 1 goes to slot 0, value 2 to slot 1 and so on, which drops the first value while keeping
  // the order of the rest.
  for (std::size_t i = 1; i < values.size(); ++i) names[i - 1] = values[i].name;
  return names;
}

// These four lists are built at compile time from the protocol enumerations and handed to the
// options as their possible values, so a value added to an enumeration is accepted on the command
// line without a change here.
constexpr auto kAppStates = known_names<v1::app_state::AppState>();
constexpr auto kResourceTypes = known_names<v1::scaling_resource_type::ScalingResourceType>();
constexpr auto kMetricFormats = known_names<v1::custom_metrics_format::CustomMetricsFormat>();
constexpr auto kAggregationTypes =
    known_names<v1::custom_metrics_aggregation_type::CustomMetricsAggregationType>();

constexpr std::array<std::string_view, 2> kLogOrigins = {"qel", "app"};

/// A log origin, once the possible values let only "qel" and "app" through.
constexpr auto kLogOrigin = [](std::string_view text) -> std::expected<AppLogsFrom, std::string> {
  return text == "app" ? AppLogsFrom::App : AppLogsFrom::Qel;
};

/// Reads an unsigned 32-bit decimal from `Min` to `Max`, both included.
template <std::uint32_t Min, std::uint32_t Max>
constexpr auto kBetween = [](std::string_view text) -> std::expected<std::uint32_t, std::string> {
  // A word that is not a number keeps the error read_arg gave it; the range is looked at only when
  // there is a value.
  auto value = utils::read_arg<std::uint32_t>(text);
  // Both bounds are accepted. With kBetween<1, 100>, "1" and "100" pass, while "0" gives "0 is not
  // in 1..=100".
  if (value && (*value < Min || *value > Max))
    return std::unexpected(fmt::format("{} is not in {}..={}", *value, Min, Max));
  return value;
};
/// A count the platform keeps in 32 signed bits: a larger one would wrap to a negative number.
constexpr auto kSigned32Count = kBetween<0, std::numeric_limits<std::int32_t>::max()>;

/// A decimal number (sign, fraction and exponent allowed) that is a finite 32-bit float. The words
/// for infinity and NaN and numbers beyond the float range are refused: the platform scales on this
/// value and cannot compare a metric with either.
constexpr auto kFiniteFloat = [](std::string_view text) -> std::expected<float, std::string> {
  auto value = zembu_grpc::json::parse_float(text);
  // The finiteness test comes after a successful parse, so a word that is no number at all keeps
  // the parser's own message rather than this one.
  if (value && !std::isfinite(*value)) return std::unexpected(std::string("not a finite number"));
  return value;
};

// Makes ID a required positional. CLI11 fills positionals in the order they are declared, so
// callers add the id before their other positionals; add_delete_args declares its own ID instead,
// because there it may be left out.
CLI::Option* add_id(CLI::App& app, std::string& id) {
  return add_arg(app, "ID", id, "ID", std::string(kAppIdHelp), kAnyValue, kText)->required();
}

// ------------------------------------------------------------------------------------------------
// Which scaling options go together.

/// The scaling options in the order they are declared.
enum ScaleOption : unsigned {
  // An option's number is at once its bit in a ScaleSet and its index in kScaleNames, kScaleRules
  // and the array in given(). A new option must go into the same place in the enumeration, the
  // names and given(), and needs its own entry in the rules.
  Replicas,
  MinReplicas,
  UpWindow,
  DownWindow,
  Cooldown,
  MaxReplicas,
  ResourceType,
  Threshold,
  ApiUrl,
  ValueLocation,
  TargetValue,
  MetricFormat,
  Aggregation,
  // Not an option but their count, 13 here; it sizes the tables and ends the loops, so it has to
  // stay last.
  kScaleOptions,
};
using ScaleSet = std::uint16_t;
// Gives the set holding just this option: Threshold is number 7, so its set is 1 << 7 = 128. A
// ScaleSet has 16 bits, so an option numbered 16 or more would be cut off by the cast and silently
// belong to no set.
constexpr ScaleSet set_of(ScaleOption option) {
  return static_cast<ScaleSet>(1u << option);
}

// Follows the order of ScaleOption. The same string declares the option and names it in a refusal,
// so a misplaced entry would mislabel both. A missing entry at the end would still compile and
// leave an empty name.
constexpr std::array<std::string_view, kScaleOptions> kScaleNames = {
    "--replicas",
    "--auto-min-replicas",
    "--auto-scale-up-stabilization-window-seconds",
    "--auto-scale-down-stabilization-window-seconds",
    "--auto-cooldown-period-seconds",
    "--auto-max-replicas",
    "--auto-resource-type",
    "--auto-resource-usage-threshold",
    "--auto-custom-api-url",
    "--auto-custom-value-location",
    "--auto-custom-target-value",
    "--auto-custom-metric-format",
    "--auto-custom-metric-aggregation-type",
};

/// Resource scaling needs all four; custom-metric scaling all five.
constexpr ScaleSet kResourceScaling =
    set_of(MinReplicas) | set_of(MaxReplicas) | set_of(ResourceType) | set_of(Threshold);
// The metric format and the aggregation type are left out because they are optional: custom-metric
// scaling is complete without them.
constexpr ScaleSet kCustomScaling =
    set_of(MinReplicas) | set_of(MaxReplicas) | set_of(ApiUrl) | set_of(ValueLocation) | set_of(TargetValue);
// Unlike kCustomScaling, this holds the options that belong to custom metrics alone. The replica
// bounds are absent since resource scaling uses them too, and the two optional ones are present
// since they also clash with resource scaling.
constexpr ScaleSet kCustomMetric =
    set_of(ApiUrl) | set_of(ValueLocation) | set_of(TargetValue) | set_of(MetricFormat) | set_of(Aggregation);

// What giving one option asks of the others. Both sets are empty by default, which means no demand
// and no clash.
struct ScaleRule {
  ScaleSet needs;      // every one must be given too, unless excused
  ScaleSet conflicts;  // none may be given too; a conflict holds both ways
};

// Filled by a lambda run at compile time. Replicas gets no entry of its own: it needs nothing, and
// its conflicts are recorded on the other options' side, where conflict() finds them.
constexpr std::array<ScaleRule, kScaleOptions> kScaleRules = [] {
  std::array<ScaleRule, kScaleOptions> rules{};
  // Takes an option out of its own requirements, so that Threshold, for one, needs the two replica
  // bounds and the resource type but not itself.
  const auto without = [](ScaleSet set, ScaleOption option) {
    return static_cast<ScaleSet>(set & ~set_of(option));
  };
  for (ScaleOption option : {MinReplicas, MaxReplicas, ResourceType, Threshold})
    rules[option].needs = without(kResourceScaling, option);
  // The tuning options belong to no shape by themselves, so they ask for the whole of resource
  // scaling. With custom metrics they are accepted as well, because the resource type and
  // threshold are then excused in check_scale_shape.
  for (ScaleOption option : {UpWindow, DownWindow, Cooldown}) rules[option].needs = kResourceScaling;
  for (ScaleOption option : {ApiUrl, ValueLocation, TargetValue})
    rules[option].needs = without(kCustomScaling, option);
  // Being outside kCustomScaling, these two have nothing to take out: each needs all five of its
  // members.
  for (ScaleOption option : {MetricFormat, Aggregation}) rules[option].needs = kCustomScaling;
  // Starts at MinReplicas, the option after Replicas, so that Replicas is not marked as clashing
  // with itself. This is a plain assignment and must run before the next loop, which adds to the
  // same sets.
  for (unsigned option = MinReplicas; option < kScaleOptions; ++option)
    rules[option].conflicts = set_of(Replicas);
  // Adds to the conflict with Replicas instead of replacing it. The custom-metric options need no
  // matching entry, as conflict() reads the table from both sides.
  for (ScaleOption option : {ResourceType, Threshold}) rules[option].conflicts |= kCustomMetric;
  return rules;
}();

// Looks both ways because the table records a clash on one side only: for Replicas and
// MinReplicas, the first has no conflicts listed, but the second lists Replicas, so the answer is
// true in either argument order.
constexpr bool conflict(unsigned a, unsigned b) {
  return (kScaleRules[a].conflicts & set_of(static_cast<ScaleOption>(b))) ||
         (kScaleRules[b].conflicts & set_of(static_cast<ScaleOption>(a)));
}

// Turns the record into the set of options present on the command line. The flags must follow the
// order of ScaleOption; all are plain bools, so a swapped pair would compile and make the check
// judge the wrong option. Presence is tested, not the value, so `--replicas 0` counts as given.
ScaleSet given(const AppRunScaleCommonOptions& o) {
  const std::array<bool, kScaleOptions> present = {
      o.fixed_scale_replicas.has_value(),
      o.automatic_scale_min_replicas.has_value(),
      o.automatic_scale_up_stabilization_window_seconds.has_value(),
      o.automatic_scale_down_stabilization_window_seconds.has_value(),
      o.automatic_cooldown_period_seconds.has_value(),
      o.automatic_scale_max_replicas.has_value(),
      o.automatic_scale_resource_type.has_value(),
      o.automatic_scale_resource_usage_threshold.has_value(),
      o.automatic_scale_custom_metrics_api_url.has_value(),
      o.automatic_scale_custom_metrics_value_location.has_value(),
      o.automatic_scale_custom_metrics_target_value.has_value(),
      o.automatic_scale_custom_metrics_format.has_value(),
      o.automatic_scale_custom_metrics_aggregation_type.has_value(),
  };
  // With only the two replica bounds given, bits 1 and 5 are set and the result is 2 + 32 = 34;
  // with no scaling option it is 0.
  ScaleSet set = 0;
  for (unsigned option = 0; option < kScaleOptions; ++option)
    if (present[option]) set |= set_of(static_cast<ScaleOption>(option));
  return set;
}

/// Refuses the scaling options unless they make one of the accepted shapes: none; --replicas
/// alone; resource scaling; custom-metric scaling. The relations cannot be left to the parser's
/// own: a missing requirement is excused when it conflicts with an option that is given, which is
/// what lets the custom-metric options stand in for the resource type and threshold.
void check_scale_shape(const AppRunScaleCommonOptions& options) {
  // Only presence is judged from here on; the values were checked by the readers. An empty set
  // passes both loops untouched, which is how "none" is accepted.
  const ScaleSet set = given(options);
  const auto has = [set](unsigned option) { return (set & set_of(static_cast<ScaleOption>(option))) != 0; };
  // Conflicts have to be refused before requirements are looked at. The options that others need
  // all clash with --replicas, so the loop below would excuse every one of them when --replicas is
  // given: `--replicas 2 --auto-min-replicas 1` is stopped here and nowhere else. As conflict() is
  // symmetric, starting b after a tests each pair once.
  for (unsigned a = 0; a < kScaleOptions; ++a)
    for (unsigned b = a + 1; b < kScaleOptions; ++b)
      if (has(a) && has(b) && conflict(a, b))
        throw CLI::ExcludesError(std::string(kScaleNames[a]), std::string(kScaleNames[b]));
  // Goes through the options in declaration order and stops at the first requirement not met, so
  // one refusal names one missing option even when several are missing.
  for (unsigned a = 0; a < kScaleOptions; ++a) {
    if (!has(a)) continue;
    for (unsigned need = 0; need < kScaleOptions; ++need) {
      // Skips what option a does not ask for and what is already there; only a requirement that is
      // really missing goes on to the excuse.
      if (!(kScaleRules[a].needs & set_of(static_cast<ScaleOption>(need))) || has(need)) continue;
      // Take custom-metric scaling with its five options. MinReplicas needs ResourceType, which is
      // missing, but ApiUrl is given and clashes with ResourceType, so the need is dropped; the
      // same goes for Threshold. An excuse never covers a missing MaxReplicas here, since that
      // clashes with Replicas alone.
      bool excused = false;
      for (unsigned other = 0; other < kScaleOptions && !excused; ++other)
        excused = has(other) && conflict(need, other);
      // With only the two replica bounds given, nothing excuses the resource type, so the error
      // says that --auto-min-replicas requires --auto-resource-type. Adding just
      // --auto-custom-api-url moves the error on: that option then requires
      // --auto-custom-value-location.
      if (!excused) throw CLI::RequiresError(std::string(kScaleNames[a]), std::string(kScaleNames[need]));
    }
  }
}

/// An option of the scaling group: one long name and its alias, no short form.
template <class Target, class... Rest>
CLI::Option* add_scale_arg(CLI::App& app, ScaleOption option, std::string_view alias, Target& target,
                           std::string value_name, std::string help, const Rest&... rest) {
  // CLI11 takes several names for one option as a comma-separated list, such as
  // "--auto-min-replicas,--min-replicas". The first comes from kScaleNames, so the declared name
  // and the one in a refusal agree.
  std::string names(kScaleNames[option]);
  // An empty alias adds nothing, not even the comma, which would otherwise leave an empty name in
  // the list.
  if (!alias.empty()) names += fmt::format(",{}", alias);
  return add_arg(app, std::move(names), target, std::move(value_name), std::move(help), rest...);
}

// ------------------------------------------------------------------------------------------------
// The subcommands' own arguments.

void add_run_args(CLI::App& app, AppRun& run) {
  // IMAGE has to be declared before add_run_update_opts adds the COMMAND positional: CLI11 fills
  // positionals in declaration order, so the first free word is the image and the following ones
  // are the command.
  add_arg(app, "IMAGE", run.image, "IMAGE", "Docker image", kAnyValue, kText);
  add_run_update_opts(app, run.update);
  add_scale_opts(app, run.scale);
  workload::add_container_opts(app, run.container);
  add_arg(
      app, "--partner", run.partner_id, "PARTNER_ID",
      "Partner providing the image you want to use. This option is mandatory if you want to use a partner "
      "image. You can list images provided by partners by executing `zembu capabilities preset ls`",
      kAnyValue, kText);
}

void add_list_args(CLI::App& app, AppList& list) {
  // The delimiter lets one word carry several states separated by commas, so they need not be
  // given as separate words.
  add_arg(app, "-s,--states", list.states, "STATES", "Filter apps by states", kAppStates, kText)
      ->delimiter(',');
  utils::add_list_output(app, list.output, {.possible_values = zembu_common::model::app::APP_HEADERS()});
  utils::add_sort_params(app, list.sort);
  utils::add_page_params(app, list.page);
  add_arg(app, "-l,--label-selector", list.label_selector, "name=value", "Filter apps by label");
}

// ID is not marked as required, unlike in the subcommands that go through add_id, because a label
// selector can choose the apps instead.
void add_delete_args(CLI::App& app, AppDelete& del) {
  add_arg(app, "ID", del.id, "ID", "List of app id(s)", kAnyValue, kText);
  utils::add_flag_once(app, "-f,--force", del.force,
                       "Whether or not to force deletion without confirmation prompt");
  add_arg(app, "-l,--label-selector", del.label_selector, "name=value",
          "Use label selector instead of ID to select app to delete");
}

// VOLUME is optional and comes after the required ID, so a single free word is read as the app id.
void add_data_sync_args(CLI::App& app, AppDataSync& sync) {
  add_id(app, sync.id);
  add_arg(app, "VOLUME", sync.volume, "VOLUME", "Only synchronise this volume if specified", kAnyValue,
          kText);
  add_arg(app, "-o,--output", sync.output, "OUTPUT", std::string(kOutputHelp), kJsonOrYaml);
}

// Used for two registrations, `logs` and its older name `log`, so an option added here appears
// under both.
void add_logs_args(CLI::App& app, AppLogs& logs) {
  add_id(app, logs.id);
  utils::add_flag_once(app, "-f,--follow", logs.follow, "Specify if the logs should be streamed");
  add_arg(app, "-r,--replica", logs.replica, "REPLICA", "Only show logs for this replica", kAnyValue, kText);
  // The list of possible values is essential to the reader after it: kLogOrigin reports no error
  // and turns any word other than "app" into Qel.
  add_arg(app, "--from", logs.from, "FROM", "Specify the source of the log to get", kLogOrigins, kLogOrigin);
  workload::add_tail(app, logs.tail);
  add_arg(
      app, "--since", logs.since, "SINCE",
      "Show only logs since given time. Accepts ISO 8601 (e.g., '2024-03-14T12:00:00Z') or Unix timestamp "
      "(e.g., '1710451200').",
      kAnyValue, kText);
  utils::add_flag_once(app, "--no-timestamp", logs.no_timestamp, "Choose to display the timestamp or not");
}

// The id is declared first so that it takes the first free word; the words after it go to the
// COMMAND positional that add_run_update_opts adds. The image is a named option here, not a
// positional as in `run`, which keeps it out of that order.
void add_update_args(CLI::App& app, AppUpdate& update) {
  add_id(app, update.id);
  add_arg(app, "--image", update.image, "IMAGE", "Docker image", kAnyValue, kText);
  add_run_update_opts(app, update.update);
  workload::add_flavor_opts(app, update.flavor);
  utils::add_output(app, update.output);
  utils::add_flag_once(app, "--reset-command", update.reset_command,
                       "Reset the custom command entrypoint back to default");
}

// Shared by set-label and remove-label, which both call it after add_id, so the order on the
// command line is the id and then the label name.
void add_label_name(CLI::App& app, std::string& name) {
  add_arg(app, "NAME", name, "NAME", "Label name", kAnyValue, kText)->required();
}

}  // namespace

// Shared by `run` and `update`, so each option added here shows up in both. It declares the
// COMMAND positional, so callers must add their own positionals before calling it.
void add_run_update_opts(CLI::App& app, AppRunUpdateCommonOptions& o) {
  // The upper bound is 2147483647; 2147483648 still fits the unsigned type it is read into but is
  // refused by the range.
  add_arg(
      app, "--progress-deadline-seconds", o.progress_deadline_seconds, "PROGRESS_DEADLINE_SECONDS",
      "Specifies the number of seconds you want to wait for your Deployment to progress before the system "
      "reports back that the Deployment has failed progressing",
      kAnyValue, kSigned32Count);
  add_arg(app, "--max-surge", o.max_surge, "MAX_SURGE",
          "Specifies the maximum number of replicas that can be created over the desired number of Pods",
          kAnyValue, kText);
  add_arg(app, "--termination-grace-period-seconds", o.termination_grace_period_seconds,
          "TERMINATION_GRACE_PERIOD_SECONDS",
          "Number of seconds we allow an app's replica to shutdown gracefully before we terminate it. "
          "Defaults to "
          "30 seconds");
  add_arg(app, "--max-unavailable", o.max_unavailable, "MAX_UNAVAILABLE",
          "Specifies the maximum number of replicas that can be unavailable during the update process",
          kAnyValue, kText);
  add_arg(app, "-p,--default-http-port", o.default_http_port, "DEFAULT_HTTP_PORT",
          "Port used as the default one to access HTTP service inside app");
  add_arg(app, "--grpc-port", o.grpc_port, "GRPC_PORT",
          "Port that we want to expose in case workload HTTP & gRPC servers cannot be multiplexed to listen "
          "on the "
          "same port");
  add_arg(app, "COMMAND", o.command, "COMMAND", std::string(kCommandHelp), kAnyValue, kText);
  // The value of an environment variable may be a secret, so the option that add_arg returns is
  // marked as carrying secret assignments. Another option taking such values would need the same
  // mark.
  mark_secret_assignment(
      *add_arg(app, "-e,--env", o.env, "name=value", "Environment variable to be set inside app"));

  constexpr std::string_view kReadiness = "Readiness probe configuration : ";
  // Puts the common prefix before each help text. The target is a generic reference so that fields
  // of different types can go through one lambda. It passes no possible values and no reader,
  // which is why the probe path, needing both, is declared with add_arg directly.
  const auto readiness = [&](std::string name, auto& target, std::string value_name, std::string_view help) {
    add_arg(app, std::move(name), target, std::move(value_name), fmt::format("{}{}", kReadiness, help));
  };
  add_arg(app, "--probe-path", o.probe.probe_path, "PROBE_PATH",
          fmt::format("{}Path to access the probe (defaults to /)", kReadiness), kAnyValue, kText);
  readiness("--probe-port", o.probe.probe_port, "PROBE_PORT",
            "Number of the port to access the probe (defaults to --default-http-port)");
  readiness("--initial-delay-seconds", o.probe.initial_delay_seconds, "INITIAL_DELAY_SECONDS",
            "Number of seconds after the container has started before liveness probes are initiated");
  readiness("--timeout-seconds", o.probe.timeout_seconds, "TIMEOUT_SECONDS",
            "Number of seconds after which the probe times out. Defaults to 1 second. Minimum value is 1");
  readiness("--period-seconds", o.probe.period_seconds, "PERIOD_SECONDS",
            "How often (in seconds) to perform the probe. Default to 10 seconds. Minimum value is 1");
  readiness(
      "--success-threshold", o.probe.success_threshold, "SUCCESS_THRESHOLD",
      "Minimum consecutive successes for the probe to be considered successful after having failed. Defaults "
      "to 1. Must be 1 for liveness and startup. Minimum value is 1");
  readiness(
      "--failure-threshold", o.probe.failure_threshold, "FAILURE_THRESHOLD",
      "Minimum consecutive failures for the probe to be considered failed after having succeeded. Defaults "
      "to 3. Minimum value is 1");

  constexpr std::string_view kLiveness = "Liveness probe configuration : ";
  LivenessProbe& l = o.liveness_probe;
  // The liveness counterpart of the lambda above, with its own prefix. There is no success
  // threshold among these options: as the readiness help says, it must be 1 for a liveness probe.
  const auto liveness = [&](std::string name, auto& target, std::string value_name, std::string_view help) {
    add_arg(app, std::move(name), target, std::move(value_name), fmt::format("{}{}", kLiveness, help));
  };
  add_arg(app, "--liveness-probe-path", l.liveness_probe_path, "LIVENESS_PROBE_PATH",
          fmt::format("{}Path to access the probe (defaults to /)", kLiveness), kAnyValue, kText);
  liveness("--liveness-probe-port", l.liveness_probe_port, "LIVENESS_PROBE_PORT",
           "Number of the port to access the probe (defaults to --default-http-port)");
  liveness("--liveness-initial-delay-seconds", l.liveness_initial_delay_seconds,
           "LIVENESS_INITIAL_DELAY_SECONDS",
           "Number of seconds after the container has started before liveness probes are initiated");
  liveness("--liveness-timeout-seconds", l.liveness_timeout_seconds, "LIVENESS_TIMEOUT_SECONDS",
           "Number of seconds after which the probe times out. Defaults to 1 second. Minimum value is 1");
  liveness("--liveness-period-seconds", l.liveness_period_seconds, "LIVENESS_PERIOD_SECONDS",
           "How often (in seconds) to perform the probe. Default to 10 seconds. Minimum value is 1");
  liveness(
      "--liveness-failure-threshold", l.liveness_failure_threshold, "LIVENESS_FAILURE_THRESHOLD",
      "Minimum consecutive failures for the probe to be considered failed after having succeeded. Defaults "
      "to 3. Minimum value is 1");
  liveness(
      "--liveness-termination-grace-period-seconds", l.liveness_termination_grace_period_seconds,
      "LIVENESS_TERMINATION_GRACE_PERIOD_SECONDS",
      "Optional duration in seconds the pod needs to terminate gracefully upon probe failure. The grace "
      "period is the duration in seconds after the processes running in the pod are sent a termination "
      "signal and the time when the processes are forcibly halted with a kill signal. Set this value longer "
      "than the expected cleanup time for your process. If this value is nil, the pod's "
      "terminationGracePeriodSeconds will be used. Otherwise, this value overrides the value provided by the "
      "pod spec. Value must be non-negative integer. The value zero indicates stop immediately via the kill "
      "signal (no opportunity to shut down). This is a beta field and requires enabling "
      "ProbeTerminationGracePeriod feature gate. Minimum value is 1. spec.terminationGracePeriodSeconds is "
      "used if unset");

  // The returned option is kept because the long help is attached to it afterwards, once it
  // exists.
  const CLI::Option* restart = utils::add_flag_once(app, "-R,--restart-on-failure", o.restart_on_failure,
                                                    std::string(kRestartOnFailureHelp));
  set_long_help(
      app, *restart,
      fmt::format("{}\n\nEquivalent to setting `--max-restart-attempts` > 0.", kRestartOnFailureHelp));
  // The range starts at 0 since zero is a meaningful value here: it turns the restarts off. This
  // call only binds the number; it does not touch the --restart-on-failure flag.
  const CLI::Option* attempts =
      add_arg(app, "--max-restart-attempts", o.max_restart_attempts, "MAX_RESTART_ATTEMPTS",
              std::string(kMaxRestartAttemptsHelp), kAnyValue, kSigned32Count);
  set_long_help(
      app, *attempts,
      fmt::format("{}\n\nPassing this flag implicitly enables `--restart-on-failure` even if omitted. A "
                  "value of **0** disables the feature.",
                  kMaxRestartAttemptsHelp));
}

// Used by `run` and `scale`. Each call's ScaleOption must go with the field that given() reads at
// the same position, or the check would test another option than the one typed. The final callback
// keeps a reference to the record, so the record must outlive parsing; CLI11 holds one such
// callback per command, so setting it here replaces an earlier one.
void add_scale_opts(CLI::App& app, AppRunScaleCommonOptions& o) {
  constexpr std::string_view kFixed = "Fixed scaling strategy: ";
  constexpr std::string_view kAuto = "Automatic scaling strategy: ";
  constexpr std::string_view kCustom = "Automatic scaling strategy based on custom metrics: ";
  // The one scaling option without an alias, hence the empty string.
  add_scale_arg(app, Replicas, "", o.fixed_scale_replicas, "REPLICAS",
                fmt::format("{}Number of replicas", kFixed));
  add_scale_arg(app, MinReplicas, "--min-replicas", o.automatic_scale_min_replicas, "MIN REPLICAS",
                fmt::format("{}Minimum number of replicas", kAuto));
  // Both ends are accepted: 0 and 3600 pass, while 3601 gives "3601 is not in 0..=3600". The
  // scale-down window below has the same limits.
  add_scale_arg(
      app, UpWindow, "--scale-up-stabilization-window-seconds",
      o.automatic_scale_up_stabilization_window_seconds, "SCALE UP STABILIZATION SECONDS",
      "Number of seconds for which past recommendations should be considered while scaling up. Must be "
      "greater than or equal to zero and less than or equal to 3600 (one hour)",
      kAnyValue, kBetween<0, 3600>);
  add_scale_arg(
      app, DownWindow, "--scale-down-stabilization-window-seconds",
      o.automatic_scale_down_stabilization_window_seconds, "SCALE DOWN STABILIZATION SECONDS",
      "Number of seconds for which past recommendations should be considered while scaling down. Must be "
      "greater than or equal to zero and less than or equal to 3600 (one hour)",
      kAnyValue, kBetween<0, 3600>);
  add_scale_arg(
      app, Cooldown, "--cooldown-period-seconds", o.automatic_cooldown_period_seconds,
      "COOLDOWN PERIOD SECONDS",
      "Number of seconds to wait before scaling app to 0 whenever there are no more HTTP/gRPC requests "
      "made to it. Only applies when replicas_min=0");
  add_scale_arg(app, MaxReplicas, "--max-replicas", o.automatic_scale_max_replicas, "MAX REPLICAS",
                fmt::format("{}Maximum number of replicas", kAuto));
  add_scale_arg(app, ResourceType, "--resource-type", o.automatic_scale_resource_type, "TYPE",
                fmt::format("{}Resource type to base the automatic scaling on", kAuto), kResourceTypes,
                kText);
  // A percentage from 1 to 100; 0 is refused as out of range.
  add_scale_arg(
      app, Threshold, "--resource-threshold", o.automatic_scale_resource_usage_threshold, "THRESHOLD",
      fmt::format("{}Average resource usage threshold (in percents) at which the number of replicas will "
                  "be automatically increased",
                  kAuto),
      kAnyValue, kBetween<1, 100>);
  add_scale_arg(
      app, ApiUrl, "--custom-api-url", o.automatic_scale_custom_metrics_api_url, "API URL",
      fmt::format("{}Full URL of the API operation to call to get the metric value. Specific <SELF> "
                  "placeholder can be given whenever metrics API is served by the deployed app itself "
                  "(e.g : http://<SELF>:6000/metrics)",
                  kCustom),
      kAnyValue, kText);
  // The doubled braces are fmt's escape for literal ones: the help shows {foo: {bar: 42}}. Single
  // braces would be taken as replacement fields.
  add_scale_arg(
      app, ValueLocation, "--custom-value-location", o.automatic_scale_custom_metrics_value_location,
      "METRIC VALUE LOCATION",
      fmt::format("{}The location of the metric value in the response payload. The value is format "
                  "specific. json - GJSON path notation to refer to the field in the payload containing "
                  "the metric value. yaml, xml, prometheus - implemented as dot-separated path algorithm "
                  "for value parsing. {{foo: {{bar: 42}}}} - foo.bar will return 42 {{foo: [{{bar: "
                  "42}}]}} - foo.0.bar will return 42 same syntax is used for yaml, xml and prometheus "
                  "formats",
                  kCustom),
      kAnyValue, kText);
  add_scale_arg(
      app, TargetValue, "--custom-target-value", o.automatic_scale_custom_metrics_target_value,
      "METRIC TARGET VALUE",
      fmt::format("{}Target value to scale on. Autoscaler will adjust the number of replicas to maintain "
                  "this target value, meaning that if metric value returned by metrics API is below this "
                  "value then replicas will be scaled up, and scaled down when above",
                  kCustom),
      kAnyValue, kFiniteFloat);
  add_scale_arg(app, MetricFormat, "--metric-format", o.automatic_scale_custom_metrics_format,
                "METRIC FORMAT", fmt::format("{}format of the metric to scale on", kCustom), kMetricFormats,
                kText);
  add_scale_arg(app, Aggregation, "--aggregation-type", o.automatic_scale_custom_metrics_aggregation_type,
                "METRIC AGGREGATION TYPE",
                fmt::format("{}aggregation type of the metric to scale on. Default is AVERAGE", kCustom),
                kAggregationTypes, kText);
  // Once the command's words are all read, before its record is taken: a refusal here is a parse
  // error like the others.
  app.parse_complete_callback([&o] { check_scale_shape(o); });
}

// Every registration names the record type to fill and passes the shim together with a function
// that declares the arguments. Short argument lists are written as lambdas in place; longer or
// shared ones have a function above.
void add_app_commands(CLI::App& family, AppShim& shim) {
  add_variant_command<AppRun>(family, "run", "Create and run new app", shim, add_run_args);
  add_variant_command<AppGet>(family, "get", "Get app status", shim, [](CLI::App& app, AppGet& get) {
    add_id(app, get.id);
    utils::add_output(app, get.output);
  });
  // add_variant_command returns the new command, which is what allows the alias to be chained on,
  // so `ls` and `list` are one command with one set of arguments.
  add_variant_command<AppList>(family, "list", "List apps status", shim, add_list_args)->alias("ls");
  add_variant_command<AppStop>(family, "stop", "Stop an app", shim,
                               [](CLI::App& app, AppStop& stop) { add_id(app, stop.id); });
  add_variant_command<AppStart>(family, "start", "Start an existing app", shim,
                                [](CLI::App& app, AppStart& start) { add_id(app, start.id); });
  add_variant_command<AppDelete>(family, "delete",
                                 "Delete an app. Prompt for user confirmation if still running", shim,
                                 add_delete_args);
  add_variant_command<AppDataSync>(family, "pull-data",
                                   "Pull data from the Object Storage to the app while the app is running",
                                   shim, add_data_sync_args);
  add_variant_command<AppLogs>(family, "logs", "Print app logs", shim, add_logs_args);
  // The older name still works and is shown nowhere.
  add_variant_command<AppLogs>(family, "log", "Print app logs", shim, add_logs_args)->group("");
  // Both positionals are required and are read in this order: the app id, then the image.
  add_variant_command<AppSetImage>(
      family, "set-image", "Set the Docker image of an existing app", shim,
      [](CLI::App& app, AppSetImage& set) {
        add_id(app, set.id);
        add_arg(app, "IMAGE", set.image, "IMAGE", "Image URL", kAnyValue, kText)->required();
      });
  add_variant_command<AppUpdate>(family, "update", "Perform several updates on parts of an App's spec", shim,
                                 add_update_args);
  add_variant_command<AppSetLabel>(
      family, "set-label", "Create or update a label", shim, [](CLI::App& app, AppSetLabel& label) {
        // The declaration order gives the command line its shape: id, label name, label value.
        // Swapping two of these calls would compile and quietly swap what the words mean.
        add_id(app, label.id);
        add_label_name(app, label.name);
        add_arg(app, "VALUE", label.value, "VALUE", "Label value", kAnyValue, kText)->required();
      });
  add_variant_command<AppRemoveLabel>(family, "remove-label", "Remove a label", shim,
                                      [](CLI::App& app, AppRemoveLabel& label) {
                                        add_id(app, label.id);
                                        add_label_name(app, label.name);
                                      });
  add_variant_command<AppScale>(family, "scale", "Change the amount of app replicas", shim,
                                [](CLI::App& app, AppScale& scale) {
                                  // The id is the only required argument. The scaling options
                                  // bring their combined check with them, so `scale` accepts and
                                  // refuses the same combinations as `run`.
                                  add_id(app, scale.id);
                                  add_scale_opts(app, scale.scale);
                                });
}

}  // namespace zembu::opts::app
