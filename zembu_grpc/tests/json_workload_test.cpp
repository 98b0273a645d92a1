// The JSON and YAML forms of the workload messages: every key, its order, its omission test and its
// value form, against texts written out by hand; the messages whose keys depart from the common
// rules; and the field lists and expecting texts of their readers.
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

namespace zembu_grpc::ai::v1 {
namespace {

template <class R>
std::string text_of(const R& result) {
  if (result) return *result;
  return "error: " + result.error().text();
}

/// The JSON text without the blanks and line breaks between its tokens.
std::string without_layout(std::string_view text) {
  std::string out;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (!in_string && (c == ' ' || c == '\n')) continue;
    out += c;
    if (!in_string)
      in_string = c == '"';
    else if (escaped)
      escaped = false;
    else if (c == '\\')
      escaped = true;
    else if (c == '"')
      in_string = false;
  }
  return out;
}

// ------------------------------------------------------------------------------------------------
// Field lists and expecting texts

/// Whether T's reader takes `key` as a field: an object value fails every kind of field but a
/// message, which it sets, while a key outside the field list is skipped.
template <class T>
bool takes_key(const std::string& key) {
  auto read = json::from_json<T>("{\"" + key + "\": {\"x\": true}}");
  return !read || !(*read == T{});
}

/// `tolerationSeconds` gives `toleration_seconds`.
std::string snake_case(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (is_upper(c)) out += '_';
    out += to_lower(c);
  }
  return out;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.find(' ', start), text.size());
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

struct Schema {
  std::string_view expecting;
  const char* keys;  // blank-separated; null where no field list is defined
  std::string (*expecting_of)();
  bool (*takes)(const std::string&);
};

template <class T>
Schema schema(std::string_view expecting, const char* keys) {
  return {expecting, keys, [] { return json::struct_expecting<T>(); }, &takes_key<T>};
}

