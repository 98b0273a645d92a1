// The views of every message of job.hpp, compiled once.
#include <cstdint>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

namespace {

/// A run's duration; a negative count from the platform shows as no time at all rather than as
/// the huge unsigned number it would wrap to.
std::string duration_text(std::int64_t seconds) {
  return display::human_duration(seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds));
}

/// The age column reads the clock each time a cell is asked for.
display::AgeEntity age_now(const Job& job) {
  return display::AgeEntity::from(job, display::now());
}

}  // namespace

ZEMBU_FAMILY_VIEWS(JobState, JobList, JobSpecUpdate, JobNewRequest, JobGetRequest, JobGetAllRequest,
                   JobDeleteRequest, JobEditLabelRequest, JobEditRequest, JobStartRequest,
                   JobCliCommandRequest, JobExecRequest, JobLogRequest, JobDataSyncRequest, JobKillRequest)

/// The command as one line of words; the environment as a map sorted by name.
constexpr auto describe_view(const JobSpec*) {
  using namespace zembu_grpc::view;
  using S = JobSpec;
  return family<S>()
      .with<&S::command>(as(display::reformat_command))
      .with<&S::deletion_requested>(hidden())
      .with<&S::env_vars>(as(display::reformat_env))
      .with<&S::image>(heading("IMAGE"))
      .with<&S::name>(heading("NAME"))
      .with<&S::partner_id>(hidden());
}

/// Only the date and the coloured state; the node of each change is left to the JSON form.
constexpr auto describe_view(const JobStateHistory*) {
  using namespace zembu_grpc::view;
  using H = JobStateHistory;
  return family<H>()
      .with<&H::date>(as(date))
      .with<&H::state>(as(display::color_status_from_job_state))
      .without<&H::node_name>()
      .without<&H::node_gpu_ids>()
      .without<&H::openstack_instance_id>();
}

/// The dates are cells only, the history a table of its own; the hidden last transition date still
/// sets the width (21) and the instance id is no key at all.
constexpr auto describe_view(const JobStatus*) {
  using namespace zembu_grpc::view;
  using S = JobStatus;
  return family<S>()
      .with<&S::duration>(as(duration_text))
      .with<&S::exit_code>(hidden())
      .with<&S::finalized_at>(as(option_date), hidden())
      .with<&S::history>(table())
      .with<&S::info_url>(as(display::maybe_underlined))
      .with<&S::initializing_at>(as(option_date), hidden())
      .with<&S::last_transition_date>(hidden())
      .with<&S::queued_at>(as(option_date), hidden())
      .with<&S::started_at>(as(option_date), hidden())
      .with<&S::state>(heading("STATE"), as(display::color_status_from_job_state))
      .with<&S::stopped_at>(as(option_date), hidden())
      .with<&S::timeout_at>(as(option_date), hidden())
      .with<&S::url>(heading("URL"), as(display::maybe_underlined))
      .with<&S::grpc_address>(heading("gRPC Address"), as(display::maybe_underlined))
      .with<&S::deleted>(hidden())
      .with<&S::node_name>(hidden())
      .with<&S::node_gpu_ids>(hidden())
      .without<&S::openstack_instance_id>();
}

/// Dates as dates, the age as a column of tables only.
constexpr auto describe_view(const Job*) {
  using namespace zembu_grpc::view;
  return family<Job>()
      .with<&Job::created_at>(as(date))
      .with<&Job::updated_at>(as(date))
      .append(extra(age_now))
      .default_columns("id", "spec.name", "status.state", "age", "spec.image", "status.url");
}

constexpr auto describe_view(const JobImage*) {
  using namespace zembu_grpc::view;
  return family<JobImage>().default_columns("id", "name", "description", "doc_url", "versions");
}

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_JOB_MESSAGES(ZEMBU_DEFINE_VIEW)
