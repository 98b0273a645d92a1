// The JSON and YAML forms of the workload messages as written: every key, its order, its omission
// test and its value form, against texts written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/ai/v1/notebook.hpp>
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/ai/v1/scaling.hpp>
#include <zembu_grpc/app_update_image.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/yaml.hpp>

#include "json_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using testing::text_of;
using testing::without_layout;

// ------------------------------------------------------------------------------------------------
// Written forms

struct Golden {
  // Names the row in the trace of a failure; it takes no part in the comparison.
  std::string what;
  // Compared character by character, so it fixes the order of the keys and the form of the numbers
  // as well as the content.
  std::string compact;
  std::string yaml;  // empty where only the compact form is spelled out
  // Hides the record type, so that goldens of different types fit into one array. The row is
  // handed in at the call instead of being captured: the closure is created before the Golden that
  // will hold it exists, and it would otherwise need a second copy of the texts.
  std::function<void(const Golden&)> check;
};

/// A record with its exact compact JSON (and YAML): the pretty form holds the same tokens, and both
/// JSON forms read back as the record.
template <class T>
Golden golden(std::string what, T value, std::string compact, std::string yaml = {}, bool reads_back = true) {
  // The texts are moved into the row, while the closure keeps its own copy of the record and of
  // the flag. Nothing in the result refers to the arguments, so a row may be built from
  // temporaries. Pass false for reads_back when the written text cannot lead back to an equal
  // record.
  return {std::move(what), std::move(compact), std::move(yaml), [value, reads_back](const Golden& g) {
            // Every row reports from the same source lines, so without this trace a failure would
            // not tell which record it belongs to.
            SCOPED_TRACE(g.what);
            // A fatal assertion, because the later checks compare against the same text and would
            // only repeat the failure. It returns from this closure alone, which must therefore
            // return void, and the loop over the goldens carries on with the next row.
            ASSERT_EQ(text_of(json::to_json(value)), g.compact);
            std::string pretty = text_of(json::to_json(value, json::Layout::Pretty));
            // Comparing without layout ties the pretty form to the same keys, order and values, so
            // no row needs a second hand-written JSON text.
            EXPECT_EQ(without_layout(pretty), g.compact);
            // The local variable has the same name as the namespace. This compiles because a name
            // in front of `::` is looked up only among namespaces, types and templates, so the
            // variable does not hide it here.
            std::string yaml = text_of(yaml::to_yaml(value));
            // The YAML form is produced for every row but compared only where a text is given. An
            // empty text therefore means not stated, and cannot be used to expect empty output.
            if (!g.yaml.empty()) {
              EXPECT_EQ(yaml, g.yaml);
            }
            // Needed for a NaN target: JSON writes it as null, which the reader refuses, and NaN
            // is not equal to itself, so the record could not match even after a successful read.
            if (!reads_back) return;
            // Reading back also tests the omissions. A key left out of the text must return as the
            // default of its field, and an optional field written at zero must return as set,
            // otherwise the records differ.
            EXPECT_EQ(json::from_json<T>(g.compact), value);
            // The pretty text is read as it was written, with its layout, so blanks and line
            // breaks between the tokens must not disturb the reader.
            EXPECT_EQ(json::from_json<T>(pretty), value);
          }};
}

namespace state = job_state;
using Shutdown = shutdown_strategy::ShutdownStrategy;

// Has to stay above kFullJobSpec, which copies it: strings at namespace scope are initialized in
// the order of their definitions within a file. The sizes appear as quoted numbers, while cpu, gpu
// and flavorCount are bare. flavorCount comes last because the keys follow the field order of the
// record and not the alphabet.
const std::string kFullResources =
    R"({"cpu":2,"ephemeralStorage":"10000000000","flavor":"l4-1-gpu","gpu":1,"gpuBrand":"NVIDIA",)"
    R"("gpuMemory":"24000000000","gpuModel":"L4","memory":"8589934592","privateNetwork":"1000000000",)"
    R"("publicNetwork":"500000000","flavorCount":1})";

// Adjacent literals merge before any `+` is applied, so this is one literal, the resources text
// and a second literal. The second one starts with the comma that separates it from the resources;
// moving or dropping that comma breaks the JSON. The timeout is quoted and both ports are bare.
const std::string kFullJobSpec =
    R"({"command":["python","train.py"],"defaultHttpPort":8080,"deletionRequested":true,)"
    R"("envVars":[{"name":"A","value":"1"}],"image":"img:1","labels":{"team":"ml"},"name":"train",)"
    R"("resources":)" +
    kFullResources +
    R"(,"shutdown":"Stop","sshPublicKeys":["ssh-ed25519 K"],"timeout":"3600","timeoutAutoRestart":true,)"
    R"("unsecureHttp":true,"volumes":[{"mountPath":"/data"}],"grpcPort":50051,"partnerId":"p1"})";

