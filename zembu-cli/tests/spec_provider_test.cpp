// The workload specifications built from parsed options: (options, starting specification) ->
// specification or exact error, for jobs, notebooks and apps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <zembu/command/workload/app_options.hpp>
#include <zembu/command/workload/spec_provider.hpp>
#include <zembu_grpc/debug.hpp>

namespace zembu::command::workload {
namespace {

namespace v1 = zembu_grpc::ai::v1;
namespace nb = zembu_common::model::notebook;
using opts::app::AppRun;
using opts::duration::Duration;
using opts::job::JobRunSpec;
using opts::notebook::NotebookPatch;
using opts::notebook::NotebookRun;
using opts::utils::NameValue;

/// What a builder gave: the debug text of the specification, or "error: " and the error's text.
template <class T>
std::string outcome(const std::expected<T, utils::error::Error>& built) {
  if (!built) return "error: " + built.error().text();
  if constexpr (std::is_void_v<T>)
    return "ok";
  else
    return zembu_grpc::debug_text(*built);
}

opts::volume::Volume volume(std::string mount_path) {
  return {.message = v1::Volume{.mount_path = std::move(mount_path)}};
}

/// The error ssh_public_keys_content gives for `keys`, whatever its text.
std::string ssh_error(std::vector<std::string> keys) {
  auto content = opts::workload::ssh_public_keys_content({.ssh_public_keys = std::move(keys)});
  EXPECT_FALSE(content) << "the key text was accepted";
  return content ? "" : "error: " + content.error().text();
}

constexpr std::string_view kPrivateKey =
    "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n-----END OPENSSH PRIVATE KEY-----";

// ---- Jobs ---------------------------------------------------------------------------------------

/// The specification of an older job, as a rerun starts from it.
v1::JobSpec older_job() {
  return {.command = {"python", "train.py"},
          .default_http_port = 8080,
          .env_vars = {{.name = "A", .value = "1"}},
          .image = "old/image:1",
          .labels = {{"team", "a"}, {"stage", "dev"}},
          .name = "older",
          .resources = v1::Resources{.cpu = 0,
                                     .ephemeral_storage = 500,
                                     .flavor = "ai1-1-gpu",
                                     .gpu = 1,
                                     .gpu_brand = "brand",
                                     .memory = 4096,
                                     .flavor_count = 3},
          .ssh_public_keys = {"ssh-ed25519 AAAA old"},
          .timeout = 7200,
          .timeout_auto_restart = true,
          .unsecure_http = true,
          .volumes = {volume("/old")},
          .grpc_port = 9000,
          .partner_id = "partner"};
}

struct JobCase {
  const char* name;
  v1::JobSpec start;
  JobRunSpec run;
  /// Turns `start` into the expected specification; unused when an error is expected.
  std::function<void(v1::JobSpec&)> change;
  std::string error;  // empty: success
};

TEST(JobSpecBuilder, AppliesWhatIsGivenAndKeepsTheRest) {
  const std::vector<JobCase> cases = {
      {"run without an image", {}, {}, nullptr, "Image is missing"},
      {"rerun without an image keeps the older one", older_job(), {}, [](v1::JobSpec&) {}},
      {"rerun with an image replaces it",
       older_job(),
       {.image = "new/image:2"},
       [](v1::JobSpec& s) { s.image = "new/image:2"; }},
      {"--gpu keeps the flavor, clears the flavor count and leaves the other resources",
       older_job(),
       {.container = {.flavor = {.gpu = 2}}},
       [](v1::JobSpec& s) {
         s.resources->gpu = 2;
         s.resources->flavor_count.reset();
       }},
      {"--flavor-count alone leaves the resources as they were",
       older_job(),
       {.container = {.flavor = {.flavor_count = 4}}},
       [](v1::JobSpec&) {}},
      {"--flavor with --flavor-count sets both",
       older_job(),
       {.container = {.flavor = {.flavor = "ai1-2-gpu", .flavor_count = 4}}},
       [](v1::JobSpec& s) {
         s.resources->flavor = "ai1-2-gpu";
         s.resources->flavor_count = 4;
       }},
      {"--cpu on a fresh run makes resources of that CPU count alone",
       {},
       {.image = "img", .container = {.flavor = {.cpu = 4}}},
       [](v1::JobSpec& s) {
         s.image = "img";
         s.resources = v1::Resources{.cpu = 4};
       }},
      {"a fresh run with every compute option keeps them all: the platform decides",
       {},
       {.image = "img", .container = {.flavor = {.gpu = 1, .flavor = "f", .cpu = 2, .flavor_count = 3}}},
       [](v1::JobSpec& s) {
         s.image = "img";
         s.resources = v1::Resources{.cpu = 2, .flavor = "f", .gpu = 1, .flavor_count = 3};
       }},
      {"labels replace the older map whole; a name given twice keeps its last value",
       older_job(),
       {.container = {.labels = {{"owner", "me"}, {"tier", "x"}, {"owner", "you"}}}},
       [](v1::JobSpec& s) {
         s.labels = {{"owner", "you"}, {"tier", "x"}};
       }},
      {"--timeout keeps whole seconds",
       older_job(),
       {.timeout = Duration{.seconds = 1, .nanos = 500'000'000}},
       [](v1::JobSpec& s) { s.timeout = 1; }},
      {"--timeout below a second is 0",
       older_job(),
       {.timeout = Duration{.seconds = 0, .nanos = 500'000'000}},
       [](v1::JobSpec& s) { s.timeout = 0; }},
      {"--timeout beyond 64 signed bits is refused, not wrapped",
       {},
       {.image = "img", .timeout = Duration{.seconds = 9'223'372'036'854'775'808u}},
       nullptr,
       "--timeout must be at most 9223372036854775807 seconds"},
      {"--restart-on-timeout false turns the older restart off",
       older_job(),
       {.restart_on_timeout = false},
       [](v1::JobSpec& s) { s.timeout_auto_restart = false; }},
      {"without --unsecure-http an older true stays",
       older_job(),
       {.container = {.unsecure_http = false}},
       [](v1::JobSpec&) {}},
      {"a private key is refused before the image is looked at",
       {},
       {.ssh = {.ssh_public_keys = {std::string(kPrivateKey)}}},
       nullptr,
       ssh_error({std::string(kPrivateKey)}).substr(7)},
      {"every option replaces its part of the older job",
       older_job(),
       {.image = "new",
        .command = {"bash", "-c", "echo hi"},
        .env = {{"B", "2"}, {"B", "3"}},
        .default_http_port = 65535,
        .timeout = Duration{.seconds = 3600},
        .container = {.unsecure_http = true,
                      .flavor = {.flavor = "ai1-le"},
                      .volumes = {volume("/a"), volume("/b")},
                      .name = "renamed",
                      .labels = {{"k", "v"}}},
        .ssh = {.ssh_public_keys = {"  ssh-ed25519 AAAA new\n"}},
        .restart_on_timeout = true,
        .grpc_port = 5000},
       [](v1::JobSpec& s) {
         s.command = {"bash", "-c", "echo hi"};
         s.default_http_port = 65535;
         s.env_vars = {{.name = "B", .value = "2"}, {.name = "B", .value = "3"}};
         s.image = "new";
         s.labels = {{"k", "v"}};
         s.name = "renamed";
         s.resources->flavor = "ai1-le";
         s.resources->flavor_count.reset();
         s.ssh_public_keys = {"ssh-ed25519 AAAA new"};
         s.timeout = 3600;
         s.volumes = {volume("/a"), volume("/b")};
         s.grpc_port = 5000;
       }},
  };
  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.name);
    v1::JobSpec spec = c.start;
    const std::string got = outcome(SpecProvider::override_job_spec(spec, c.run));
    if (!c.error.empty()) {
      EXPECT_EQ(got, "error: " + c.error);
      continue;
    }
    ASSERT_EQ(got, "ok");
    v1::JobSpec expected = c.start;
    c.change(expected);
    EXPECT_EQ(zembu_grpc::debug_text(spec), zembu_grpc::debug_text(expected));
  }
}

