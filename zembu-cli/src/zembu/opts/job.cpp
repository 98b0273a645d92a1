/*
 * Builds the command-line syntax of the job subcommands on CLI11. add_job_commands registers each
 * subcommand with the record type it fills, an alternative of JobShim's variant, and a callback
 * that declares options bound to that record's fields. The helpers hold argument sets that several
 * subcommands share, so a change in one reaches all its users. Nothing is sent or run here; values
 * arrive later, when the line is parsed. Positionals are filled in the order they are declared, so
 * the order of those calls is part of the syntax.
 */
#include <CLI/App.hpp>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/command_line.hpp>
#include <zembu/opts/help.hpp>
#include <zembu/opts/job.hpp>
#include <zembu/opts/subcommand.hpp>
#include <zembu_common/model/job.hpp>

namespace zembu::opts::job {
namespace {

using utils::add_arg;

constexpr std::string_view kJobIdHelp = "Job id";
constexpr std::string_view kOutputHelp = "Command output format";
// Shared by run, rerun and exec, so the wording has to suit all three.
constexpr std::string_view kCommandHelp =
    "List of command arguments to pass to job. If some job arguments start with '-' or '--' don't "
    "forget to add '--' as first argument to avoid interpreting following ones as zembu parameter. "
    "Example: `zembu job run ubuntu -- bash -c 'echo $(date)'`";
constexpr std::string_view kTimeoutHelp = "Maximum time to spend before killing the job (30s, 1h, ...)";

using utils::kAnyValue;
using utils::kJsonOrYaml;
using utils::kText;

/// A duration text whose whole seconds a job specification can hold (a signed 64-bit count).
constexpr auto kTimeout =
    [](std::string_view text) -> std::expected<duration::Duration, duration::DurationError> {
  auto timeout = duration::parse_duration(text);
  // Seconds can parse well and still exceed the signed limit: 9223372036854775807 passes, one more
  // becomes NumberOverflow. Without this check a later conversion to int64_t would turn the count
  // negative. A text that failed to parse skips the test and keeps its own error.
  if (timeout && timeout->seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::unexpected(duration::DurationError{.kind = duration::DurationError::Kind::NumberOverflow});
  return timeout;
};

// Required, so a line without an id fails in the parser. Callers declare it before their other
// positionals, because the first free word goes to the first positional declared.
CLI::Option* add_id(CLI::App& app, std::string& id) {
  return add_arg(app, "ID", id, "ID", std::string(kJobIdHelp), kAnyValue, kText)->required();
}

// Used by run, rerun and patch, so all three apply the range check of kTimeout.
CLI::Option* add_timeout(CLI::App& app, std::optional<duration::Duration>& timeout) {
  return add_arg(app, "-t,--timeout", timeout, "TIMEOUT", std::string(kTimeoutHelp), kAnyValue, kTimeout);
}

/// The run arguments after the positionals that come before them (none for run, the id for rerun).
void add_run_args(CLI::App& app, JobRunSpec& spec) {
  // IMAGE has to come before COMMAND, whose list takes the words left over: `run ubuntu -- bash -c
  // ls` gives the image "ubuntu" and the command "bash", "-c", "ls". Neither is required, which
  // lets rerun take an id alone.
  add_arg(app, "IMAGE", spec.image, "IMAGE", "Docker image", kAnyValue, kText);
  add_arg(app, "COMMAND", spec.command, "COMMAND", std::string(kCommandHelp), kAnyValue, kText);
  // Of the name=value options declared here only this one is marked; the label selectors are not.
  mark_secret_assignment(
      *add_arg(app, "-e,--env", spec.env, "name=value", "Environment variable to be set inside job"));
  // No parser is passed, so the conversion follows the field's type, a uint16_t, which ends at
  // 65535.
  add_arg(app, "-p,--default-http-port", spec.default_http_port, "DEFAULT_HTTP_PORT",
          "Port use as the default one to access HTTP service inside job");
  add_timeout(app, spec.timeout);
  workload::add_container_opts(app, spec.container);
  workload::add_ssh_opts(app, spec.ssh);
  workload::add_restart_on_timeout(app, spec.restart_on_timeout);
  add_arg(app, "--grpc-port", spec.grpc_port, "GRPC_PORT",
          "Port that we want to expose in case workload HTTP & gRPC servers cannot be multiplexed to listen "
          "on the same port");
}

void add_list_args(CLI::App& app, JobList& list) {
  app.add_flag("-a,--all", list.all, "List all jobs, even those which are terminated");
  // The delimiter splits a single word, so `-s A,B` yields two entries instead of the one text
  // "A,B". The accepted names come from the model's table, so a new state is added there.
  add_arg(app, "-s,--states", list.states, "STATES", "Filter jobs by states",
          zembu_common::model::job::JOB_STATES, kText)
      ->delimiter(',');
  utils::add_list_output(app, list.output, {.possible_values = zembu_common::model::job::JOB_HEADERS()});
  utils::add_sort_params(app, list.sort);
  utils::add_page_params(app, list.page);
  add_arg(app, "-l,--label-selector", list.label_selector, "name=value", "Filter jobs by label");
}

// Takes the base record, so that push-data and pull-data, whose types derive from it, can share
// this one function.
void add_data_sync_args(CLI::App& app, JobDataSync& sync) {
  add_id(app, sync.id);
  add_arg(app, "VOLUME", sync.volume, "VOLUME", "Only synchronise this volume if specified", kAnyValue,
          kText);
  // Declared directly instead of through utils::add_output, which get uses, because only JSON and
  // YAML are accepted here, not the description format.
  add_arg(app, "-o,--output", sync.output, "OUTPUT", std::string(kOutputHelp), kJsonOrYaml);
}

void add_logs_args(CLI::App& app, JobLogs& logs) {
  add_id(app, logs.id);
  app.add_flag("-f,--follow", logs.follow, "Specify if the logs should be streamed");
  add_arg(app, "--from", logs.from, "FROM", "Specify the source of the log to get", kAnyValue, kText);
  workload::add_tail(app, logs.tail);
  app.add_flag("--no-timestamp", logs.no_timestamp, "Choose to display the timestamp or not");
  // Stored as text; reading it as a time is left to the code that uses the record.
  add_arg(app, "--since", logs.since, "SINCE", "Show only logs greater than equal given timestamp", kAnyValue,
          kText);
}

}  // namespace

// Each record type named below has to be an alternative of JobShim's variant, so a new subcommand
// needs its type added there as well.
void add_job_commands(CLI::App& family, JobShim& shim) {
  add_variant_command<JobRunSpec>(family, "run", "Run a new job", shim, add_run_args);
  add_variant_command<JobRerun>(
      family, "rerun", "Run a new job based on an older job spec", shim, [](CLI::App& app, JobRerun& rerun) {
        // The id goes first: in `rerun 42 ubuntu` it takes "42" and IMAGE takes "ubuntu". Declared
        // the other way round, the id would land in IMAGE.
        add_id(app, rerun.id);
        add_run_args(app, rerun.spec);
        // The older job's resources change only with a compute option.
        const workload::FlavorOpts& f = rerun.spec.container.flavor;
        // The fields are still empty while options are being declared, so f has to refer to the
        // record itself; a copy would never see the parsed values.
        workload::refuse_flavor_count_alone(app, f.flavor_count, f.flavor, f.gpu, f.cpu);
      });
  add_variant_command<JobGet>(family, "get", "Get job status", shim, [](CLI::App& app, JobGet& get) {
    add_id(app, get.id);
    utils::add_output(app, get.output);
  });
  add_variant_command<JobList>(family, "list", "List jobs status", shim, add_list_args)->alias("ls");
  add_variant_command<JobPushData>(
      family, "push-data",
      "Push data from the job to the Object Storage while the job is RUNNING or SYNC_FAILED", shim,
      add_data_sync_args);
  add_variant_command<JobPullData>(family, "pull-data",
                                   "Pull data from the Object Storage to the job while the job is RUNNING",
                                   shim, add_data_sync_args);
  add_variant_command<JobStop>(family, "stop", "Stop a job", shim,
                               [](CLI::App& app, JobStop& stop) { add_id(app, stop.id); });
  add_variant_command<JobDelete>(
      family, "delete", "Permanently delete a job. Prompt for user confirmation if still RUNNING", shim,
      [](CLI::App& app, JobDelete& del) {
        // A list, and not required, since -l can select the jobs instead. An empty list is
        // therefore a valid result of parsing.
        add_arg(app, "ID", del.id, "ID", "List of job id(s)", kAnyValue, kText);
        app.add_flag("-f,--force", del.force, "Whether or not to force deletion without confirmation prompt");
        add_arg(app, "-l,--label-selector", del.label_selector, "name=value",
                "Use label selector instead of ID to select job to delete");
      });
  add_variant_command<JobSpecPatch>(family, "patch", "Patch an existing job spec", shim,
                                    [](CLI::App& app, JobSpecPatch& patch) {
                                      add_id(app, patch.id);
                                      add_timeout(app, patch.timeout);
                                      workload::add_restart_on_timeout(app, patch.restart_on_timeout);
                                    });
  add_variant_command<JobSetLabel>(
      family, "set-label", "Create or update a label", shim, [](CLI::App& app, JobSetLabel& label) {
        add_id(app, label.id);
        // Words fill ID, NAME and VALUE in that order: `set-label 42 team red` sets the label
        // "team" to "red" on job 42.
        add_arg(app, "NAME", label.name, "NAME", "Label name", kAnyValue, kText)->required();
        add_arg(app, "VALUE", label.value, "VALUE", "Label value", kAnyValue, kText)->required();
      });
  add_variant_command<JobRemoveLabel>(
      family, "remove-label", "Remove a label", shim, [](CLI::App& app, JobRemoveLabel& label) {
        add_id(app, label.id);
        add_arg(app, "NAME", label.name, "NAME", "Label name", kAnyValue, kText)->required();
      });
  add_variant_command<JobExec>(
      family, "exec", "Execute a command in a job's container", shim, [](CLI::App& app, JobExec& exec) {
        add_id(app, exec.id);
        // Short letters belong to one subcommand each: -t means --tty here but --timeout in run,
        // rerun and patch.
        app.add_flag("-i,--interactive", exec.interactive, "Keep STDIN open even if not attached");
        app.add_flag("-t,--tty", exec.tty, "Allocate a pseudo-TTY");
        add_arg(app, "COMMAND", exec.command, "COMMAND", std::string(kCommandHelp), kAnyValue, kText);
      });
  // Both names fill the same JobLogs alternative through the same function, so the code that runs
  // the command cannot tell which one was typed.
  add_variant_command<JobLogs>(family, "logs", "Print job logs", shim, add_logs_args);
  // The older name still works and is shown nowhere.
  add_variant_command<JobLogs>(family, "log", "Print job logs", shim, add_logs_args)->group("");
}

}  // namespace zembu::opts::job