// Shows the value forms side by side: the duration is a quoted number, the exit code a bare
// negative one, and states and codes appear by name. The node keys occur twice, once within the
// history entry and once at the end of the status, with different GPU lists so that the two cannot
// be confused.
const std::string kFullJobStatus =
    R"({"dataSync":[{"id":"d1"}],"duration":"90","exitCode":-2,"externalIp":"1.2.3.4","finalizedAt":"t5",)"
    R"("history":[{"date":"t1","state":"QUEUED","nodeName":"n1","nodeGpuIds":["0"],"openstackInstanceId":"os1"}],)"
    R"("info":{"code":"JOB_RUNNING","message":"up"},"infoUrl":"https://i","initializingAt":"t2",)"
    R"("ip":"10.0.0.1","lastTransitionDate":"t3","monitoringUrl":"https://m","queuedAt":"t1",)"
    R"("sshUrl":"ssh://s","startedAt":"t3","state":"RUNNING","stoppedAt":"t6","timeoutAt":"t7",)"
    R"("url":"https://u","volumes":[{"id":"v1"}],"grpcAddress":"g:443","deleted":true,"nodeName":"n1",)"
    R"("nodeGpuIds":["0","1"],"openstackInstanceId":"os1"})";

// The same key has two forms here: terminationGracePeriodSeconds is the bare number 30 under
// deploymentStrategy but the quoted "6" under probe, because the two fields differ in type.
// maxSurge and maxUnavailable are texts, so even a plain count is quoted. The negative values stay
// bare.
const std::string kFullAppSpec =
    R"({"command":["serve"],"defaultHttpPort":8080,"deletionRequested":true,)"
    R"("deploymentStrategy":{"maxSurge":"25%","maxUnavailable":"1","progressDeadlineSeconds":-1,)"
    R"("terminationGracePeriodSeconds":30},"envVars":[{"name":"A","value":"1"}],"image":"img:2",)"
    R"("labels":{"tier":"web"},"name":"web","probe":{"path":"/ready","port":8080,"initialDelaySeconds":1,)"
    R"("timeoutSeconds":2,"periodSeconds":3,"successThreshold":4,"failureThreshold":5,)"
    R"("terminationGracePeriodSeconds":"6"},"resources":{"cpu":4},"scalingStrategy":{"fixed":{"replicas":3}},)"
    R"("shutdown":"Restart","unsecureHttp":true,"volumes":[{"mountPath":"/m"}],"grpcPort":9000,"partnerId":"p",)"
    R"("livenessProbe":{"path":"/live"},"restartOnFailure":{"enabled":true,"maxAttempts":-1},"restartAttempts":3})";

// The info object holds only a code, which shows that an empty message and empty arguments are
// left out. The app state in the history and the current state both appear by name.
const std::string kFullAppStatus =
    R"({"availableReplicas":2,"dataSync":[{"id":"d"}],"history":[{"date":"t1","state":"STANDBY"}],)"
    R"("info":{"code":"APP_RUNNING"},"infoUrl":"i","lastTransitionDate":"t2","monitoringUrl":"m",)"
    R"("state":"RUNNING","url":"https://a","volumes":[{"id":"v"}],"internalServiceIp":"10.1.1.1",)"
    R"("grpcAddress":"g","deleted":true})";

// Must match kFullResources value by value. The field order here is fixed by the language, since
// designated initializers have to follow the order of declaration.
Resources full_resources() {
  // Three of the sizes do not fit into 32 bits: 10000000000, 24000000000 and 8589934592, which is
  // 2 to the power of 33. A writer or reader that narrowed them would change the digits and fail
  // the comparison.
  return {.cpu = 2,
          .ephemeral_storage = 10'000'000'000,
          .flavor = "l4-1-gpu",
          .gpu = 1,
          .gpu_brand = "NVIDIA",
          .gpu_memory = 24'000'000'000,
          .gpu_model = "L4",
          .memory = 8'589'934'592,
          .private_network = 1'000'000'000,
          .public_network = 500'000'000,
          .flavor_count = 1};
}

// The record behind kFullJobSpec and kFullJobStatus. A change to a value here needs the same
// change in those texts, and a new field needs a value here and a key at its place in the text.
Job full_job() {
  // Nearly every field has a value of its own, so that two swapped keys show up as a difference.
  // The times are short marks such as `t5`, which works because they are texts that pass through
  // unchanged.
  return {.created_at = "c",
          .id = "j1",
          .spec = JobSpec{.command = {"python", "train.py"},
                          .default_http_port = 8080,
                          .deletion_requested = true,
                          .env_vars = {{"A", "1"}},
                          .image = "img:1",
                          .labels = {{"team", "ml"}},
                          .name = "train",
                          .resources = full_resources(),
                          .shutdown = Shutdown::Stop,
                          .ssh_public_keys = {"ssh-ed25519 K"},
                          .timeout = 3600,
                          .timeout_auto_restart = true,
                          .unsecure_http = true,
                          .volumes = {Volume{.mount_path = "/data"}},
                          .grpc_port = 50051,
                          .partner_id = "p1"},
          .status = JobStatus{.data_sync = {DataSync{.id = "d1"}},
                              .duration = 90,
                              .exit_code = -2,
                              .external_ip = "1.2.3.4",
                              .finalized_at = "t5",
                              .history = {{.date = "t1",
                                           .state = state::JobState::QUEUED,
                                           .node_name = "n1",
                                           .node_gpu_ids = {"0"},
                                           .openstack_instance_id = "os1"}},
                              .info = Info{.code = code::Code::JOB_RUNNING, .message = "up"},
                              .info_url = "https://i",
                              .initializing_at = "t2",
                              .ip = "10.0.0.1",
                              .last_transition_date = "t3",
                              .monitoring_url = "https://m",
                              .queued_at = "t1",
                              .ssh_url = "ssh://s",
                              .started_at = "t3",
                              .state = state::JobState::RUNNING,
                              .stopped_at = "t6",
                              .timeout_at = "t7",
                              .url = "https://u",
                              .volumes = {VolumeStatus{.id = "v1"}},
                              .grpc_address = "g:443",
                              .deleted = true,
                              .node_name = "n1",
                              .node_gpu_ids = {"0", "1"},
                              .openstack_instance_id = "os1"},
          .updated_at = "u",
          .user = "me"};
}

