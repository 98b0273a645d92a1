/*
 * Turns parsed job, notebook and app options into the messages the platform takes. The job and app
 * run builders write over a specification the caller owns, mostly testing each option first, while
 * the notebook builders and the app update fill a new message and return it. Small helpers convert
 * labels, variables, volumes, resources and probes for them, and the scaling, rolling-update and
 * restart conversions come from app_options.hpp. The first conversion that fails ends the builder
 * and its error goes to the caller.
 */
#include <fmt/format.h>

#include <limits>
#include <map>
#include <string>
#include <vector>
#include <zembu/command/workload/app_options.hpp>
#include <zembu/command/workload/spec_provider.hpp>

namespace zembu::command::workload {
namespace {

namespace v1 = zembu_grpc::ai::v1;
namespace notebook = zembu_common::model::notebook;
using opts::utils::NameValue;
using Error = SpecProvider::Error;

// Shared by the job and app builders so that both report a missing image in the same words.
constexpr std::string_view kImageMissing = "Image is missing";

/// A name given twice keeps its last value.
std::map<std::string, std::string> label_map(const std::vector<NameValue>& labels) {
  // Assigning through the index overwrites an earlier entry: a=1, b=2, a=3 becomes a=3, b=2,
  // ordered by name.
  std::map<std::string, std::string> map;
  for (const NameValue& label : labels) map[label.name] = label.value;
  return map;
}

/// One variable per pair, in order; a name given twice gives two.
std::vector<v1::Env> env_list(const std::vector<NameValue>& env) {
  std::vector<v1::Env> list;
  list.reserve(env.size());
  for (const NameValue& pair : env) list.push_back({.name = pair.name, .value = pair.value});
  return list;
}

// The vector's range constructor converts each option volume into the platform's type, keeping the
// order and any duplicates.
std::vector<v1::Volume> volume_list(const std::vector<opts::volume::Volume>& volumes) {
  return {volumes.begin(), volumes.end()};
}

/// Whole new resources: the values given, every other at its default.
v1::Resources fresh_resources(const std::optional<std::string>& flavor, std::optional<std::uint32_t> gpu,
                              std::optional<std::uint32_t> cpu, std::optional<std::uint32_t> flavor_count) {
  // A missing flavor becomes an empty string and missing counts of GPUs and CPUs become 0, while
  // the flavor count stays optional, so an absent one remains distinct from 0.
  v1::Resources resources;
  resources.flavor = flavor.value_or("");
  resources.gpu = gpu.value_or(0);
  resources.cpu = cpu.value_or(0);
  resources.flavor_count = flavor_count;
  return resources;
}

/// The readiness probe of an app run or update; nothing when no option of it is given.
std::optional<v1::Probe> readiness_probe(const opts::app::Probe& p) {
  // The arguments are matched by position. The last one is empty because these options have no
  // termination grace period.
  return maybe_proto_probe_from_probe(p.probe_path, p.probe_port, p.initial_delay_seconds, p.timeout_seconds,
                                      p.period_seconds, p.success_threshold, p.failure_threshold,
                                      std::nullopt);
}

/// The liveness probe of an app run or update; nothing when no option of it is given.
std::optional<v1::Probe> liveness_probe(const opts::app::LivenessProbe& p) {
  // The empty argument stands in the place of the success threshold, which the liveness options do
  // not have; dropping it would shift the failure threshold into that place.
  return maybe_proto_probe_from_probe(p.liveness_probe_path, p.liveness_probe_port,
                                      p.liveness_initial_delay_seconds, p.liveness_timeout_seconds,
                                      p.liveness_period_seconds, std::nullopt, p.liveness_failure_threshold,
                                      p.liveness_termination_grace_period_seconds);
}

}  // namespace

// The seconds are compared as unsigned before the cast, so 9223372036854775807 passes and one more
// is refused instead of turning negative.
std::expected<std::int64_t, Error> SpecProvider::timeout_seconds(const opts::duration::Duration& timeout) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (timeout.seconds > kMax)
    return std::unexpected(Error::custom(fmt::format("--timeout must be at most {} seconds", kMax)));
  return static_cast<std::int64_t>(timeout.seconds);
}