const Schema kSchemas[] = {
    // common records
    schema<Info>("struct ai.v1.Info", "arguments code message"),
    schema<Code>("struct ai.v1.Code", ""),
    schema<Order>("struct ai.v1.Order", nullptr),
    schema<PaginatedMetadata>(
        "struct ai.v1.PaginatedMetadata",
        "current_page currentPage page_count pageCount total links filtered_count filteredCount note"),
    schema<PaginationQuery>(
        "struct ai.v1.PaginationQuery",
        "page size order sort updated_after updatedAfter updated_before updatedBefore all"),
    schema<MetadataLinks>("struct ai.v1.MetadataLinks", "next"),
    schema<Error>("struct ai.v1.Error", "message"),
    // jobs
    schema<Job>("struct ai.v1.Job", "created_at createdAt id spec status updated_at updatedAt user"),
    schema<JobSpec>(
        "struct ai.v1.JobSpec",
        "command default_http_port defaultHttpPort deletion_requested deletionRequested env_vars "
        "envVars image labels name resources shutdown ssh_public_keys sshPublicKeys timeout "
        "timeout_auto_restart timeoutAutoRestart unsecure_http unsecureHttp volumes grpc_port grpcPort "
        "partner_id partnerId"),
    schema<JobStatus>(
        "struct ai.v1.JobStatus",
        "data_sync dataSync duration exit_code exitCode external_ip externalIp finalized_at "
        "finalizedAt history info info_url infoUrl initializing_at initializingAt ip "
        "last_transition_date lastTransitionDate monitoring_url monitoringUrl queued_at queuedAt "
        "ssh_url sshUrl started_at startedAt state stopped_at stoppedAt timeout_at timeoutAt url "
        "volumes grpc_address grpcAddress deleted node_name nodeName node_gpu_ids nodeGpuIds "
        "openstack_instance_id openstackInstanceId"),
    schema<JobStateHistory>("struct ai.v1.JobStateHistory",
                            "date state node_name nodeName node_gpu_ids nodeGpuIds openstack_instance_id "
                            "openstackInstanceId"),
    schema<Env>("struct ai.v1.Env", "name value"),
    schema<JobSpecUpdate>("struct ai.v1.JobSpecUpdate", "timeout timeout_auto_restart timeoutAutoRestart"),
    schema<JobState>("struct ai.v1.JobState", nullptr),
    schema<JobNewRequest>("struct ai.v1.JobNewRequest", "job_spec jobSpec"),
    schema<JobGetRequest>("struct ai.v1.JobGetRequest", "id unscoped"),
    schema<JobGetAllRequest>(
        "struct ai.v1.JobGetAllRequest",
        "page size order sort updated_after updatedAfter updated_before updatedBefore all "
        "status_state statusState user_name userName label_selector labelSelector unscoped"),
    schema<JobKillRequest>("struct ai.v1.JobKillRequest", "id"),
    schema<JobDeleteRequest>("struct ai.v1.JobDeleteRequest", "id force"),
    schema<JobEditRequest>("struct ai.v1.JobEditRequest", "id job_spec_update jobSpecUpdate"),
    schema<JobEditLabelRequest>("struct ai.v1.JobEditLabelRequest", "id label_update labelUpdate"),
    schema<JobDataSyncRequest>("struct ai.v1.JobDataSyncRequest", "job_id jobId data_sync_spec dataSyncSpec"),
    schema<JobExecRequest>("struct ai.v1.JobExecRequest", "id command stderr stdout stdin tty"),
    schema<JobLogRequest>("struct ai.v1.JobLogRequest", "id page size follow tail"),
    schema<JobStartRequest>("struct ai.v1.JobStartRequest", "id"),
    schema<JobCliCommandRequest>("struct ai.v1.JobCliCommandRequest", "job_spec jobSpec"),
    schema<JobList>("struct ai.v1.JobList", "items metadata"),
    schema<EnvUpdate>("struct ai.v1.EnvUpdate", "name value"),
    schema<CliCommand>("struct ai.v1.CLICommand", "command"),
    // apps
    schema<App>("struct ai.v1.App", "created_at createdAt id spec status updated_at updatedAt user"),
    schema<AppSpec>(
        "struct ai.v1.AppSpec",
        "command default_http_port defaultHttpPort deletion_requested deletionRequested "
        "deployment_strategy deploymentStrategy env_vars envVars image labels name probe resources "
        "scaling_strategy scalingStrategy shutdown unsecure_http unsecureHttp volumes grpc_port "
        "grpcPort partner_id partnerId liveness_probe livenessProbe restart_on_failure "
        "restartOnFailure restart_attempts restartAttempts"),
    schema<AppStatus>(
        "struct ai.v1.AppStatus",
        "available_replicas availableReplicas data_sync dataSync history info info_url infoUrl "
        "last_transition_date lastTransitionDate monitoring_url monitoringUrl state url volumes "
        "internal_service_ip internalServiceIp grpc_address grpcAddress deleted"),
    schema<AppStateHistory>("struct ai.v1.AppStateHistory", "date state"),
    schema<Probe>("struct ai.v1.Probe",
                  "path port initial_delay_seconds initialDelaySeconds timeout_seconds timeoutSeconds "
                  "period_seconds periodSeconds success_threshold successThreshold failure_threshold "
                  "failureThreshold termination_grace_period_seconds terminationGracePeriodSeconds"),
    schema<AppDeploymentStrategy>(
        "struct ai.v1.AppDeploymentStrategy",
        "max_surge maxSurge max_unavailable maxUnavailable progress_deadline_seconds "
        "progressDeadlineSeconds termination_grace_period_seconds "
        "terminationGracePeriodSeconds"),
    schema<AppUpdate>(
        "struct ai.v1.AppUpdate",
        "deployment_strategy deploymentStrategy url default_http_port defaultHttpPort grpc_port "
        "grpcPort command env_vars envVars flavor cpu gpu reset_command resetCommand probe "
        "liveness_probe livenessProbe restart_on_failure restartOnFailure restart_attempts "
        "restartAttempts flavor_count flavorCount"),
    schema<AppUpdateIdAndSpec>("struct ai.v1.AppUpdateIdAndSpec", "appUpdate id"),
    schema<AppUpdateImageSpec>("struct ai.v1.AppUpdateImageSpec", "url"),
    schema<LabelUpdate>("struct ai.v1.LabelUpdate", "name value"),
    schema<AppState>("struct ai.v1.AppState", nullptr),
    schema<AppCreateRequest>("struct ai.v1.AppCreateRequest", "spec"),
    schema<AppGetRequest>("struct ai.v1.AppGetRequest", "id unscoped"),
    schema<AppGetAllRequest>(
        "struct ai.v1.AppGetAllRequest",
        "page size order sort updated_after updatedAfter updated_before updatedBefore all "
        "status_state statusState label_selector labelSelector read_lock readLock unscoped"),
    schema<AppStartRequest>("struct ai.v1.AppStartRequest", "id"),
    schema<AppStopRequest>("struct ai.v1.AppStopRequest", "id"),
    schema<AppDeleteRequest>("struct ai.v1.AppDeleteRequest", "id force"),
    schema<AppEditRequest>("struct ai.v1.AppEditRequest", "id scaling_strategy scalingStrategy"),
    schema<AppUpdateRequest>("struct ai.v1.AppUpdateRequest", "id appUpdate"),
    schema<AppUpdateScalingStrategyRequest>("struct ai.v1.AppUpdateScalingStrategyRequest", "id spec"),
    schema<AppUpdateImageRequest>("struct ai.v1.AppUpdateImageRequest", "id spec"),
    schema<AppUpdateImageResponse>("struct ai.v1.AppUpdateImageResponse", "message"),
    schema<AppUpdateLabelRequest>("struct ai.v1.AppUpdateLabelRequest", "id name value"),
    schema<AppRestartPolicyRequest>("struct ai.v1.AppRestartPolicyRequest", "id spec"),
    schema<AppDataSyncRequest>("struct ai.v1.AppDataSyncRequest", "app_id appId spec"),
    schema<AppLogRequest>("struct ai.v1.AppLogRequest", "id page size replica tail follow since"),
    schema<AppLogResponse>("struct ai.v1.AppLogResponse", "message"),
    schema<AppCliCommandRequest>("struct ai.v1.AppCliCommandRequest", "spec"),
    schema<AppCliCommandResponse>("struct ai.v1.AppCliCommandResponse", "command"),
    schema<AppList>("struct ai.v1.AppList", "items metadata"),
    schema<zembu_grpc::AppUpdateImage>("struct AppUpdateImage", "url"),
    // scaling
    schema<ScalingStrategy>("struct ai.v1.ScalingStrategy", "automatic fixed"),
    schema<FixedScalingStrategy>("struct ai.v1.FixedScalingStrategy", "replicas"),
    schema<AutomaticScalingStrategy>(
        "struct ai.v1.AutomaticScalingStrategy",
        "average_usage_target averageUsageTarget replicas_max replicasMax replicas_min replicasMin "
        "resource_type "
        "resourceType custom_metrics customMetrics scale_up_stabilization_window_seconds "
        "scaleUpStabilizationWindowSeconds scale_down_stabilization_window_seconds "
        "scaleDownStabilizationWindowSeconds cooldown_period_seconds cooldownPeriodSeconds"),
    schema<AutomaticScalingStrategyCustomMetrics>(
        "struct ai.v1.AutomaticScalingStrategyCustomMetrics",
        "api_url apiUrl format value_location valueLocation target_value "
        "targetValue aggregation_type aggregationType"),
    schema<ScalingResourceType>("struct ai.v1.ScalingResourceType", nullptr),
    schema<CustomMetricsFormat>("struct ai.v1.CustomMetricsFormat", nullptr),
    schema<CustomMetricsAggregationType>("struct ai.v1.CustomMetricsAggregationType", nullptr),
    // resources and scheduling
    schema<Resources>(
        "struct ai.v1.Resources",
        "cpu ephemeral_storage ephemeralStorage flavor gpu gpu_brand gpuBrand gpu_memory gpuMemory "
        "gpu_model gpuModel memory private_network privateNetwork public_network publicNetwork "
        "flavor_count flavorCount"),
    schema<QuantumResources>("struct ai.v1.QuantumResources", "qpu_flavor_id qpuFlavorId"),
    schema<RestartPolicy>("struct ai.v1.RestartPolicy", "enabled max_attempts maxAttempts"),
    schema<Toleration>("struct ai.v1.Toleration", "key operator value effect tolerationSeconds"),
    schema<NodeSelectorTerm>("struct ai.v1.NodeSelectorTerm", "matchExpressions matchFields"),
    schema<NodeSelectorRequirement>("struct ai.v1.NodeSelectorRequirement", "key operator values"),
    schema<ShutdownStrategy>("struct ai.v1.ShutdownStrategy", nullptr),
    // notebooks
    schema<NotebookBackup>(
        "struct ai.v1.NotebookBackup",
        "id created_at createdAt updated_at updatedAt backup_date backupDate comment mount_path "
        "mountPath eviction_date evictionDate"),
    schema<NotebookWorkspaceBackupRetentionPolicy>(
        "struct ai.v1.NotebookWorkspaceBackupRetentionPolicy",
        "retained_number retainedNumber lifetime_eviction_threshold lifetimeEvictionThreshold "
        "lifetime_in_days "
        "lifetimeInDays"),
    schema<UpdateNotebookWorkspaceRetentionPolicyRequest>(
        "struct ai.v1.UpdateNotebookWorkspaceRetentionPolicyRequest",
        "retained_number retainedNumber lifetime_eviction_threshold lifetimeEvictionThreshold "
        "lifetime_in_days "
        "lifetimeInDays"),
    schema<NotebookForkInfo>("struct ai.v1.NotebookForkInfo", "name"),
    schema<NotebookEnv>("struct ai.v1.NotebookEnv",
                        "editor_id editorId framework_id frameworkId framework_version frameworkVersion"),
    schema<NotebookSpec>("struct ai.v1.NotebookSpec",
                         "env env_vars envVars labels name resources shutdown ssh_public_keys sshPublicKeys "
                         "timeout_auto_restart timeoutAutoRestart unsecure_http unsecureHttp volumes "
                         "quantum_resources quantumResources"),
    schema<NotebookSpecUpdate>("struct ai.v1.NotebookSpecUpdate",
                               "labels resources ssh_public_keys sshPublicKeys timeout_auto_restart "
                               "timeoutAutoRestart unsecure_http unsecureHttp volumes quantum_resources "
                               "quantumResources"),
    schema<NotebookFramework>(
        "struct ai.v1.NotebookFramework",
        "description doc_url docUrl id logo_url logoUrl name saved_paths savedPaths versions"),
    schema<NotebookGetNotebookWorkspaceRetentionPolicyRequest>(
        "struct ai.v1.NotebookGetNotebookWorkspaceRetentionPolicyRequest", nullptr),
    schema<NotebookUpdateNotebookWorkspaceRetentionPolicyRequest>(
        "struct ai.v1.NotebookUpdateNotebookWorkspaceRetentionPolicyRequest",
        "id update_notebook_workspace_backup_retention_policy updateNotebookWorkspaceBackupRetentionPolicy"),
    schema<NotebookState>("struct ai.v1.NotebookState", nullptr),
    schema<NotebookStateForBackup>("struct ai.v1.NotebookStateForBackup", nullptr),
    // project, quotas and current user
    schema<Me>("struct ai.v1.Me", "name quotas role tenant token_kind tokenKind trust_id trustId"),
    schema<ProjectQuotas>("struct ai.v1.ProjectQuotas", "resources storage"),
    schema<ProjectConfig>(
        "struct ai.v1.ProjectConfig",
        "workload_max_exec_time_seconds workloadMaxExecTimeSeconds node_selector_terms "
        "nodeSelectorTerms node_tolerations nodeTolerations allowed_reserved_label_prefixes "
        "allowedReservedLabelPrefixes"),
    schema<Role>("struct ai.v1.Role", nullptr),
    schema<TokenKind>("struct ai.v1.TokenKind", nullptr),
    schema<Project>("struct ai.v1.Project", "id"),
    schema<EndpointsConfiguration>("struct ai.v1.EndpointsConfiguration",
                                   "uuid names http grpc openai_compat openaiCompat scaling rate_limit_tiers "
                                   "rateLimitTiers has_kong_access hasKongAccess"),
    schema<EndpointGrpcPathsConfiguration>("struct ai.v1.EndpointGRPCPathsConfiguration", "port paths"),
    schema<EndpointHttpPathsConfiguration>("struct ai.v1.EndpointHTTPPathsConfiguration",
                                           "port paths strip_path stripPath"),
    schema<EndpointPathsConfiguration>("struct ai.v1.EndpointPathsConfiguration",
                                       "regular rate_limited rateLimited"),
    schema<EndpointRateLimitTiers>("struct ai.v1.EndpointRateLimitTiers",
                                   "second minute hour day month year"),
    schema<EndpointScaling>("struct ai.v1.EndpointScaling", "custom_metrics customMetrics besteffort"),
    schema<EndpointsTokenCreateRequest>("struct ai.v1.EndpointsTokenCreateRequest", "email"),
    // workload images and editors
    schema<AppImage>("struct ai.v1.AppImage",
                     "description doc_url docUrl id licensing logo_url logoUrl name partner_id partnerId "
                     "partner_name partnerName versions"),
    schema<JobImage>("struct ai.v1.JobImage", "description doc_url docUrl id logo_url logoUrl name versions"),
    schema<Editor>("struct ai.v1.Editor",
                   "id name description doc_url docUrl logo_url logoUrl probe_path probePath"),
    schema<EditorList>("struct ai.v1.EditorList", "items metadata"),
    schema<ProductType>("struct ai.v1.ProductType", nullptr),
};