/// Every optional field set to its zero value, every plain field at its default.
Job zero_job() {
  // Separates a set zero from an absent value. Optional fields are written even at zero, so
  // shutdown gives "UNKNOWN" and gpuMemory gives "0". Plain fields such as cpu, timeout, duration
  // or the job state are not mentioned here and must be missing from the text. Info{} appears as
  // an empty object, and the double braces of history create one entry whose two optional texts
  // are set but empty.
  return {.spec = JobSpec{.resources =
                              Resources{.gpu_brand = "", .gpu_memory = 0, .gpu_model = "", .flavor_count = 0},
                          .shutdown = Shutdown::UNKNOWN,
                          .grpc_port = 0,
                          .partner_id = ""},
          .status = JobStatus{.exit_code = 0,
                              .external_ip = "",
                              .finalized_at = "",
                              .history = {{.node_name = "", .openstack_instance_id = ""}},
                              .info = Info{},
                              .info_url = "",
                              .initializing_at = "",
                              .ip = "",
                              .last_transition_date = "",
                              .monitoring_url = "",
                              .queued_at = "",
                              .ssh_url = "",
                              .started_at = "",
                              .stopped_at = "",
                              .timeout_at = "",
                              .url = "",
                              .grpc_address = "",
                              .deleted = false,
                              .node_name = "",
                              .openstack_instance_id = ""}};
}

// The record behind kFullAppSpec and kFullAppStatus, with the same duty to change both sides
// together.
App full_app() {
  // Nested records are filled to different degrees on purpose of coverage: probe has all its
  // fields, liveness_probe only a path and resources only a cpu count, since the full resources
  // are already covered by the job. Both probes share one type, so their different paths show
  // which key each was written under. The value -1 checks that signs survive in the bare numbers.
  return {
      .created_at = "c",
      .id = "a1",
      .spec = AppSpec{.command = {"serve"},
                      .default_http_port = 8080,
                      .deletion_requested = true,
                      .deployment_strategy = AppDeploymentStrategy{.max_surge = "25%",
                                                                   .max_unavailable = "1",
                                                                   .progress_deadline_seconds = -1,
                                                                   .termination_grace_period_seconds = 30},
                      .env_vars = {{"A", "1"}},
                      .image = "img:2",
                      .labels = {{"tier", "web"}},
                      .name = "web",
                      .probe = Probe{.path = "/ready",
                                     .port = 8080,
                                     .initial_delay_seconds = 1,
                                     .timeout_seconds = 2,
                                     .period_seconds = 3,
                                     .success_threshold = 4,
                                     .failure_threshold = 5,
                                     .termination_grace_period_seconds = 6},
                      .resources = Resources{.cpu = 4},
                      .scaling_strategy = ScalingStrategy{.fixed = FixedScalingStrategy{3}},
                      .shutdown = Shutdown::Restart,
                      .unsecure_http = true,
                      .volumes = {Volume{.mount_path = "/m"}},
                      .grpc_port = 9000,
                      .partner_id = "p",
                      .liveness_probe = Probe{.path = "/live"},
                      .restart_on_failure = RestartPolicy{.enabled = true, .max_attempts = -1},
                      .restart_attempts = 3},
      .status = AppStatus{.available_replicas = 2,
                          .data_sync = {DataSync{.id = "d"}},
                          .history = {{"t1", app_state::AppState::STANDBY}},
                          .info = Info{.code = code::Code::APP_RUNNING},
                          .info_url = "i",
                          .last_transition_date = "t2",
                          .monitoring_url = "m",
                          .state = app_state::AppState::RUNNING,
                          .url = "https://a",
                          .volumes = {VolumeStatus{.id = "v"}},
                          .internal_service_ip = "10.1.1.1",
                          .grpc_address = "g",
                          .deleted = true},
      .updated_at = "u",
      .user = "me"};
}

