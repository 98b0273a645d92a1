// The JSON forms of the workload messages as read: the field lists and expecting texts of their
// readers, enumerations, and the messages whose keys depart from the common rules (their written
// forms: json_workload_written_test.cpp).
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

// ------------------------------------------------------------------------------------------------
// Field lists and expecting texts

/// Whether T's reader takes `key` as a field: an object value fails every kind of field but a
/// message, which it sets, while a key outside the field list is skipped.
template <class T>
bool takes_key(const std::string& key) {
  // The key goes between the quotes unescaped, so it must be a plain identifier. An object cannot
  // be read as a text, number, flag or list, and a map of texts or numbers fails on the value
  // `true`. A message field accepts the object, because the unknown key `x` inside it is skipped
  // in turn.
  auto read = json::from_json<T>("{\"" + key + "\": {\"x\": true}}");
  // Three outcomes meet here. For Job, `id` fails because an object is no text, which counts as
  // taken. `spec` reads without error but leaves an empty JobSpec behind, so the record differs
  // from Job{}. An unknown key is skipped, leaves exactly Job{} and gives false. This needs an
  // equality that tells a message set to its defaults from one that is absent.
  return !read || !(*read == T{});
}

/// `tolerationSeconds` gives `toleration_seconds`.
std::string snake_case(std::string_view key) {
  // Works letter by letter, without knowing word boundaries: `nodeGpuIds` becomes `node_gpu_ids`,
  // and a key that is already in snake_case comes back unchanged. The field list test relies on
  // that second property to pass any listed key through here.
  std::string out;
  for (char c : key) {
    // The underscore goes in before the lowered letter. A key starting with a capital would
    // therefore gain a leading underscore, so keys are expected to start in lower case.
    if (is_upper(c)) out += '_';
    out += to_lower(c);
  }
  return out;
}

// Splits at single blanks. Empty text gives no words and one trailing blank adds none, but two
// blanks in a row would give an empty word between them. The wrapped key lists therefore need
// exactly one blank at each line break: without it `resource_type` and `resourceType` would fuse
// into one key that no reader knows.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  // For "id force", which has 8 characters, the first pass finds the blank at 2, stores "id" and
  // moves start to 3. The second pass finds no blank, takes 8 as the end, stores "force" and sets
  // start to 9, which stops the loop.
  for (std::size_t start = 0; start < text.size();) {
    // find gives npos, the largest size value, when no blank is left. Taking the minimum with the
    // size turns that into the end of the text, so the last word needs no case of its own and the
    // addition below cannot wrap around.
    std::size_t end = std::min(text.find(' ', start), text.size());
    // Each word is copied into its own string, so the result does not depend on the lifetime of
    // the text passed in.
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// One row per record type. The type itself is hidden behind two plain function pointers, which
// lets rows for unrelated types share one array and one test loop.
struct Schema {
  // A view of a string literal, which lives as long as the program; a row must not be given a view
  // of a temporary string.
  std::string_view expecting;
  // Null and the empty string mean different things: null says that no list is stated, the empty
  // string that the list has no keys, as for Code. In both cases only the expecting text ends up
  // being compared, since there is no key to try.
  const char* keys;  // blank-separated; null where no field list is defined
  std::string (*expecting_of)();
  bool (*takes)(const std::string&);
};

// Builds the row for T. T appears only as a template argument, so it has to be named at the call,
// while the expecting text and the keys are ordinary arguments written by hand and not derived
// from the type under test.
template <class T>
Schema schema(std::string_view expecting, const char* keys) {
  // The lambda captures nothing, which is what allows it to turn into a plain function pointer;
  // its deduced return type has to be std::string for that. Taking the address of takes_key<T>
  // instantiates it, so even a type whose keys are null must be default constructible, comparable
  // and readable from JSON.
  return {expecting, keys, [] { return json::struct_expecting<T>(); }, &takes_key<T>};
}

// A field normally appears in both spellings, such as `grpc_port grpcPort`; a one-word field
// appears once. Listing only one spelling of a longer key is a statement too: the test then
// demands that the other one is skipped, as with `appUpdate` or `matchFields`. The expecting texts
// keep their own capitals where the C++ name differs, as in `CLICommand` for CliCommand, and
// AppUpdateImage carries no package prefix. A new field needs both of its spellings here, because
// the test tries only listed keys and their counterparts.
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
  // Expectations are used throughout instead of assertions, so one wrong row or key is reported
  // and the remaining ones are still checked.
  for (const auto& s : kSchemas) {
    EXPECT_EQ(s.expecting_of(), s.expecting);
    // Rows without a stated list end here, after their expecting text has been compared. This also
    // keeps a null pointer from reaching words, which would build a string view from it.
    if (!s.keys) continue;
    auto listed = words(s.keys);
    // The order of the keys within a list has no influence on the outcome, since each key is tried
    // in an object of its own.
    for (const auto& key : listed) {
      EXPECT_TRUE(s.takes(key)) << s.expecting << " refuses " << key;
      // Derives both spellings from every listed key. For `tolerationSeconds` they are
      // `toleration_seconds`, which is not in the list, and `tolerationSeconds`, which is. For a
      // one-word key such as `name` both are the key itself. The camelCase view is copied into a
      // string while the temporary it comes from is still alive.
      for (const std::string& form : {snake_case(key), std::string(camel_case(key).view())})
        if (std::ranges::find(listed, form) == listed.end()) {
          // Only a spelling missing from the list gets here. Being refused means being skipped:
          // the read has to succeed and leave the record at its defaults, so a reader that
          // answered such a key with an error would fail this check as well.
          EXPECT_FALSE(s.takes(form)) << s.expecting << " takes " << form;
        }
    }
  }
}