// The reader takes every key of the field list, and neither spelling of a field that the list
// leaves out (`toleration_seconds`, `app_update`).
TEST(WorkloadJson, FieldListsAndExpectingTexts) {
  for (const auto& s : kSchemas) {
    EXPECT_EQ(s.expecting_of(), s.expecting);
    if (!s.keys) continue;
    auto listed = words(s.keys);
    for (const auto& key : listed) {
      EXPECT_TRUE(s.takes(key)) << s.expecting << " refuses " << key;
      for (const std::string& form : {snake_case(key), std::string(camel_case(key).view())})
        if (std::ranges::find(listed, form) == listed.end()) {
          EXPECT_FALSE(s.takes(form)) << s.expecting << " takes " << form;
        }
    }
  }
}

// ------------------------------------------------------------------------------------------------
// Written forms

struct Golden {
  std::string what;
  std::string compact;
  std::string yaml;  // empty where only the compact form is spelled out
  std::function<void(const Golden&)> check;
};

/// A record with its exact compact JSON (and YAML): the pretty form holds the same tokens, and both
/// JSON forms read back as the record.
template <class T>
Golden golden(std::string what, T value, std::string compact, std::string yaml = {}, bool reads_back = true) {
  return {std::move(what), std::move(compact), std::move(yaml), [value, reads_back](const Golden& g) {
            SCOPED_TRACE(g.what);
            ASSERT_EQ(text_of(json::to_json(value)), g.compact);
            std::string pretty = text_of(json::to_json(value, json::Layout::Pretty));
            EXPECT_EQ(without_layout(pretty), g.compact);
            std::string yaml = text_of(yaml::to_yaml(value));
            if (!g.yaml.empty()) {
              EXPECT_EQ(yaml, g.yaml);
            }
            if (!reads_back) return;
            EXPECT_EQ(json::from_json<T>(g.compact), value);
            EXPECT_EQ(json::from_json<T>(pretty), value);
          }};
}