// ---- Notebooks ----------------------------------------------------------------------------------

struct NotebookCase {
  const char* name;
  NotebookRun run;
  std::function<void(nb::NotebookSpec&)> change;  // on the spec of a bare run
  std::string error;
};

TEST(NotebookSpecBuilder, BuildsTheWholeBody) {
  const NotebookRun bare{.framework_id = "tensorflow", .editor_id = "jupyterlab"};
  auto with = [&](auto edit) {
    NotebookRun run = bare;
    edit(run);
    return run;
  };
  const std::vector<NotebookCase> cases = {
      {"a bare run still sends resources at their defaults", bare, [](nb::NotebookSpec&) {}},
      {"every option", with([](NotebookRun& r) {
         r.container.unsecure_http = true;
         r.container.flavor.gpu = 1;
         r.container.flavor.flavor = "f";
         r.container.flavor.cpu = 2;
         r.container.flavor.flavor_count = 3;
         r.container.volumes = {volume("/a")};
         r.container.name = "nb";
         r.container.labels = {{"a", "1"}, {"a", "2"}};
         r.ssh.ssh_public_keys = {"ssh-rsa K1", "ssh-rsa K2"};
         r.framework_version = "2.1";
         r.envvar = {{"X", "1"}};
         r.restart_on_timeout = true;
       }),
       [](nb::NotebookSpec& s) {
         s.name = "nb";
         s.labels = {{"a", "2"}};
         s.resources = v1::Resources{.cpu = 2, .flavor = "f", .gpu = 1, .flavor_count = 3};
         s.volumes = {volume("/a")};
         s.unsecure_http = true;
         s.env.framework_version = "2.1";
         s.env_vars = {{.name = "X", .value = "1"}};
         s.ssh_public_keys = {"ssh-rsa K1", "ssh-rsa K2"};
         s.timeout_auto_restart = true;
       }},
      {"a QPU flavor restarts on timeout whatever --restart-on-timeout says", with([](NotebookRun& r) {
         r.qpu_flavor = "qpu-1";
         r.restart_on_timeout = false;
       }),
       [](nb::NotebookSpec& s) {
         s.quantum_resources = v1::QuantumResources{.qpu_flavor_id = "qpu-1"};
         s.timeout_auto_restart = true;
       }},
      {"an empty QPU flavor is still sent", with([](NotebookRun& r) { r.qpu_flavor = ""; }),
       [](nb::NotebookSpec& s) {
         s.quantum_resources = v1::QuantumResources{.qpu_flavor_id = ""};
         s.timeout_auto_restart = true;
       }},
      {"a private key builds nothing",
       with([](NotebookRun& r) { r.ssh.ssh_public_keys = {std::string(kPrivateKey)}; }), nullptr,
       ssh_error({std::string(kPrivateKey)}).substr(7)},
  };
  for (const NotebookCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = outcome(SpecProvider::get_notebook_spec(c.run));
    if (!c.error.empty()) {
      EXPECT_EQ(got, "error: " + c.error);
      continue;
    }
    nb::NotebookSpec expected{.resources = v1::Resources{},
                              .env = {.framework_id = "tensorflow", .editor_id = "jupyterlab"}};
    c.change(expected);
    EXPECT_EQ(got, zembu_grpc::debug_text(expected));
  }
}