// The counterpart of zero_job for apps. One difference stands out: deletion_requested is set to
// false and written here, while for a job it is a plain field whose false value leaves no key.
App zero_app() {
  // Every field is set, so all eight keys must be written although each value is empty or zero.
  // The last one is written as the text "0", the other numbers bare.
  const Probe zero_probe{.path = "",
                         .port = 0,
                         .initial_delay_seconds = 0,
                         .timeout_seconds = 0,
                         .period_seconds = 0,
                         .success_threshold = 0,
                         .failure_threshold = 0,
                         .termination_grace_period_seconds = 0};
  // Two kinds of emptiness meet here. zero_probe writes all its keys, while Probe{} for
  // liveness_probe has nothing set and writes `{}`. In the same way ScalingStrategy{}, Resources{}
  // and RestartPolicy{} give empty objects, and the single default history entry gives `[{}]`. The
  // plain available_replicas and state stay at zero and are omitted.
  return {.spec = AppSpec{.deletion_requested = false,
                          .deployment_strategy = AppDeploymentStrategy{.max_surge = "",
                                                                       .max_unavailable = "",
                                                                       .progress_deadline_seconds = 0,
                                                                       .termination_grace_period_seconds = 0},
                          .probe = zero_probe,
                          .resources = Resources{},
                          .scaling_strategy = ScalingStrategy{},
                          .shutdown = Shutdown::UNKNOWN,
                          .grpc_port = 0,
                          .partner_id = "",
                          .liveness_probe = Probe{},
                          .restart_on_failure = RestartPolicy{},
                          .restart_attempts = 0},
          .status = AppStatus{.history = {AppStateHistory{}},
                              .info = Info{},
                              .info_url = "",
                              .last_transition_date = "",
                              .monitoring_url = "",
                              .url = "",
                              .internal_service_ip = "",
                              .grpc_address = "",
                              .deleted = false}};
}

// Sets every field of the update at least once. The nested records carry a single value each, as
// their full forms are covered by full_app.
AppUpdateIdAndSpec full_app_update() {
  // The probes get port 1 and port 2, so that writing one under the key of the other would be
  // noticed.
  return {.app_update = AppUpdate{.deployment_strategy = AppDeploymentStrategy{.max_surge = "1"},
                                  .url = "img:3",
                                  .default_http_port = 8000,
                                  .grpc_port = 9000,
                                  .command = {"run"},
                                  .env_vars = {{"B", "2"}},
                                  .flavor = "f",
                                  .cpu = 2,
                                  .gpu = 1,
                                  .reset_command = true,
                                  .probe = Probe{.port = 1},
                                  .liveness_probe = Probe{.port = 2},
                                  .restart_on_failure = RestartPolicy{.enabled = true},
                                  .restart_attempts = 5,
                                  .flavor_count = 2},
          .id = "a1"};
}

// Matters because an update has to tell "set to zero" from "not mentioned": each optional field
// set here must leave its key in the text, for example `"cpu":0`, whereas AppUpdateIdAndSpec{}
// gives only `{}`.
AppUpdateIdAndSpec zero_app_update() {
  // The command, the environment list and the id are left out because they are plain fields, and
  // an empty one writes no key. An empty command thus looks the same as no command in the text,
  // while reset_command has a key of its own even when it is false.
  return {.app_update = AppUpdate{.deployment_strategy = AppDeploymentStrategy{},
                                  .url = "",
                                  .default_http_port = 0,
                                  .grpc_port = 0,
                                  .flavor = "",
                                  .cpu = 0,
                                  .gpu = 0,
                                  .reset_command = false,
                                  .probe = Probe{},
                                  .liveness_probe = Probe{},
                                  .restart_on_failure = RestartPolicy{},
                                  .restart_attempts = 0,
                                  .flavor_count = 0}};
}

// Sets both strategies at once, which the record allows: they are two independent optional
// messages, and setting one does not clear the other.
ScalingStrategy full_scaling() {
  // The target 0.5 can be represented exactly as a float, so its shortest text is certain and the
  // comparison does not depend on rounding. The fixed strategy is filled by position, which works
  // as long as the replica count is its first field.
  return {.automatic =
              AutomaticScalingStrategy{
                  .average_usage_target = 80,
                  .replicas_max = 5,
                  .replicas_min = 1,
                  .resource_type = scaling_resource_type::ScalingResourceType::CPU,
                  .custom_metrics =
                      AutomaticScalingStrategyCustomMetrics{
                          .api_url = "https://m/q",
                          .format = custom_metrics_format::CustomMetricsFormat::PROMETHEUS,
                          .value_location = "data.value",
                          .target_value = 0.5f,
                          .aggregation_type =
                              custom_metrics_aggregation_type::CustomMetricsAggregationType::AVERAGE},
                  .scale_up_stabilization_window_seconds = 10,
                  .scale_down_stabilization_window_seconds = 20,
                  .cooldown_period_seconds = 300},
          .fixed = FixedScalingStrategy{2}};
}

// Checks which scaling fields are optional. The enumerations set to UNKNOWN are written by that
// name, though their value is zero.
ScalingStrategy zero_scaling() {
  // The replica limits and the metric's address, value location and target are not set here. They
  // are plain fields, so customMetrics shrinks to its format and aggregation type, and the fixed
  // strategy without replicas becomes `{}`.
  return {.automatic =
              AutomaticScalingStrategy{
                  .average_usage_target = 0,
                  .resource_type = scaling_resource_type::ScalingResourceType::UNKNOWN,
                  .custom_metrics =
                      AutomaticScalingStrategyCustomMetrics{
                          .format = custom_metrics_format::CustomMetricsFormat::UNKNOWN,
                          .aggregation_type =
                              custom_metrics_aggregation_type::CustomMetricsAggregationType::UNKNOWN},
                  .scale_up_stabilization_window_seconds = 0,
                  .scale_down_stabilization_window_seconds = 0,
                  .cooldown_period_seconds = 0},
          .fixed = FixedScalingStrategy{}};
}

