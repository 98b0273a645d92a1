// The job handlers that read or change one job: run, rerun, get, data push and pull, stop, patch
// and the two label commands.
#include <string>
#include <zembu/command/job/job.hpp>
#include <zembu/command/result.hpp>
#include <zembu/command/workload/spec_provider.hpp>
#include <zembu/config/context.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/ai/job.hpp>

namespace zembu::command::job {
namespace {

namespace api = zembu_common::ai::dez;
namespace v1 = zembu_grpc::ai::v1;
using opts::utils::OutputObject;
using utils::error::Error;
using utils::ui::printer::Output;
using utils::ui::printer::printed;
using utils::ui::printer::Printer;
using workload::SpecProvider;

/// Submits `spec`, prints the created job and, when the platform will stop it at a set time and the
/// user wants to know, says when on standard error.
dispatch::Result submit(const v1::JobSpec& spec, const Output& output, dispatch::Env& env,
                        const Client& client) {
  auto job = api::job_submit(client, spec);
  if (!job) return failed(job);
  if (auto shown = printed(Printer::print_object(*job, output)); !shown) return shown;

  // The platform's time is shown exactly as it sent it.
  if (!job->status || !job->status->timeout_at || spec.timeout <= 0) return {};
  if (!env.context.features.warn_on_default_timeout) return {};
  std::string note = "Note: Job will be interrupted";
  if (spec.timeout_auto_restart) note += " and restarted";
  note += " on " + *job->status->timeout_at;
  Printer::println_warn(note);
  return {};
}

/// Builds the job of a run over `spec` and submits it; nothing is sent when the arguments fail.
dispatch::Result run_spec(v1::JobSpec spec, const opts::job::JobRunSpec& run, dispatch::Env& env,
                          const Client& client) {
  if (auto built = SpecProvider::override_job_spec(spec, run); !built) return built;
  return submit(spec, object_output(run.container.output), env, client);
}

/// Prints the data sync the platform started on the job's volumes.
dispatch::Result data_sync(const opts::job::JobDataSync& options,
                           v1::data_sync_direction::DataSyncDirection direction, const Client& client) {
  auto sync = api::job_data_sync(client, options.id, direction, options.volume);
  if (!sync) return failed(sync);
  return printed(Printer::print_object(*sync, object_output(options.output)));
}

/// Sends one label change; success prints nothing.
dispatch::Result set_label(const Client& client, const std::string& id, v1::LabelUpdate update) {
  if (auto done = api::job_set_label(client, id, update); !done) return failed(done);
  return {};
}

}  // namespace

dispatch::Result run(const opts::job::JobRunSpec& options, dispatch::Env& env, const Client& client) {
  return run_spec(v1::JobSpec{}, options, env, client);
}

dispatch::Result run(const opts::job::JobRerun& options, dispatch::Env& env, const Client& client) {
  auto older = api::job_get(client, options.id);
  if (!older) return failed(older);
  if (!older->spec) return std::unexpected(Error::custom("Can't get job spec to clone"));
  return run_spec(std::move(*older->spec), options.spec, env, client);
}

dispatch::Result run(const opts::job::JobGet& options, dispatch::Env&, const Client& client) {
  auto job = api::job_get(client, options.id);
  if (!job) return failed(job);
  return printed(Printer::print_object(*job, object_output(options.output)));
}

dispatch::Result run(const opts::job::JobPushData& options, dispatch::Env&, const Client& client) {
  return data_sync(options, v1::data_sync_direction::DataSyncDirection::push, client);
}

dispatch::Result run(const opts::job::JobPullData& options, dispatch::Env&, const Client& client) {
  return data_sync(options, v1::data_sync_direction::DataSyncDirection::pull, client);
}

dispatch::Result run(const opts::job::JobStop& options, dispatch::Env&, const Client& client) {
  if (auto done = api::job_kill(client, options.id); !done) return failed(done);
  return {};
}

dispatch::Result run(const opts::job::JobSpecPatch& options, dispatch::Env&, const Client& client) {
  // Sent even when it changes nothing: the platform is the judge of an empty update.
  v1::JobSpecUpdate update{.timeout = std::nullopt, .timeout_auto_restart = options.restart_on_timeout};
  if (options.timeout) {
    auto seconds = SpecProvider::timeout_seconds(*options.timeout);
    if (!seconds) return std::unexpected(std::move(seconds.error()));
    update.timeout = *seconds;
  }
  if (auto done = api::job_spec_patch(client, options.id, update); !done) return failed(done);
  return {};
}

dispatch::Result run(const opts::job::JobSetLabel& options, dispatch::Env&, const Client& client) {
  return set_label(client, options.id, {.name = options.name, .value = options.value});
}

dispatch::Result run(const opts::job::JobRemoveLabel& options, dispatch::Env&, const Client& client) {
  // No value: the platform removes the label.
  return set_label(client, options.id, {.name = options.name, .value = std::nullopt});
}

}  // namespace zembu::command::job
