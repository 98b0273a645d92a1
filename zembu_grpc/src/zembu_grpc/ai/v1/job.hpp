// Training jobs: the job record with its specification and status, the state history, the job
// list, the catalogue image of a job, the patch record and the requests of the job service.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/ai/v1/scaling.hpp>
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::ai::v1 {

namespace job_state {
/// The lifecycle state of a job.
ZEMBU_ENUM(JobState, (UNKNOWN, 0), (QUEUED, 1), (PENDING, 2), (INITIALIZING, 3), (FINALIZING, 4),
           (RUNNING, 5), (TIMEOUT, 6), (FAILED, 7), (ERROR, 8), (DONE, 9), (INTERRUPTED, 10),
           (INTERRUPTING, 11), (SYNC_FAILED, 12), (RESTARTING, 13), (DELETING, 14))

/// The state for a number 0 to 14; UNKNOWN for any number a newer platform may send.
constexpr JobState known(JobState state) {
  return from_i32<JobState>(to_i32(state)).value_or(JobState::UNKNOWN);
}
}  // namespace job_state

/// Scopes the job states.
struct JobState {
  static constexpr std::string_view type_name = "JobState";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const JobState&) const = default;
};

/// What the user asks to run. `timeout` is in whole seconds; the ports are the container's.
struct JobSpec {
  std::vector<std::string> command;
  std::uint32_t default_http_port = 0;
  bool deletion_requested = false;
  std::vector<Env> env_vars;
  std::string image;
  std::map<std::string, std::string> labels;
  std::string name;
  std::optional<Resources> resources;
  std::optional<shutdown_strategy::ShutdownStrategy> shutdown;
  std::vector<std::string> ssh_public_keys;
  std::int64_t timeout = 0;
  bool timeout_auto_restart = false;
  bool unsecure_http = false;
  std::vector<Volume> volumes;
  std::optional<std::uint32_t> grpc_port;
  std::optional<std::string> partner_id;

  static constexpr std::string_view type_name = "JobSpec";
  static constexpr auto fields() {
    return field_list(
        field<&JobSpec::command>(1, "command"), field<&JobSpec::default_http_port>(2, "default_http_port"),
        field<&JobSpec::deletion_requested>(3, "deletion_requested"),
        field<&JobSpec::env_vars>(4, "env_vars"), field<&JobSpec::image>(5, "image"),
        field<&JobSpec::labels>(6, "labels"), field<&JobSpec::name>(7, "name"),
        field<&JobSpec::resources>(8, "resources"), field<&JobSpec::shutdown>(9, "shutdown"),
        field<&JobSpec::ssh_public_keys>(10, "ssh_public_keys"), field<&JobSpec::timeout>(11, "timeout"),
        field<&JobSpec::timeout_auto_restart>(12, "timeout_auto_restart"),
        field<&JobSpec::unsecure_http>(13, "unsecure_http"), field<&JobSpec::volumes>(14, "volumes"),
        field<&JobSpec::grpc_port>(15, "grpc_port"), field<&JobSpec::partner_id>(16, "partner_id"));
  }
  bool operator==(const JobSpec&) const = default;
};

/// One entry of a job's state history: the state entered, when, and on which node.
struct JobStateHistory {
  std::string date;
  job_state::JobState state{};
  std::optional<std::string> node_name;
  std::vector<std::string> node_gpu_ids;
  std::optional<std::string> openstack_instance_id;

  /// The state, or UNKNOWN for a number the client does not know.
  job_state::JobState known_state() const { return job_state::known(state); }

  static constexpr std::string_view type_name = "JobStateHistory";
  static constexpr auto fields() {
    return field_list(field<&JobStateHistory::date>(1, "date"), field<&JobStateHistory::state>(2, "state"),
                      field<&JobStateHistory::node_name>(3, "node_name"),
                      field<&JobStateHistory::node_gpu_ids>(4, "node_gpu_ids"),
                      field<&JobStateHistory::openstack_instance_id>(5, "openstack_instance_id"));
  }
  bool operator==(const JobStateHistory&) const = default;
};