namespace state = job_state;
using Shutdown = shutdown_strategy::ShutdownStrategy;

const std::string kFullResources =
    R"({"cpu":2,"ephemeralStorage":"10000000000","flavor":"l4-1-gpu","gpu":1,"gpuBrand":"NVIDIA",)"
    R"("gpuMemory":"24000000000","gpuModel":"L4","memory":"8589934592","privateNetwork":"1000000000",)"
    R"("publicNetwork":"500000000","flavorCount":1})";

const std::string kFullJobSpec =
    R"({"command":["python","train.py"],"defaultHttpPort":8080,"deletionRequested":true,)"
    R"("envVars":[{"name":"A","value":"1"}],"image":"img:1","labels":{"team":"ml"},"name":"train",)"
    R"("resources":)" +
    kFullResources +
    R"(,"shutdown":"Stop","sshPublicKeys":["ssh-ed25519 K"],"timeout":"3600","timeoutAutoRestart":true,)"
    R"("unsecureHttp":true,"volumes":[{"mountPath":"/data"}],"grpcPort":50051,"partnerId":"p1"})";

const std::string kFullJobStatus =
    R"({"dataSync":[{"id":"d1"}],"duration":"90","exitCode":-2,"externalIp":"1.2.3.4","finalizedAt":"t5",)"
    R"("history":[{"date":"t1","state":"QUEUED","nodeName":"n1","nodeGpuIds":["0"],"openstackInstanceId":"os1"}],)"
    R"("info":{"code":"JOB_RUNNING","message":"up"},"infoUrl":"https://i","initializingAt":"t2",)"
    R"("ip":"10.0.0.1","lastTransitionDate":"t3","monitoringUrl":"https://m","queuedAt":"t1",)"
    R"("sshUrl":"ssh://s","startedAt":"t3","state":"RUNNING","stoppedAt":"t6","timeoutAt":"t7",)"
    R"("url":"https://u","volumes":[{"id":"v1"}],"grpcAddress":"g:443","deleted":true,"nodeName":"n1",)"
    R"("nodeGpuIds":["0","1"],"openstackInstanceId":"os1"})";