struct PatchCase {
  const char* name;
  NotebookPatch patch;
  nb::NotebookUpdate expected;
  std::string error;
};

TEST(NotebookPatchBuilder, SendsOnlyWhatIsGiven) {
  const std::vector<PatchCase> cases = {
      {"no option at all: every field absent", {.id = "n1"}, {}},
      {"a flavor count alone sends no resources", {.id = "n1", .flavor_count = 2}, {}},
      {"--gpu replaces the whole resources", {.id = "n1", .gpu = 1}, {.resources = v1::Resources{.gpu = 1}}},
      {"--flavor with its count",
       {.id = "n1", .flavor = "f", .flavor_count = 2},
       {.resources = v1::Resources{.flavor = "f", .flavor_count = 2}}},
      {"labels win over --remove-all-labels",
       {.id = "n1", .labels = {{"a", "1"}}, .remove_all_labels = true},
       {.labels = std::map<std::string, std::string>{{"a", "1"}}}},
      {"--remove-all-labels and --remove-all-public-ssh-keys send empty values",
       {.id = "n1", .remove_all_labels = true, .remove_all_public_ssh_keys = true},
       {.labels = std::map<std::string, std::string>{}, .ssh_public_keys = std::vector<std::string>{}}},
      {"keys win over --remove-all-public-ssh-keys",
       {.id = "n1", .ssh = {.ssh_public_keys = {"ssh-rsa K"}}, .remove_all_public_ssh_keys = true},
       {.ssh_public_keys = std::vector<std::string>{"ssh-rsa K"}}},
      {"an empty QPU flavor unsets it and takes the restart from --restart-on-timeout",
       {.id = "n1", .restart_on_timeout = false, .qpu_flavor = ""},
       {.timeout_auto_restart = false, .quantum_resources = v1::QuantumResources{}}},
      {"an empty QPU flavor without --restart-on-timeout leaves the restart alone",
       {.id = "n1", .qpu_flavor = ""},
       {.quantum_resources = v1::QuantumResources{}}},
      {"a QPU flavor restarts on timeout",
       {.id = "n1", .restart_on_timeout = false, .qpu_flavor = "q1"},
       {.timeout_auto_restart = true, .quantum_resources = v1::QuantumResources{.qpu_flavor_id = "q1"}}},
      {"the plain values",
       {.id = "n1",
        .name = "renamed",
        .unsecure_http = false,
        .volumes = {volume("/v")},
        .restart_on_timeout = true,
        .framework_version = "3"},
       {.name = "renamed",
        .unsecure_http = false,
        .volumes = std::vector<v1::Volume>{volume("/v")},
        .timeout_auto_restart = true,
        .framework_version = "3"}},
      {"a private key builds nothing",
       {.id = "n1", .ssh = {.ssh_public_keys = {std::string(kPrivateKey)}}},
       {},
       ssh_error({std::string(kPrivateKey)}).substr(7)},
  };
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = outcome(SpecProvider::get_notebook_patch(c.patch));
    EXPECT_EQ(got, c.error.empty() ? zembu_grpc::debug_text(c.expected) : "error: " + c.error);
  }
}