/// The platform's view of a running or finished job. `duration` is in seconds.
struct JobStatus {
  // A status holds a few of its texts at most (a notebook's none but its state): they are boxed, so
  // that the status stays small.
  std::vector<DataSync> data_sync;
  std::int64_t duration = 0;
  std::optional<std::int32_t> exit_code;
  Boxed<std::string> external_ip;
  Boxed<std::string> finalized_at;
  std::vector<JobStateHistory> history;
  Boxed<Info> info;
  Boxed<std::string> info_url;
  Boxed<std::string> initializing_at;
  Boxed<std::string> ip;
  Boxed<std::string> last_transition_date;
  Boxed<std::string> monitoring_url;
  Boxed<std::string> queued_at;
  Boxed<std::string> ssh_url;
  Boxed<std::string> started_at;
  job_state::JobState state{};
  Boxed<std::string> stopped_at;
  Boxed<std::string> timeout_at;
  Boxed<std::string> url;
  std::vector<VolumeStatus> volumes;
  Boxed<std::string> grpc_address;
  std::optional<bool> deleted;
  Boxed<std::string> node_name;
  std::vector<std::string> node_gpu_ids;
  Boxed<std::string> openstack_instance_id;

  /// The state, or UNKNOWN for a number the client does not know.
  job_state::JobState known_state() const { return job_state::known(state); }
  /// Whether the job has ended for good: FAILED, ERROR, DONE or INTERRUPTED. A timed-out job or one
  /// whose synchronisation failed may still change, and so may a state the client does not know.
  bool is_terminal() const;

  static constexpr std::string_view type_name = "JobStatus";
  static constexpr auto fields() {
    return field_list(
        field<&JobStatus::data_sync>(1, "data_sync"), field<&JobStatus::duration>(2, "duration"),
        field<&JobStatus::exit_code>(3, "exit_code"), field<&JobStatus::external_ip>(4, "external_ip"),
        field<&JobStatus::finalized_at>(5, "finalized_at"), field<&JobStatus::history>(6, "history"),
        field<&JobStatus::info>(7, "info"), field<&JobStatus::info_url>(8, "info_url"),
        field<&JobStatus::initializing_at>(9, "initializing_at"), field<&JobStatus::ip>(10, "ip"),
        field<&JobStatus::last_transition_date>(11, "last_transition_date"),
        field<&JobStatus::monitoring_url>(12, "monitoring_url"),
        field<&JobStatus::queued_at>(13, "queued_at"), field<&JobStatus::ssh_url>(14, "ssh_url"),
        field<&JobStatus::started_at>(15, "started_at"), field<&JobStatus::state>(16, "state"),
        field<&JobStatus::stopped_at>(17, "stopped_at"), field<&JobStatus::timeout_at>(18, "timeout_at"),
        field<&JobStatus::url>(19, "url"), field<&JobStatus::volumes>(20, "volumes"),
        field<&JobStatus::grpc_address>(21, "grpc_address"), field<&JobStatus::deleted>(22, "deleted"),
        field<&JobStatus::node_name>(23, "node_name"), field<&JobStatus::node_gpu_ids>(24, "node_gpu_ids"),
        field<&JobStatus::openstack_instance_id>(25, "openstack_instance_id"));
  }
  bool operator==(const JobStatus&) const = default;
};

/// One training job as the platform reports it.
struct Job {
  std::string created_at;
  std::string id;
  std::optional<JobSpec> spec;
  std::optional<JobStatus> status;
  std::string updated_at;
  std::string user;

  static constexpr std::string_view type_name = "Job";
  static constexpr auto fields() {
    return field_list(field<&Job::created_at>(1, "created_at"), field<&Job::id>(2, "id"),
                      field<&Job::spec>(3, "spec"), field<&Job::status>(4, "status"),
                      field<&Job::updated_at>(5, "updated_at"), field<&Job::user>(6, "user"));
  }
  bool operator==(const Job&) const = default;
};

/// One page of the job list.
struct JobList {
  std::vector<Job> items;
  std::optional<PaginatedMetadata> metadata;

  static constexpr std::string_view type_name = "JobList";
  static constexpr auto fields() {
    return field_list(field<&JobList::items>(1, "items"), field<&JobList::metadata>(2, "metadata"));
  }
  bool operator==(const JobList&) const = default;
};

/// An image of the job catalogue.
struct JobImage {
  std::string description;
  std::string doc_url;
  std::string id;
  std::string logo_url;
  std::string name;
  std::vector<std::string> versions;

  static constexpr std::string_view type_name = "JobImage";
  static constexpr auto fields() {
    return field_list(field<&JobImage::description>(0, "description"),
                      field<&JobImage::doc_url>(0, "doc_url"), field<&JobImage::id>(0, "id"),
                      field<&JobImage::logo_url>(0, "logo_url"), field<&JobImage::name>(0, "name"),
                      field<&JobImage::versions>(0, "versions"));
  }
  bool operator==(const JobImage&) const = default;
};