const std::string kFullAppSpec =
    R"({"command":["serve"],"defaultHttpPort":8080,"deletionRequested":true,)"
    R"("deploymentStrategy":{"maxSurge":"25%","maxUnavailable":"1","progressDeadlineSeconds":-1,)"
    R"("terminationGracePeriodSeconds":30},"envVars":[{"name":"A","value":"1"}],"image":"img:2",)"
    R"("labels":{"tier":"web"},"name":"web","probe":{"path":"/ready","port":8080,"initialDelaySeconds":1,)"
    R"("timeoutSeconds":2,"periodSeconds":3,"successThreshold":4,"failureThreshold":5,)"
    R"("terminationGracePeriodSeconds":"6"},"resources":{"cpu":4},"scalingStrategy":{"fixed":{"replicas":3}},)"
    R"("shutdown":"Restart","unsecureHttp":true,"volumes":[{"mountPath":"/m"}],"grpcPort":9000,"partnerId":"p",)"
    R"("livenessProbe":{"path":"/live"},"restartOnFailure":{"enabled":true,"maxAttempts":-1},"restartAttempts":3})";

const std::string kFullAppStatus =
    R"({"availableReplicas":2,"dataSync":[{"id":"d"}],"history":[{"date":"t1","state":"STANDBY"}],)"
    R"("info":{"code":"APP_RUNNING"},"infoUrl":"i","lastTransitionDate":"t2","monitoringUrl":"m",)"
    R"("state":"RUNNING","url":"https://a","volumes":[{"id":"v"}],"internalServiceIp":"10.1.1.1",)"
    R"("grpcAddress":"g","deleted":true})";