// ------------------------------------------------------------------------------------------------
// Reading

/// The number read, or the error text up to its expected part.
template <ProtoEnum E>
std::string read_enum(std::string_view text) {
  // The input is a complete JSON value, so a name has to arrive with its quotes while a number
  // comes bare.
  auto r = json::from_json<E>(text);
  // Turning the value into its decimal number gives every instantiation the same result type, and
  // lets one table hold enumerations of different types next to error texts.
  if (r) return std::to_string(to_i32(*r));
  std::string message = r.error().message;
  // When the message has no expected part, find gives npos and substr keeps the whole text.
  // Cutting there spares the table the part that follows, so a row states only what was wrong with
  // the input.
  return message.substr(0, message.find(", expected"));
}

// Each enumeration is tried with inputs from both sides of its limits: names in the right and the
// wrong case, and numbers inside and just outside its table.
TEST(WorkloadJson, EnumerationsReadByExactNameOrNumberOfTheirTable) {
  struct Case {
    // A pointer to read_enum for one enumeration; picking the instantiation in each row is what
    // keeps the loop below free of types.
    std::string (*read)(std::string_view);
    const char* input;
    // Holds either the number in decimal or the shortened error text, matching the two kinds of
    // result that read_enum returns.
    const char* result;
  };
  // A quoted number is looked up as a name, so "7" in quotes is an unknown variant although the
  // bare number is valid. 54 is accepted as a code and 55 is not. 4294967296 is 2 to the power of
  // 32 and would become 0 if cut to 32 bits, so the range must be checked before narrowing, and
  // the error must show the number as given. The case of names varies between tables: `RUNNING`,
  // `Restart` and `administrator` are each right for their own enumeration, and another case is
  // refused.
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
  // The input is added to a failure message because the rows have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.result) << c.input;
}

/// The record read from `text` written back in compact JSON, or the reading error.
template <class T>
std::string read_back(std::string_view text) {
  // Going through the record shows what the reader kept: a skipped key leaves no trace in the text
  // written back, and an accepted snake_case key reappears in camelCase.
  auto r = json::from_json<T>(text);
  // The full error text is used here, including line and column, so the rows also pin down where
  // reading stopped.
  return r ? text_of(json::to_json(*r)) : r.error().text();
}

// Complements the field list test, which only tells whether a key is taken: here the values must
// arrive in the right field and come out in their written form.
TEST(WorkloadJson, ReadingTheMessagesWithTheirOwnKeys) {
  struct Case {
    std::string (*read)(std::string_view);
    const char* input;
    const char* written;
  };
  // `toleration_seconds` is skipped without an error, hence the empty object. The 64-bit seconds
  // are read from a quoted or a bare number and written quoted in both cases. In the
  // NodeSelectorTerm row the snake_case key vanishes while its neighbour survives. The null target
  // is refused at column 52, the last letter of `null`: 14 characters lead up to the first inner
  // object, 18 more to the second and 16 more to the value. An object in place of an array fails
  // at column 0, before anything is consumed.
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
  // Results and errors go through the same comparison, so a read that unexpectedly succeeds shows
  // its written form in the failure output.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.written) << c.input;
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