/// The changes of a job patch; an unset field is left as it is.
struct JobSpecUpdate {
  std::optional<std::int64_t> timeout;
  std::optional<bool> timeout_auto_restart;

  static constexpr std::string_view type_name = "JobSpecUpdate";
  static constexpr auto fields() {
    return field_list(field<&JobSpecUpdate::timeout>(1, "timeout"),
                      field<&JobSpecUpdate::timeout_auto_restart>(2, "timeout_auto_restart"));
  }
  bool operator==(const JobSpecUpdate&) const = default;
};

/// Submits a job.
struct JobNewRequest {
  std::optional<JobSpec> job_spec;

  static constexpr std::string_view type_name = "JobNewRequest";
  static constexpr auto fields() { return field_list(field<&JobNewRequest::job_spec>(1, "job_spec")); }
  bool operator==(const JobNewRequest&) const = default;
};

/// Reads one job.
struct JobGetRequest {
  std::string id;
  bool unscoped = false;

  static constexpr std::string_view type_name = "JobGetRequest";
  static constexpr auto fields() {
    return field_list(field<&JobGetRequest::id>(1, "id"), field<&JobGetRequest::unscoped>(2, "unscoped"));
  }
  bool operator==(const JobGetRequest&) const = default;
};

/// Lists jobs: paging, sorting and time window, then filters. `status_state` keeps the jobs in any
/// of the given states.
struct JobGetAllRequest {
  std::uint32_t page = 0;
  std::uint32_t size = 0;
  order::Order order{};
  std::string sort;
  std::optional<std::uint64_t> updated_after;
  std::optional<std::uint64_t> updated_before;
  bool all = false;
  std::vector<job_state::JobState> status_state;
  std::optional<std::string> user_name;
  std::optional<std::string> label_selector;
  bool unscoped = false;

  /// Adds one state to the filter.
  void push_status_state(job_state::JobState state) { status_state.push_back(state); }

  static constexpr std::string_view type_name = "JobGetAllRequest";
  static constexpr auto fields() {
    return field_list(field<&JobGetAllRequest::page>(1, "page"), field<&JobGetAllRequest::size>(2, "size"),
                      field<&JobGetAllRequest::order>(3, "order"), field<&JobGetAllRequest::sort>(4, "sort"),
                      field<&JobGetAllRequest::updated_after>(5, "updated_after"),
                      field<&JobGetAllRequest::updated_before>(6, "updated_before"),
                      field<&JobGetAllRequest::all>(7, "all"),
                      field<&JobGetAllRequest::status_state>(8, "status_state"),
                      field<&JobGetAllRequest::user_name>(9, "user_name"),
                      field<&JobGetAllRequest::label_selector>(10, "label_selector"),
                      field<&JobGetAllRequest::unscoped>(11, "unscoped"));
  }
  bool operator==(const JobGetAllRequest&) const = default;
};

/// Stops a job.
using JobKillRequest = IdRequest<"JobKillRequest">;

/// Deletes a job.
struct JobDeleteRequest {
  std::string id;
  bool force = false;

  static constexpr std::string_view type_name = "JobDeleteRequest";
  static constexpr auto fields() {
    return field_list(field<&JobDeleteRequest::id>(1, "id"), field<&JobDeleteRequest::force>(2, "force"));
  }
  bool operator==(const JobDeleteRequest&) const = default;
};

/// Sets or changes one label of a job.
struct JobEditLabelRequest {
  std::string id;
  std::optional<LabelUpdate> label_update;

  static constexpr std::string_view type_name = "JobEditLabelRequest";
  static constexpr auto fields() {
    return field_list(field<&JobEditLabelRequest::id>(1, "id"),
                      field<&JobEditLabelRequest::label_update>(2, "label_update"));
  }
  bool operator==(const JobEditLabelRequest&) const = default;
};

/// Patches a job.
struct JobEditRequest {
  std::string id;
  std::optional<JobSpecUpdate> job_spec_update;

  static constexpr std::string_view type_name = "JobEditRequest";
  static constexpr auto fields() {
    return field_list(field<&JobEditRequest::id>(1, "id"),
                      field<&JobEditRequest::job_spec_update>(2, "job_spec_update"));
  }
  bool operator==(const JobEditRequest&) const = default;
};