// Starts from whatever the specification holds, so for a rerun each test below decides between the
// new value and the older job's. The plain-HTTP flag can only be switched on here: without it, an
// older job's true stays true.
std::expected<void, Error> SpecProvider::override_job_spec(v1::JobSpec& spec,
                                                           const opts::job::JobRunSpec& run) {
  const opts::workload::ContainerOpts& container = run.container;
  const opts::workload::FlavorOpts& flavor = container.flavor;
  if (container.unsecure_http) spec.unsecure_http = true;

  // A flavor count alone does not touch the resources; with any other compute option it replaces the
  // older job's count, clearing it when not given.
  if (flavor.flavor || flavor.gpu || flavor.cpu) {
    // Changes the existing resources in place, or creates them first when there are none. An older
    // job with one GPU that is given only 4 CPUs keeps its GPU and its flavor, but loses its
    // flavor count.
    v1::Resources& resources = spec.resources ? *spec.resources : spec.resources.emplace();
    resources.flavor_count = flavor.flavor_count;
    if (flavor.gpu) resources.gpu = *flavor.gpu;
    if (flavor.flavor) resources.flavor = *flavor.flavor;
    if (flavor.cpu) resources.cpu = *flavor.cpu;
  }
  if (!container.volumes.empty()) spec.volumes = volume_list(container.volumes);
  if (container.name) spec.name = *container.name;
  if (!container.labels.empty()) spec.labels = label_map(container.labels);
  // Key files are read only when keys are named; otherwise the keys already in the specification
  // stay.
  if (!run.ssh.ssh_public_keys.empty()) {
    auto keys = opts::workload::ssh_public_keys_content(run.ssh);
    if (!keys) return std::unexpected(std::move(keys.error()));
    spec.ssh_public_keys = std::move(*keys);
  }
  // An empty list means not given, here and for the variables, volumes and labels, so a run cannot
  // clear these through an empty list.
  if (!run.command.empty()) spec.command = run.command;
  if (!run.env.empty()) spec.env_vars = env_list(run.env);
  if (run.default_http_port) spec.default_http_port = *run.default_http_port;
  if (run.grpc_port) spec.grpc_port = *run.grpc_port;
  if (run.timeout) {
    auto seconds = timeout_seconds(*run.timeout);
    if (!seconds) return std::unexpected(std::move(seconds.error()));
    spec.timeout = *seconds;
  }
  // Presence is tested, so an explicit false overwrites an older true.
  if (run.restart_on_timeout) spec.timeout_auto_restart = *run.restart_on_timeout;

  // Checked last, when the other fields have already been written. A rerun without an image option
  // passes here because the older job brings its own.
  if (run.image)
    spec.image = *run.image;
  else if (spec.image.empty())
    return std::unexpected(Error::custom(std::string(kImageMissing)));
  return {};
}

// Builds the whole body, so options not given become empty or default values instead of being left
// out as in a patch. The run is taken by value so that its strings can be moved out.
std::expected<notebook::NotebookSpec, Error> SpecProvider::get_notebook_spec(
    opts::notebook::NotebookRun run) {
  opts::workload::ContainerOpts& container = run.container;
  const opts::workload::FlavorOpts& flavor = container.flavor;
  // Called whether or not keys were named, and before anything else is built, so a key file that
  // fails ends the call at once.
  auto keys = opts::workload::ssh_public_keys_content(run.ssh);
  if (!keys) return std::unexpected(std::move(keys.error()));

  notebook::NotebookSpec spec;
  spec.name = std::move(container.name);
  spec.labels = label_map(container.labels);
  spec.resources = fresh_resources(flavor.flavor, flavor.gpu, flavor.cpu, flavor.flavor_count);
  spec.volumes = volume_list(container.volumes);
  spec.unsecure_http = container.unsecure_http;
  spec.env = {.framework_id = std::move(run.framework_id),
              .framework_version = std::move(run.framework_version),
              .editor_id = std::move(run.editor_id)};
  spec.env_vars = env_list(run.envvar);
  spec.ssh_public_keys = std::move(*keys);
  // A notebook on a QPU always restarts when its time is up.
  spec.timeout_auto_restart = run.qpu_flavor.has_value() || run.restart_on_timeout.value_or(false);
  // Only a notebook with a QPU flavor carries quantum resources; otherwise the field stays empty.
  if (run.qpu_flavor)
    spec.quantum_resources = v1::QuantumResources{.qpu_flavor_id = std::move(run.qpu_flavor)};
  return spec;
}