Resources full_resources() {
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

Job full_job() {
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

App full_app() {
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

App zero_app() {
  const Probe zero_probe{.path = "",
                         .port = 0,
                         .initial_delay_seconds = 0,
                         .timeout_seconds = 0,
                         .period_seconds = 0,
                         .success_threshold = 0,
                         .failure_threshold = 0,
                         .termination_grace_period_seconds = 0};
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

AppUpdateIdAndSpec full_app_update() {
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

AppUpdateIdAndSpec zero_app_update() {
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

ScalingStrategy full_scaling() {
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

ScalingStrategy zero_scaling() {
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

ProjectConfig full_project_config() {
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

TEST(WorkloadJson, WrittenForms) {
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
  for (const auto& g : goldens) g.check(g);
}

// An enumeration number outside its table stops the whole write; what was written stays.
TEST(WorkloadJson, WritesStopAtNumbersOutsideTheTables) {
  struct Case {
    const char* what;
    std::function<std::string(std::string&)> write;  // the error text, or "written"
    const char* error;
    const char* cut;
  };
  auto writing = []<class T>(T value) {
    return [value](std::string& out) {
      auto r = json::append_json(out, value);
      return r ? std::string("written") : r.error().text();
    };
  };
  using app_state::AppState;
  using state::JobState;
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
    std::string out;
    EXPECT_EQ(c.write(out), c.error) << c.what;
    EXPECT_EQ(out, c.cut) << c.what;
  }
  EXPECT_EQ(text_of(yaml::to_yaml(Me{.role = role::Role{6}})), "error: Invalid variant 6");
}

// ------------------------------------------------------------------------------------------------
// Reading

/// The number read, or the error text up to its expected part.
template <ProtoEnum E>
std::string read_enum(std::string_view text) {
  auto r = json::from_json<E>(text);
  if (r) return std::to_string(to_i32(*r));
  std::string message = r.error().message;
  return message.substr(0, message.find(", expected"));
}

TEST(WorkloadJson, EnumerationsReadByExactNameOrNumberOfTheirTable) {
  struct Case {
    std::string (*read)(std::string_view);
    const char* input;
    const char* result;
  };
  const Case cases[] = {
      {read_enum<code::Code>, R"("JOB_DONE")", "7"},
      {read_enum<code::Code>, "54", "54"},
      {read_enum<code::Code>, R"("job_done")", "unknown variant `job_done`"},
      {read_enum<code::Code>, R"("7")", "unknown variant `7`"},
      {read_enum<code::Code>, "55", "invalid value: integer `55`"},
      {read_enum<code::Code>, "4294967296", "invalid value: integer `4294967296`"},
      {read_enum<job_state::JobState>, R"("RUNNING")", "5"},
      {read_enum<job_state::JobState>, R"("Done")", "unknown variant `Done`"},
      {read_enum<job_state::JobState>, "15", "invalid value: integer `15`"},
      {read_enum<app_state::AppState>, R"("STANDBY")", "9"},
      {read_enum<app_state::AppState>, R"("Running")", "unknown variant `Running`"},
      {read_enum<app_state::AppState>, "10", "invalid value: integer `10`"},
      {read_enum<scaling_resource_type::ScalingResourceType>, "1", "1"},
      {read_enum<scaling_resource_type::ScalingResourceType>, R"("cpu")", "unknown variant `cpu`"},
      {read_enum<custom_metrics_format::CustomMetricsFormat>, R"("PROMETHEUS")", "4"},
      {read_enum<custom_metrics_format::CustomMetricsFormat>, R"("Prometheus")",
       "unknown variant `Prometheus`"},
      {read_enum<custom_metrics_aggregation_type::CustomMetricsAggregationType>, R"("MIN")", "2"},
      {read_enum<shutdown_strategy::ShutdownStrategy>, R"("Restart")", "2"},
      {read_enum<shutdown_strategy::ShutdownStrategy>, R"("STOP")", "unknown variant `STOP`"},
      {read_enum<shutdown_strategy::ShutdownStrategy>, "3", "invalid value: integer `3`"},
      {read_enum<role::Role>, R"("administrator")", "3"},
      {read_enum<role::Role>, R"("Administrator")", "unknown variant `Administrator`"},
      {read_enum<token_kind::TokenKind>, "2", "2"},
      {read_enum<token_kind::TokenKind>, "4", "invalid value: integer `4`"},
      {read_enum<product_type::ProductType>, R"("notebook")", "2"},
      {read_enum<product_type::ProductType>, R"("Notebook")", "unknown variant `Notebook`"},
      {read_enum<product_type::ProductType>, "4", "invalid value: integer `4`"},
      // the notebook states have no number 1
      {read_enum<notebook_state::NotebookState>, "9", "9"},
      {read_enum<notebook_state::NotebookState>, "1", "invalid value: integer `1`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.result) << c.input;
}

/// The record read from `text` written back in compact JSON, or the reading error.
template <class T>
std::string read_back(std::string_view text) {
  auto r = json::from_json<T>(text);
  return r ? text_of(json::to_json(*r)) : r.error().text();
}

TEST(WorkloadJson, ReadingTheMessagesWithTheirOwnKeys) {
  struct Case {
    std::string (*read)(std::string_view);
    const char* input;
    const char* written;
  };
  const Case cases[] = {
      // keys known by their camelCase form only
      {read_back<Toleration>, R"({"toleration_seconds": 30})", "{}"},
      {read_back<Toleration>, R"({"tolerationSeconds": "30"})", R"({"tolerationSeconds":"30"})"},
      {read_back<Toleration>, R"({"tolerationSeconds": -30})", R"({"tolerationSeconds":"-30"})"},
      {read_back<NodeSelectorTerm>,
       R"({"match_expressions": [{"key": "k"}], "matchFields": [{"values": ["v"]}]})",
       R"({"matchFields":[{"values":["v"]}]})"},
      {read_back<AppUpdateIdAndSpec>, R"({"app_update": {"cpu": 1}, "id": "a"})", R"({"id":"a"})"},
      // a written NaN target does not read back
      {read_back<ScalingStrategy>, R"({"automatic": {"customMetrics": {"targetValue": null}}})",
       "data did not match any variant of untagged enum Content at line 1 column 52"},
      // catalogue answers are arrays of images
      {read_back<std::vector<AppImage>>, R"([{"id": "x", "doc_url": "d", "partner_name": "p"}])",
       R"([{"docUrl":"d","id":"x","partnerName":"p"}])"},
      {read_back<std::vector<JobImage>>, R"({"id": "x"})",
       "invalid type: map, expected a sequence at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.written) << c.input;
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