/// Starts a job.
struct JobStartRequest {
  std::string id;

  static constexpr std::string_view type_name = "JobStartRequest";
  static constexpr auto fields() { return field_list(field<&JobStartRequest::id>(0, "id")); }
  bool operator==(const JobStartRequest&) const = default;
};

/// Asks for the command line a job specification stands for.
struct JobCliCommandRequest {
  std::optional<JobSpec> job_spec;

  static constexpr std::string_view type_name = "JobCliCommandRequest";
  static constexpr auto fields() { return field_list(field<&JobCliCommandRequest::job_spec>(0, "job_spec")); }
  bool operator==(const JobCliCommandRequest&) const = default;
};

/// Runs a command inside a running job, with the choice of streams and terminal.
struct JobExecRequest {
  std::string id;
  std::vector<std::string> command;
  bool stderr_ = false;
  bool stdout_ = false;
  bool stdin_ = false;
  bool tty = false;

  static constexpr std::string_view type_name = "JobExecRequest";
  static constexpr auto fields() {
    return field_list(field<&JobExecRequest::id>(0, "id"), field<&JobExecRequest::command>(0, "command"),
                      field<&JobExecRequest::stderr_>(0, "stderr"),
                      field<&JobExecRequest::stdout_>(0, "stdout"),
                      field<&JobExecRequest::stdin_>(0, "stdin"), field<&JobExecRequest::tty>(0, "tty"));
  }
  bool operator==(const JobExecRequest&) const = default;
};

/// Reads a job's logs by page, following them or from the tail.
struct JobLogRequest {
  std::string id;
  std::uint32_t page = 0;
  std::uint32_t size = 0;
  bool follow = false;
  std::int64_t tail = 0;

  static constexpr std::string_view type_name = "JobLogRequest";
  static constexpr auto fields() {
    return field_list(field<&JobLogRequest::id>(0, "id"), field<&JobLogRequest::page>(0, "page"),
                      field<&JobLogRequest::size>(0, "size"), field<&JobLogRequest::follow>(0, "follow"),
                      field<&JobLogRequest::tail>(0, "tail"));
  }
  bool operator==(const JobLogRequest&) const = default;
};

/// Starts a synchronisation of a job's volumes.
struct JobDataSyncRequest {
  std::string job_id;
  std::optional<DataSyncSpec> data_sync_spec;

  static constexpr std::string_view type_name = "JobDataSyncRequest";
  static constexpr auto fields() {
    return field_list(field<&JobDataSyncRequest::job_id>(0, "job_id"),
                      field<&JobDataSyncRequest::data_sync_spec>(0, "data_sync_spec"));
  }
  bool operator==(const JobDataSyncRequest&) const = default;
};

}  // namespace zembu_grpc::ai::v1

/// Every message of this header, once. Their codecs are compiled in job_codecs.cpp only; the
/// tests that run over every message iterate this same list.
#define ZEMBU_V1_JOB_MESSAGES(X)              \
  X(zembu_grpc::ai::v1::JobState)             \
  X(zembu_grpc::ai::v1::JobSpec)              \
  X(zembu_grpc::ai::v1::JobStateHistory)      \
  X(zembu_grpc::ai::v1::JobStatus)            \
  X(zembu_grpc::ai::v1::Job)                  \
  X(zembu_grpc::ai::v1::JobList)              \
  X(zembu_grpc::ai::v1::JobImage)             \
  X(zembu_grpc::ai::v1::JobSpecUpdate)        \
  X(zembu_grpc::ai::v1::JobNewRequest)        \
  X(zembu_grpc::ai::v1::JobGetRequest)        \
  X(zembu_grpc::ai::v1::JobGetAllRequest)     \
  X(zembu_grpc::ai::v1::JobDeleteRequest)     \
  X(zembu_grpc::ai::v1::JobEditLabelRequest)  \
  X(zembu_grpc::ai::v1::JobEditRequest)       \
  X(zembu_grpc::ai::v1::JobStartRequest)      \
  X(zembu_grpc::ai::v1::JobCliCommandRequest) \
  X(zembu_grpc::ai::v1::JobExecRequest)       \
  X(zembu_grpc::ai::v1::JobLogRequest)        \
  X(zembu_grpc::ai::v1::JobDataSyncRequest)   \
  X(zembu_grpc::ai::v1::JobKillRequest)
ZEMBU_V1_JOB_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_JOB_MESSAGES(ZEMBU_DECLARE_VIEW)