// ---- Apps ---------------------------------------------------------------------------------------

struct AppCase {
  const char* name;
  AppRun run;
  std::function<void(v1::AppSpec&)> change;  // on a default spec with the image and one fixed replica
  std::string error;
};

TEST(AppSpecBuilder, AppliesTheRunOptions) {
  auto run = [](auto edit) {
    AppRun r{.image = "app/img:1"};
    edit(r);
    return r;
  };
  constexpr std::uint32_t kTooLarge = 2'147'483'648u;
  const std::vector<AppCase> cases = {
      {"no image", {}, nullptr, "Image is missing"},
      {"no scaling option gives one fixed replica", run([](AppRun&) {}), [](v1::AppSpec&) {}},
      {"a flavor count alone makes the resources",
       run([](AppRun& r) { r.container.flavor.flavor_count = 2; }),
       [](v1::AppSpec& s) { s.resources = v1::Resources{.flavor_count = 2}; }},
      {"each compute option sets its own value",
       run([](AppRun& r) { r.container.flavor = {.gpu = 1, .flavor = "f", .cpu = 3}; }),
       [](v1::AppSpec& s) { s.resources = v1::Resources{.cpu = 3, .flavor = "f", .gpu = 1}; }},
      {"--max-restart-attempts 3 enables the restart",
       run([](AppRun& r) { r.update.max_restart_attempts = 3; }),
       [](v1::AppSpec& s) { s.restart_on_failure = v1::RestartPolicy{.enabled = true, .max_attempts = 3}; }},
      {"--restart-on-failure alone: enabled, 0 attempts",
       run([](AppRun& r) { r.update.restart_on_failure = true; }),
       [](v1::AppSpec& s) { s.restart_on_failure = v1::RestartPolicy{.enabled = true, .max_attempts = 0}; }},
      {"--max-restart-attempts 0 alone: disabled", run([](AppRun& r) { r.update.max_restart_attempts = 0; }),
       [](v1::AppSpec& s) { s.restart_on_failure = v1::RestartPolicy{.enabled = false, .max_attempts = 0}; }},
      {"both restart options with 0: enabled", run([](AppRun& r) {
         r.update.restart_on_failure = true;
         r.update.max_restart_attempts = 0;
       }),
       [](v1::AppSpec& s) { s.restart_on_failure = v1::RestartPolicy{.enabled = true, .max_attempts = 0}; }},
      {"the largest attempt count the platform keeps",
       run([](AppRun& r) { r.update.max_restart_attempts = 2'147'483'647u; }),
       [](v1::AppSpec& s) {
         s.restart_on_failure = v1::RestartPolicy{.enabled = true, .max_attempts = 2'147'483'647};
       }},
      {"an attempt count beyond 32 signed bits is refused, not wrapped",
       run([&](AppRun& r) { r.update.max_restart_attempts = kTooLarge; }), nullptr,
       "--max-restart-attempts must be at most 2147483647"},
      {"a progress deadline beyond 32 signed bits is refused, not wrapped",
       run([&](AppRun& r) { r.update.progress_deadline_seconds = kTooLarge; }), nullptr,
       "--progress-deadline-seconds must be at most 2147483647"},
      {"--probe-port alone: a readiness probe of that port, no liveness probe",
       run([](AppRun& r) { r.update.probe.probe_port = 8080; }),
       [](v1::AppSpec& s) { s.probe = v1::Probe{.port = 8080}; }},
      {"the liveness grace period alone; readiness never has one, liveness no success threshold",
       run([](AppRun& r) {
         r.update.liveness_probe.liveness_termination_grace_period_seconds = 10;
         r.update.probe.success_threshold = 2;
       }),
       [](v1::AppSpec& s) {
         s.probe = v1::Probe{.success_threshold = 2};
         s.liveness_probe = v1::Probe{.termination_grace_period_seconds = 10};
       }},
      {"--max-surge alone: a deployment strategy of that value only",
       run([](AppRun& r) { r.update.max_surge = "25%"; }),
       [](v1::AppSpec& s) { s.deployment_strategy = v1::AppDeploymentStrategy{.max_surge = "25%"}; }},
      {"automatic scaling on a resource", run([](AppRun& r) {
         r.scale = {.automatic_scale_min_replicas = 0,
                    .automatic_scale_max_replicas = 3,
                    .automatic_scale_resource_type = "RAM",
                    .automatic_scale_resource_usage_threshold = 80};
       }),
       [](v1::AppSpec& s) {
         s.scaling_strategy =
             v1::ScalingStrategy{.automatic = v1::AutomaticScalingStrategy{
                                     .average_usage_target = 80,
                                     .replicas_max = 3,
                                     .replicas_min = 0,
                                     .resource_type = v1::scaling_resource_type::ScalingResourceType::RAM}};
       }},
      {"a scaling error comes back unchanged", run([](AppRun& r) {
         r.scale = {.automatic_scale_min_replicas = 2, .automatic_scale_max_replicas = 1};
       }),
       nullptr, "maximum number of replicas must greater or equal to the minimum one"},
      {"every other option", run([](AppRun& r) {
         r.partner_id = "p1";
         r.container = {
             .unsecure_http = true, .volumes = {volume("/v")}, .name = "web", .labels = {{"a", "b"}}};
         r.scale.fixed_scale_replicas = 0;
         r.update = {.progress_deadline_seconds = 600,
                     .termination_grace_period_seconds = 30,
                     .max_unavailable = "1",
                     .default_http_port = 8080,
                     .grpc_port = 9090,
                     .command = {"serve", "--port", "8080"},
                     .env = {{"A", "1"}, {"A", "2"}},
                     .probe = {.probe_path = "/ready",
                               .probe_port = 70000,
                               .initial_delay_seconds = 1,
                               .timeout_seconds = 0,
                               .period_seconds = 3,
                               .success_threshold = 4,
                               .failure_threshold = 5},
                     .liveness_probe = {.liveness_probe_path = "/alive",
                                        .liveness_probe_port = 81,
                                        .liveness_initial_delay_seconds = 6,
                                        .liveness_timeout_seconds = 7,
                                        .liveness_period_seconds = 8,
                                        .liveness_failure_threshold = 9,
                                        .liveness_termination_grace_period_seconds = 10}};
       }),
       [](v1::AppSpec& s) {
         s.command = {"serve", "--port", "8080"};
         s.default_http_port = 8080;
         s.deployment_strategy = v1::AppDeploymentStrategy{.max_unavailable = "1",
                                                           .progress_deadline_seconds = 600,
                                                           .termination_grace_period_seconds = 30};
         s.env_vars = {{.name = "A", .value = "1"}, {.name = "A", .value = "2"}};
         s.labels = {{"a", "b"}};
         s.name = "web";
         s.probe = v1::Probe{.path = "/ready",
                             .port = 70000,
                             .initial_delay_seconds = 1,
                             .timeout_seconds = 0,
                             .period_seconds = 3,
                             .success_threshold = 4,
                             .failure_threshold = 5};
         s.scaling_strategy = v1::ScalingStrategy{.fixed = v1::FixedScalingStrategy{.replicas = 0}};
         s.unsecure_http = true;
         s.volumes = {volume("/v")};
         s.grpc_port = 9090;
         s.partner_id = "p1";
         s.liveness_probe = v1::Probe{.path = "/alive",
                                      .port = 81,
                                      .initial_delay_seconds = 6,
                                      .timeout_seconds = 7,
                                      .period_seconds = 8,
                                      .failure_threshold = 9,
                                      .termination_grace_period_seconds = 10};
       }},
  };
  for (const AppCase& c : cases) {
    SCOPED_TRACE(c.name);
    v1::AppSpec spec;
    const std::string got = outcome(SpecProvider::override_app_spec(spec, c.run));
    if (!c.error.empty()) {
      EXPECT_EQ(got, "error: " + c.error);
      continue;
    }
    ASSERT_EQ(got, "ok");
    v1::AppSpec expected{
        .image = "app/img:1",
        .scaling_strategy = v1::ScalingStrategy{.fixed = v1::FixedScalingStrategy{.replicas = 1}}};
    c.change(expected);
    EXPECT_EQ(zembu_grpc::debug_text(spec), zembu_grpc::debug_text(expected));
  }
}

TEST(AppSpecBuilder, KeepsAnImageAlreadyInTheSpecification) {
  v1::AppSpec spec{.image = "kept"};
  ASSERT_TRUE(SpecProvider::override_app_spec(spec, {}));
  EXPECT_EQ(spec.image, "kept");
}

// ---- Scaling options ----------------------------------------------------------------------------

TEST(ScalingStrategyFromOptions, OneStrategyOrTheExactError) {
  using opts::app::AppRunScaleCommonOptions;
  using v1::custom_metrics_aggregation_type::CustomMetricsAggregationType;
  using v1::custom_metrics_format::CustomMetricsFormat;
  struct Case {
    const char* name;
    AppRunScaleCommonOptions options;
    bool allow_default;
    std::string expected;  // the strategy's debug text, or "error: ..."
  };
  auto text = [](v1::ScalingStrategy s) { return zembu_grpc::debug_text(s); };
  const std::vector<Case> cases = {
      {"nothing, for app scale",
       {},
       false,
       "error: invalid command: the options related to a Fixed or Automatic scaling strategy are required"},
      {"nothing, for app run", {}, true, text({.fixed = v1::FixedScalingStrategy{.replicas = 1}})},
      {"zero fixed replicas",
       {.fixed_scale_replicas = 0},
       false,
       text({.fixed = v1::FixedScalingStrategy{.replicas = 0}})},
      {"equal bounds pass",
       {.automatic_scale_min_replicas = 2,
        .automatic_scale_up_stabilization_window_seconds = 3600,
        .automatic_scale_down_stabilization_window_seconds = 0,
        .automatic_cooldown_period_seconds = 60,
        .automatic_scale_max_replicas = 2,
        .automatic_scale_resource_type = "CPU",
        .automatic_scale_resource_usage_threshold = 100},
       false,
       text(
           {.automatic = v1::AutomaticScalingStrategy{.average_usage_target = 100,
                                                      .replicas_max = 2,
                                                      .replicas_min = 2,
                                                      .resource_type =
                                                          v1::scaling_resource_type::ScalingResourceType::CPU,
                                                      .scale_up_stabilization_window_seconds = 3600,
                                                      .scale_down_stabilization_window_seconds = 0,
                                                      .cooldown_period_seconds = 60}})},
      {"a maximum below the minimum",
       {.automatic_scale_min_replicas = 2, .automatic_scale_max_replicas = 1},
       true,
       "error: maximum number of replicas must greater or equal to the minimum one"},
      {"custom metrics without format or aggregation leave both absent",
       {.automatic_scale_min_replicas = 1,
        .automatic_scale_max_replicas = 4,
        .automatic_scale_custom_metrics_api_url = "http://<SELF>:6000/metrics",
        .automatic_scale_custom_metrics_value_location = "foo.bar",
        .automatic_scale_custom_metrics_target_value = 0.5f},
       false,
       text({.automatic = v1::AutomaticScalingStrategy{.replicas_max = 4,
                                                       .replicas_min = 1,
                                                       .custom_metrics =
                                                           v1::AutomaticScalingStrategyCustomMetrics{
                                                               .api_url = "http://<SELF>:6000/metrics",
                                                               .value_location = "foo.bar",
                                                               .target_value = 0.5f}}})},
      {"custom metrics with format and aggregation",
       {.automatic_scale_min_replicas = 1,
        .automatic_scale_max_replicas = 4,
        .automatic_scale_custom_metrics_api_url = "u",
        .automatic_scale_custom_metrics_value_location = "v",
        .automatic_scale_custom_metrics_target_value = 2,
        .automatic_scale_custom_metrics_format = "PROMETHEUS",
        .automatic_scale_custom_metrics_aggregation_type = "MAX"},
       false,
       text({.automatic = v1::AutomaticScalingStrategy{.replicas_max = 4,
                                                       .replicas_min = 1,
                                                       .custom_metrics =
                                                           v1::AutomaticScalingStrategyCustomMetrics{
                                                               .api_url = "u",
                                                               .format = CustomMetricsFormat::PROMETHEUS,
                                                               .value_location = "v",
                                                               .target_value = 2,
                                                               .aggregation_type =
                                                                   CustomMetricsAggregationType::MAX_}}})},
      {"a resource type the platform does not know",
       {.automatic_scale_min_replicas = 1,
        .automatic_scale_max_replicas = 2,
        .automatic_scale_resource_type = "cpu",
        .automatic_scale_resource_usage_threshold = 50},
       false,
       "error: invalid value 'cpu' for '--auto-resource-type'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto strategy = get_scaling_strategy_from_options(c.options, c.allow_default);
    EXPECT_EQ(strategy ? text(*strategy) : "error: " + strategy.error().text(), c.expected);
  }
}

TEST(ProbeFromOptions, NothingWhenNoValueIsGiven) {
  EXPECT_EQ(maybe_proto_probe_from_probe(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt),
            std::nullopt);
  // An empty path is a value given.
  EXPECT_EQ(maybe_proto_probe_from_probe("", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt),
            v1::Probe{.path = ""});
}

}  // namespace
}  // namespace zembu::command::workload