// For keys and labels the update distinguishes three cases: absent sends no change, present with
// entries replaces, and present but empty removes all.
std::expected<notebook::NotebookUpdate, Error> SpecProvider::get_notebook_patch(
    opts::notebook::NotebookPatch patch) {
  notebook::NotebookUpdate update;
  // Named keys win over the removal flag when both are given.
  if (!patch.ssh.ssh_public_keys.empty()) {
    auto keys = opts::workload::ssh_public_keys_content(patch.ssh);
    if (!keys) return std::unexpected(std::move(keys.error()));
    update.ssh_public_keys = std::move(*keys);
  } else if (patch.remove_all_public_ssh_keys) {
    // Creates a list that is present but empty, which is what asks for removal; leaving the field
    // unset would mean no change.
    update.ssh_public_keys.emplace();
  }

  update.name = std::move(patch.name);
  update.unsecure_http = patch.unsecure_http;
  // Resources go whole or not at all; a flavor count alone sends none.
  if (patch.flavor || patch.gpu || patch.cpu)
    update.resources = fresh_resources(patch.flavor, patch.gpu, patch.cpu, patch.flavor_count);
  if (!patch.volumes.empty()) update.volumes = volume_list(patch.volumes);
  // The same precedence as for the keys: new labels win, and the removal flag counts only without
  // them.
  if (!patch.labels.empty())
    update.labels = label_map(patch.labels);
  else if (patch.remove_all_labels)
    update.labels.emplace();
  // An empty QPU flavor unsets the notebook's: quantum resources without an id.
  if (patch.qpu_flavor) {
    // Worked out before the string is moved below, because a moved-from string may be empty and
    // would make the restart setting take the wrong case.
    const bool unset = patch.qpu_flavor->empty();
    update.quantum_resources = v1::QuantumResources{
        .qpu_flavor_id = unset ? std::nullopt : std::optional<std::string>(std::move(*patch.qpu_flavor))};
    // A flavor forces the restart to true even over an explicit false. When the flavor is being
    // unset, the option passes through unchanged, so false stays false and absent stays absent.
    update.timeout_auto_restart = unset ? patch.restart_on_timeout : std::optional<bool>(true);
  } else {
    update.timeout_auto_restart = patch.restart_on_timeout;
  }
  update.framework_version = std::move(patch.framework_version);
  return update;
}