// Covers lists of records that themselves hold lists of records, three levels deep at the match
// expressions.
ProjectConfig full_project_config() {
  // In the nested braces the outer pair is the list and the inner one its element. operator_ has
  // its underscore because `operator` is a C++ keyword; the JSON key is written without it. The
  // -30 checks that a quoted 64-bit number keeps its sign. The second requirement has only a key,
  // so its operator and values must not appear.
  return {.workload_max_exec_time_seconds = 86400,
          .node_selector_terms =
              {{.match_expressions = {{.key = "gpu", .operator_ = "In", .values = {"l4", "h100"}}},
                .match_fields = {{.key = "zone"}}}},
          .node_tolerations = {{.key = "k",
                                .operator_ = "Equal",
                                .value = "v",
                                .effect = "NoSchedule",
                                .toleration_seconds = -30}},
          .allowed_reserved_label_prefixes = {"ai."}};
}

// Each row is checked in four ways by its closure: compact JSON, pretty JSON, YAML where a text is
// given, and reading back. The rows come in pairs where it matters, a filled record next to one at
// zero, because the omission rule differs between plain and optional fields.
TEST(WorkloadJson, WrittenForms) {
  // The small rows isolate single rules. A zero in NotebookWorkspaceBackupRetentionPolicy is
  // omitted, while the same zero in the update request is written as `"retainedNumber":0`. A label
  // update without a value gives only the name, but one with an empty value writes `"value":""`.
  // RestartPolicy drops its false flag and keeps maxAttempts. In YAML the quoted numbers stay
  // texts, as in `timeout: '3600'`, an empty record is `{}`, and NaN appears as `.nan` where JSON
  // has null; that row passes false and is not read back.
  const Golden goldens[] = {
      // common records
      golden("info", Info{.arguments = {{"k", "v"}}, .code = code::Code::JOB_DONE, .message = "done"},
             R"({"arguments":{"k":"v"},"code":"JOB_DONE","message":"done"})",
             "arguments:\n  k: v\ncode: JOB_DONE\nmessage: done\n"),
      golden("info with the last code", Info{.code = code::Code::DATASYNC_PROGRESS_FAILED_UNKNOWN_ERROR},
             R"({"code":"DATASYNC_PROGRESS_FAILED_UNKNOWN_ERROR"})"),
      // jobs
      golden("full job", full_job(),
             R"({"createdAt":"c","id":"j1","spec":)" + kFullJobSpec + R"(,"status":)" + kFullJobStatus +
                 R"(,"updatedAt":"u","user":"me"})"),
      golden(
          "job with every optional value at zero", zero_job(),
          R"({"spec":{"resources":{"gpuBrand":"","gpuMemory":"0","gpuModel":"","flavorCount":0},)"
          R"("shutdown":"UNKNOWN","grpcPort":0,"partnerId":""},"status":{"exitCode":0,"externalIp":"",)"
          R"("finalizedAt":"","history":[{"nodeName":"","openstackInstanceId":""}],"info":{},"infoUrl":"",)"
          R"("initializingAt":"","ip":"","lastTransitionDate":"","monitoringUrl":"","queuedAt":"",)"
          R"("sshUrl":"","startedAt":"","stoppedAt":"","timeoutAt":"","url":"","grpcAddress":"",)"
          R"("deleted":false,"nodeName":"","openstackInstanceId":""}})",
          "spec:\n  resources:\n    gpuBrand: ''\n    gpuMemory: '0'\n    gpuModel: ''\n    flavorCount: 0\n"
          "  shutdown: UNKNOWN\n  grpcPort: 0\n  partnerId: ''\nstatus:\n  exitCode: 0\n  externalIp: ''\n"
          "  finalizedAt: ''\n  history:\n  - nodeName: ''\n    openstackInstanceId: ''\n  info: {}\n"
          "  infoUrl: ''\n  initializingAt: ''\n  ip: ''\n  lastTransitionDate: ''\n  monitoringUrl: ''\n"
          "  queuedAt: ''\n  sshUrl: ''\n  startedAt: ''\n  stoppedAt: ''\n  timeoutAt: ''\n  url: ''\n"
          "  grpcAddress: ''\n  deleted: false\n  nodeName: ''\n  openstackInstanceId: ''\n"),
      golden("job spec with an image and a timeout", JobSpec{.image = "x", .timeout = 3600},
             R"({"image":"x","timeout":"3600"})", "image: x\ntimeout: '3600'\n"),
      golden("negative job timeout", JobSpec{.timeout = -1}, R"({"timeout":"-1"})"),
      golden("job patch", JobSpecUpdate{.timeout = 600, .timeout_auto_restart = true},
             R"({"timeout":"600","timeoutAutoRestart":true})"),
      golden("job patch to zero", JobSpecUpdate{.timeout = 0, .timeout_auto_restart = false},
             R"({"timeout":"0","timeoutAutoRestart":false})", "timeout: '0'\ntimeoutAutoRestart: false\n"),
      golden("empty job patch", JobSpecUpdate{}, "{}", "{}\n"),
      // apps
      golden("full app", full_app(),
             R"({"createdAt":"c","id":"a1","spec":)" + kFullAppSpec + R"(,"status":)" + kFullAppStatus +
                 R"(,"updatedAt":"u","user":"me"})"),
      golden(
          "app with every optional value at zero", zero_app(),
          R"({"spec":{"deletionRequested":false,"deploymentStrategy":{"maxSurge":"","maxUnavailable":"",)"
          R"("progressDeadlineSeconds":0,"terminationGracePeriodSeconds":0},"probe":{"path":"","port":0,)"
          R"("initialDelaySeconds":0,"timeoutSeconds":0,"periodSeconds":0,"successThreshold":0,)"
          R"("failureThreshold":0,"terminationGracePeriodSeconds":"0"},"resources":{},"scalingStrategy":{},)"
          R"("shutdown":"UNKNOWN","grpcPort":0,"partnerId":"","livenessProbe":{},"restartOnFailure":{},)"
          R"("restartAttempts":0},"status":{"history":[{}],"info":{},"infoUrl":"","lastTransitionDate":"",)"
          R"("monitoringUrl":"","url":"","internalServiceIp":"","grpcAddress":"","deleted":false}})"),
      golden("app spec with a port and an image", AppSpec{.default_http_port = 8080, .image = "x"},
             R"({"defaultHttpPort":8080,"image":"x"})"),
      golden("probe", Probe{.path = "/", .port = 8080, .termination_grace_period_seconds = 30},
             R"({"path":"/","port":8080,"terminationGracePeriodSeconds":"30"})",
             "path: /\nport: 8080\nterminationGracePeriodSeconds: '30'\n"),
      golden("app update", full_app_update(),
             R"({"appUpdate":{"deploymentStrategy":{"maxSurge":"1"},"url":"img:3","defaultHttpPort":8000,)"
             R"("grpcPort":9000,"command":["run"],"envVars":[{"name":"B","value":"2"}],"flavor":"f","cpu":2,)"
             R"("gpu":1,"resetCommand":true,"probe":{"port":1},"livenessProbe":{"port":2},)"
             R"("restartOnFailure":{"enabled":true},"restartAttempts":5,"flavorCount":2},"id":"a1"})"),
      golden("app update to zero values", zero_app_update(),
             R"({"appUpdate":{"deploymentStrategy":{},"url":"","defaultHttpPort":0,"grpcPort":0,"flavor":"",)"
             R"("cpu":0,"gpu":0,"resetCommand":false,"probe":{},"livenessProbe":{},"restartOnFailure":{},)"
             R"("restartAttempts":0,"flavorCount":0}})"),
      golden("app update resetting the command",
             AppUpdateIdAndSpec{.app_update = AppUpdate{.reset_command = true}, .id = "a1"},
             R"({"appUpdate":{"resetCommand":true},"id":"a1"})"),
      golden("empty app update", AppUpdateIdAndSpec{}, "{}"),
      golden("image change", AppUpdateImageSpec{"img:4"}, R"({"url":"img:4"})"),
      golden("label removal", LabelUpdate{.name = "x"}, R"({"name":"x"})"),
      golden("label set to an empty value", LabelUpdate{.name = "x", .value = ""},
             R"({"name":"x","value":""})"),
      // scaling
      golden(
          "both strategies", full_scaling(),
          R"({"automatic":{"averageUsageTarget":80,"replicasMax":5,"replicasMin":1,"resourceType":"CPU",)"
          R"("customMetrics":{"apiUrl":"https://m/q","format":"PROMETHEUS","valueLocation":"data.value",)"
          R"("targetValue":0.5,"aggregationType":"AVERAGE"},"scaleUpStabilizationWindowSeconds":10,)"
          R"("scaleDownStabilizationWindowSeconds":20,"cooldownPeriodSeconds":300},"fixed":{"replicas":2}})"),
      golden(
          "strategies with every optional value at zero", zero_scaling(),
          R"({"automatic":{"averageUsageTarget":0,"resourceType":"UNKNOWN","customMetrics":{"format":"UNKNOWN",)"
          R"("aggregationType":"UNKNOWN"},"scaleUpStabilizationWindowSeconds":0,)"
          R"("scaleDownStabilizationWindowSeconds":0,"cooldownPeriodSeconds":0},"fixed":{}})"),
      golden("custom metric target NaN",
             ScalingStrategy{.automatic =
                                 AutomaticScalingStrategy{
                                     .custom_metrics =
                                         AutomaticScalingStrategyCustomMetrics{
                                             .target_value = std::numeric_limits<float>::quiet_NaN()}}},
             R"({"automatic":{"customMetrics":{"targetValue":null}}})",
             "automatic:\n  customMetrics:\n    targetValue: .nan\n", false),
      // resources and scheduling
      golden("quantum resources", QuantumResources{"q"}, R"({"qpuFlavorId":"q"})"),
      golden("quantum resources with an empty flavor", QuantumResources{""}, R"({"qpuFlavorId":""})"),
      golden("restart policy without restarts", RestartPolicy{.enabled = false, .max_attempts = 3},
             R"({"maxAttempts":3})"),
      golden(
          "project configuration", full_project_config(),
          R"({"workloadMaxExecTimeSeconds":"86400","nodeSelectorTerms":[{"matchExpressions":[{"key":"gpu",)"
          R"("operator":"In","values":["l4","h100"]}],"matchFields":[{"key":"zone"}]}],"nodeTolerations":[)"
          R"({"key":"k","operator":"Equal","value":"v","effect":"NoSchedule","tolerationSeconds":"-30"}],)"
          R"("allowedReservedLabelPrefixes":["ai."]})",
          "workloadMaxExecTimeSeconds: '86400'\nnodeSelectorTerms:\n- matchExpressions:\n  - key: gpu\n"
          "    operator: In\n    values:\n    - l4\n    - h100\n  matchFields:\n  - key: zone\n"
          "nodeTolerations:\n- key: k\n  operator: Equal\n  value: v\n  effect: NoSchedule\n"
          "  tolerationSeconds: '-30'\nallowedReservedLabelPrefixes:\n- ai.\n"),
      golden("project configuration with every optional value at zero",
             ProjectConfig{
                 .workload_max_exec_time_seconds = 0,
                 .node_selector_terms = {{.match_expressions = {{.key = "", .operator_ = ""}}}},
                 .node_tolerations =
                     {{.key = "", .operator_ = "", .value = "", .effect = "", .toleration_seconds = 0}}},
             R"({"workloadMaxExecTimeSeconds":"0","nodeSelectorTerms":[{"matchExpressions":[{"key":"",)"
             R"("operator":""}]}],"nodeTolerations":[{"key":"","operator":"","value":"","effect":"",)"
             R"("tolerationSeconds":"0"}]})"),
      // notebooks
      golden("backup",
             NotebookBackup{.id = "b1",
                            .created_at = "c",
                            .updated_at = "u",
                            .backup_date = "d",
                            .comment = "nightly",
                            .mount_path = "/home",
                            .eviction_date = "e"},
             R"({"id":"b1","createdAt":"c","updatedAt":"u","backupDate":"d","comment":"nightly",)"
             R"("mountPath":"/home","evictionDate":"e"})"),
      golden("backup with empty optional texts", NotebookBackup{.comment = "", .eviction_date = ""},
             R"({"comment":"","evictionDate":""})"),
      golden("retention policy", NotebookWorkspaceBackupRetentionPolicy{1, 2, 30},
             R"({"retainedNumber":1,"lifetimeEvictionThreshold":2,"lifetimeInDays":30})"),
      golden("retention policy by lifetime only", NotebookWorkspaceBackupRetentionPolicy{0, 0, 30},
             R"({"lifetimeInDays":30})"),
      golden("retention update", UpdateNotebookWorkspaceRetentionPolicyRequest{1, 2, 3},
             R"({"retainedNumber":1,"lifetimeEvictionThreshold":2,"lifetimeInDays":3})"),
      golden("retention update to zero backups",
             UpdateNotebookWorkspaceRetentionPolicyRequest{.retained_number = 0}, R"({"retainedNumber":0})"),
      golden("fork", NotebookForkInfo{"n"}, R"({"name":"n"})"),
      golden("fork with an empty name", NotebookForkInfo{""}, R"({"name":""})"),
      golden("fork without a name", NotebookForkInfo{}, "{}"),
      // project, quotas and current user
      golden(
          "current user",
          Me{.name = "ada",
             .quotas = ProjectQuotas{.resources = {{"gpu", 4}}, .storage = 4'294'967'296},
             .role = role::Role::administrator,
             .tenant = "t",
             .token_kind = token_kind::TokenKind::oauth,
             .trust_id = "tr"},
          R"({"name":"ada","quotas":{"resources":{"gpu":4},"storage":"4294967296"},"role":"administrator",)"
          R"("tenant":"t","tokenKind":"oauth","trustId":"tr"})",
          "name: ada\nquotas:\n  resources:\n    gpu: 4\n  storage: '4294967296'\nrole: administrator\n"
          "tenant: t\ntokenKind: oauth\ntrustId: tr\n"),
      golden("current user with empty quotas", Me{.quotas = ProjectQuotas{}}, R"({"quotas":{}})",
             "quotas: {}\n"),
      golden("current user's role and token kind",
             Me{.role = role::Role::model_forge_operator, .token_kind = token_kind::TokenKind::app},
             R"({"role":"model_forge_operator","tokenKind":"app"})"),
      // workload images and editors
      golden(
          "app image",
          AppImage{.description = "d",
                   .doc_url = "https://doc",
                   .id = "x",
                   .licensing = "PER_APP",
                   .logo_url = "https://logo",
                   .name = "n",
                   .partner_id = "p",
                   .partner_name = "P",
                   .versions = {"1", "2"}},
          R"({"description":"d","docUrl":"https://doc","id":"x","licensing":"PER_APP","logoUrl":"https://logo",)"
          R"("name":"n","partnerId":"p","partnerName":"P","versions":["1","2"]})"),
      golden("app image with empty licensing", AppImage{.licensing = ""}, R"({"licensing":""})"),
      golden("app image keys in table order", AppImage{.id = "x", .licensing = "l", .name = "web"},
             R"({"id":"x","licensing":"l","name":"web"})", "id: x\nlicensing: l\nname: web\n"),
      golden(
          "job image",
          JobImage{
              .description = "d", .doc_url = "u", .id = "x", .logo_url = "l", .name = "n", .versions = {"1"}},
          R"({"description":"d","docUrl":"u","id":"x","logoUrl":"l","name":"n","versions":["1"]})"),
      golden("editor",
             Editor{.id = "e",
                    .name = "n",
                    .description = "d",
                    .doc_url = "u",
                    .logo_url = "l",
                    .probe_path = "/p"},
             R"({"id":"e","name":"n","description":"d","docUrl":"u","logoUrl":"l","probePath":"/p"})"),
      golden("editor with an empty logo", Editor{.logo_url = ""}, R"({"logoUrl":""})"),
  };
  // The row is passed to its own closure, which is how the closure gets at the expected texts.
  for (const auto& g : goldens) g.check(g);
}

// An enumeration number outside its table stops the whole write; what was written stays.
TEST(WorkloadJson, WritesStopAtNumbersOutsideTheTables) {
  // A row for a write that must fail. It records both the error and the unfinished text, since the
  // second half of the promise is that the buffer keeps what came before the bad number.
  struct Case {
    const char* what;
    std::function<std::string(std::string&)> write;  // the error text, or "written"
    // The complete error text, which names the number that has no entry in the table.
    const char* error;
    // The text that must remain in the buffer. It ends directly after a colon, because a key is
    // written before the name of its value is looked up.
    const char* cut;
  };
  // Turns a record of any type into a function that writes it, so that all rows share one
  // signature. The explicit template parameter is deduced from the argument at each use.
  auto writing = []<class T>(T value) {
    // The record is captured by value, as the argument is gone by the time the loop runs the
    // function.
    return [value](std::string& out) {
      // Appending to the caller's string, unlike to_json in the goldens, leaves the partial text
      // in view after a failure.
      auto r = json::append_json(out, value);
      // A write that succeeds against expectation returns "written", which matches no expected
      // error and so fails the row.
      return r ? std::string("written") : r.error().text();
    };
  };
  using app_state::AppState;
  using state::JobState;
  // 15 and 10 are the first numbers beyond the job and app states, and -1 lies below every table.
  // Being nonzero, a bad value in a plain field is not omitted as a default but reaches the name
  // lookup. In the first row id and duration precede the state and stay in the text, while the url
  // that follows it is never written. In the app shutdown row the image remains for the same
  // reason. A product type written on its own has no key before it, so nothing is left at all.
  const Case cases[] = {
      {"job state",
       writing(Job{.id = "j", .status = JobStatus{.duration = 1, .state = JobState{15}, .url = "u"}}),
       "Invalid variant 15", R"({"id":"j","status":{"duration":"1","state":)"},
      {"job history state", writing(JobStatus{.history = {{.state = JobState{-1}}}}), "Invalid variant -1",
       R"({"history":[{"state":)"},
      {"job shutdown", writing(JobSpec{.shutdown = Shutdown{7}}), "Invalid variant 7", R"({"shutdown":)"},
      {"app state", writing(App{.status = AppStatus{.state = AppState{10}}}), "Invalid variant 10",
       R"({"status":{"state":)"},
      {"app history state", writing(AppStatus{.history = {{"d", AppState{-1}}}}), "Invalid variant -1",
       R"({"history":[{"date":"d","state":)"},
      {"app shutdown", writing(App{.spec = AppSpec{.image = "x", .shutdown = Shutdown{3}}}),
       "Invalid variant 3", R"({"spec":{"image":"x","shutdown":)"},
      {"resource type",
       writing(ScalingStrategy{
           .automatic =
               AutomaticScalingStrategy{.resource_type = scaling_resource_type::ScalingResourceType{3}}}),
       "Invalid variant 3", R"({"automatic":{"resourceType":)"},
      {"aggregation type",
       writing(AutomaticScalingStrategyCustomMetrics{
           .aggregation_type = custom_metrics_aggregation_type::CustomMetricsAggregationType{5}}),
       "Invalid variant 5", R"({"aggregationType":)"},
      {"role", writing(Me{.name = "n", .role = role::Role{6}}), "Invalid variant 6",
       R"({"name":"n","role":)"},
      {"negative role", writing(Me{.role = role::Role{-1}}), "Invalid variant -1", R"({"role":)"},
      {"token kind", writing(Me{.token_kind = token_kind::TokenKind{4}}), "Invalid variant 4",
       R"({"tokenKind":)"},
      {"product type", writing(product_type::ProductType{9}), "Invalid variant 9", ""},
  };
  for (const auto& c : cases) {
    // A fresh string for each row, because the writer appends: text left over from the previous
    // failure would otherwise stand in front of the next one.
    std::string out;
    // This has to run before the check of the text, as it is the call that fills the buffer.
    EXPECT_EQ(c.write(out), c.error) << c.what;
    // Equality, and not just a common beginning, makes sure that no closing brackets or later
    // fields are added after the error.
    EXPECT_EQ(out, c.cut) << c.what;
  }
  // The YAML writer stops at the same number with the same message. text_of puts `error: ` in
  // front of a failed result, so a failure cannot pass for written text in the golden comparisons
  // either.
  EXPECT_EQ(text_of(yaml::to_yaml(Me{.role = role::Role{6}})), "error: Invalid variant 6");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