// Most options change the specification only when given, but the scaling strategy and both probes
// are assigned each time. This suits a fresh specification; one that already held them would lose
// them.
std::expected<void, Error> SpecProvider::override_app_spec(v1::AppSpec& spec, const opts::app::AppRun& run) {
  const opts::workload::ContainerOpts& container = run.container;
  const opts::workload::FlavorOpts& flavor = container.flavor;
  const opts::app::AppRunUpdateCommonOptions& update = run.update;
  if (container.unsecure_http) spec.unsecure_http = true;

  // Unlike a job, each compute option sets its own value, a flavor count alone included.
  auto resources = [&]() -> v1::Resources& {
    // Creates the resources on first use, so an app without compute options keeps the field as it
    // was. The reference return type matters: returning a copy would lose the assignments below.
    return spec.resources ? *spec.resources : spec.resources.emplace();
  };
  if (flavor.gpu) resources().gpu = *flavor.gpu;
  if (flavor.flavor) resources().flavor = *flavor.flavor;
  if (flavor.cpu) resources().cpu = *flavor.cpu;
  if (flavor.flavor_count) resources().flavor_count = *flavor.flavor_count;

  if (!container.volumes.empty()) spec.volumes = volume_list(container.volumes);
  if (container.name) spec.name = *container.name;
  if (!container.labels.empty()) spec.labels = label_map(container.labels);
  if (!update.command.empty()) spec.command = update.command;
  auto deployment = deployment_strategy_from_options(update);
  if (!deployment) return std::unexpected(std::move(deployment.error()));
  // An empty optional means that no rolling-update option was given, and the specification keeps
  // its strategy.
  if (*deployment) spec.deployment_strategy = std::move(*deployment);
  if (!update.env.empty()) spec.env_vars = env_list(update.env);
  if (update.default_http_port) spec.default_http_port = *update.default_http_port;
  if (update.grpc_port) spec.grpc_port = *update.grpc_port;

  if (run.image)
    spec.image = *run.image;
  else if (spec.image.empty())
    return std::unexpected(Error::custom(std::string(kImageMissing)));

  // The default is allowed, so a run without scaling options gets one fixed replica and the error
  // for a missing strategy cannot occur here. Contradictory bounds and unknown names still fail.
  auto scaling = get_scaling_strategy_from_options(run.scale, true);
  if (!scaling) return std::unexpected(std::move(scaling.error()));
  spec.scaling_strategy = std::move(*scaling);
  if (run.partner_id) spec.partner_id = *run.partner_id;

  // With no probe option the helper returns nothing, and the assignment then clears the probe.
  spec.probe = readiness_probe(update.probe);
  spec.liveness_probe = liveness_probe(update.liveness_probe);

  auto restart = restart_policy_from_options(update);
  if (!restart) return std::unexpected(std::move(restart.error()));
  if (*restart) spec.restart_on_failure = std::move(*restart);
  return {};
}

// Starts from an empty update and copies the optionals through, so an option that was not given
// stays absent without a test of its own.
std::expected<v1::AppUpdateIdAndSpec, Error> SpecProvider::get_app_update(const opts::app::AppUpdate& o) {
  const opts::app::AppRunUpdateCommonOptions& common = o.update;
  v1::AppUpdate update;
  auto deployment = deployment_strategy_from_options(common);
  if (!deployment) return std::unexpected(std::move(deployment.error()));
  update.deployment_strategy = std::move(*deployment);
  update.url = o.image;
  update.default_http_port = common.default_http_port;
  update.grpc_port = common.grpc_port;
  // Copied without a test, like the variables below, so an empty list is sent as empty. Resetting
  // the command has its own flag, set further down.
  update.command = common.command;
  update.env_vars.reserve(common.env.size());
  for (const NameValue& pair : common.env)
    update.env_vars.push_back({.name = pair.name, .value = pair.value});
  // Compute options go into separate fields, not into one resources message, so each is sent alone
  // when given, the flavor count included. A notebook patch drops a count that comes alone.
  update.flavor = o.flavor.flavor;
  update.cpu = o.flavor.cpu;
  update.gpu = o.flavor.gpu;
  if (o.reset_command) update.reset_command = true;
  update.probe = readiness_probe(common.probe);
  update.liveness_probe = liveness_probe(common.liveness_probe);
  auto restart = restart_policy_from_options(common);
  if (!restart) return std::unexpected(std::move(restart.error()));
  // The optional is moved whole: empty when no restart option was given, while an attempt count of
  // 0 still sends a disabled policy.
  update.restart_on_failure = std::move(*restart);
  update.flavor_count = o.flavor.flavor_count;
  return v1::AppUpdateIdAndSpec{.app_update = std::move(update), .id = o.id};
}

}  // namespace zembu::command::workload
