#include <CLI/App.hpp>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/help.hpp>
#include <zembu/opts/job.hpp>
#include <zembu/opts/secret.hpp>
#include <zembu/opts/subcommand.hpp>
#include <zembu_common/model/job.hpp>
#include <zembu_grpc/display.hpp>

namespace zembu::opts::job {
namespace {

using utils::add_arg;

constexpr std::string_view kJobIdHelp = "Job id";
constexpr std::string_view kOutputHelp = "Command output format";
constexpr std::string_view kCommandHelp =
    "List of command arguments to pass to job. If some job arguments start with '-' or '--' don't "
    "forget to add '--' as first argument to avoid interpreting following ones as zembu parameter. "
    "Example: `zembu job run ubuntu -- bash -c 'echo $(date)'`";
constexpr std::string_view kTimeoutHelp = "Maximum time to spend before killing the job (30s, 1h, ...)";

constexpr std::string_view kVolumeHelp = "Volumes mounted on the image (multiple)";
constexpr std::string_view kVolumeLongHelp =
    "Volumes mounted on the image (multiple).\n"
    "\n"
    "container@alias[/prefix]:mount_path[:permission][:cache] or [name@]standalone[:permission][:cache] "
    "(mounts a standalone volume) or url:mount_path[:permission][:cache]\n"
    "\n"
    "`alias` is the data store alias of your data. You can get a list of all available data stores for "
    "the object storage by typing `zembu data store list`. `/prefix` is optional [default: \"\"]. "
    "`:permission` is optional [default: ro] [possible values: ro, rw, rwd]. `:cache` is optional "
    "[default: \"no-cache\"] [possible values: cache, no-cache]. `name@` is optional [a default/unnamed "
    "standalone volume is mounted if omitted].\n"
    "\n"
    "A URL can be given instead of container@alias/prefix for containers that are publicly available.";

using utils::kAnyValue;
using utils::kBoolean;
using utils::kBooleans;
using utils::kJsonOrYaml;
using utils::kText;

/// A duration text whose whole seconds a job specification can hold (a signed 64-bit count).
constexpr auto kTimeout =
    [](std::string_view text) -> std::expected<duration::Duration, duration::DurationError> {
  auto timeout = duration::parse_duration(text);
  if (timeout && timeout->seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::unexpected(duration::DurationError{.kind = duration::DurationError::Kind::NumberOverflow});
  return timeout;
};

CLI::Option* add_id(CLI::App& app, std::string& id) {
  return add_arg(app, "ID", id, "ID", std::string(kJobIdHelp), kAnyValue, kText)->required();
}

CLI::Option* add_timeout(CLI::App& app, std::optional<duration::Duration>& timeout) {
  return add_arg(app, "-t,--timeout", timeout, "TIMEOUT", std::string(kTimeoutHelp), kAnyValue, kTimeout);
}

/// The run arguments after the positionals that come before them (none for run, the id for rerun).
void add_run_args(CLI::App& app, JobRunSpec& spec) {
  add_arg(app, "IMAGE", spec.image, "IMAGE", "Docker image", kAnyValue, kText);
  add_arg(app, "COMMAND", spec.command, "COMMAND", std::string(kCommandHelp), kAnyValue, kText);
  add_arg(app, "-e,--env", spec.env, "name=value", "Environment variable to be set inside job");
  add_arg(app, "-p,--default-http-port", spec.default_http_port, "DEFAULT_HTTP_PORT",
          "Port use as the default one to access HTTP service inside job");
  add_timeout(app, spec.timeout);
  add_container_opts(app, spec.container);
  add_ssh_opts(app, spec.ssh);
  add_restart_on_timeout(app, spec.restart_on_timeout);
  add_arg(app, "--grpc-port", spec.grpc_port, "GRPC_PORT",
          "Port that we want to expose in case workload HTTP & gRPC servers cannot be multiplexed to listen "
          "on the same port");
}

void add_list_args(CLI::App& app, JobList& list) {
  app.add_flag("-a,--all", list.all, "List all jobs, even those which are terminated");
  add_arg(app, "-s,--states", list.states, "STATES", "Filter jobs by states",
          zembu_common::model::job::JOB_STATES, kText)
      ->delimiter(',');
  utils::add_list_output(app, list.output, {.possible_values = zembu_common::model::job::JOB_HEADERS()});
  utils::add_sort_params(app, list.sort);
  utils::add_page_params(app, list.page);
  add_arg(app, "-l,--label-selector", list.label_selector, "name=value", "Filter jobs by label");
}

void add_data_sync_args(CLI::App& app, JobDataSync& sync) {
  add_id(app, sync.id);
  add_arg(app, "VOLUME", sync.volume, "VOLUME", "Only synchronise this volume if specified", kAnyValue,
          kText);
  add_arg(app, "-o,--output", sync.output, "OUTPUT", std::string(kOutputHelp), kJsonOrYaml);
}

void add_logs_args(CLI::App& app, JobLogs& logs) {
  add_id(app, logs.id);
  app.add_flag("-f,--follow", logs.follow, "Specify if the logs should be streamed");
  add_arg(app, "--from", logs.from, "FROM", "Specify the source of the log to get", kAnyValue, kText);
  add_tail(app, logs.tail);
  app.add_flag("--no-timestamp", logs.no_timestamp, "Choose to display the timestamp or not");
  add_arg(app, "--since", logs.since, "SINCE", "Show only logs greater than equal given timestamp", kAnyValue,
          kText);
}

}  // namespace

CLI::Option* add_restart_on_timeout(CLI::App& app, std::optional<bool>& restart) {
  return add_arg(app, "--restart-on-timeout", restart, "RESTART_ON_TIMEOUT",
                 "Automatically restart on timeout", kBooleans, kBoolean)
      ->expected(0)  // given alone, a flag: true
      ->expected(0, 1)
      ->type_name("[RESTART_ON_TIMEOUT]");
}

CLI::Option* add_tail(CLI::App& app, std::optional<std::uint32_t>& tail) {
  // A flag whose value, if any, is attached with "=": `--tail 5` leaves 5 a word of its own.
  return app.add_flag("--tail{10}")
      ->description("Show only a given amount of most recent logs (default 10)")
      ->option_text("[=TAIL]")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
      ->check(utils::detail::reader_check<std::uint32_t>("TAIL", utils::DefaultReader<std::uint32_t>{}))
      ->each([&tail](const std::string& text) { tail = *utils::read_arg<std::uint32_t>(text); });
}

void add_flavor_opts(CLI::App& app, FlavorOpts& flavor) {
  add_arg(app, "-g,--gpu", flavor.gpu, "GPU", std::string(kGpuHelp));
  add_arg(app, "-f,--flavor", flavor.flavor, "flavor", std::string(kFlavorHelp), kAnyValue, kText);
  add_arg(app, "-c,--cpu", flavor.cpu, "CPU", std::string(kCpuHelp));
  add_arg(app, "--flavor-count", flavor.flavor_count, "FLAVOR_COUNT", std::string(kFlavorCountHelp));
}

void add_container_opts(CLI::App& app, ContainerOpts& container) {
  app.add_flag("--unsecure-http", container.unsecure_http,
               "HTTP services inside job will not require authentication to be accessed from the outside");
  add_flavor_opts(app, container.flavor);
  const CLI::Option* volume =
      add_arg(app, "-v,--volume", container.volumes, "VOLUME_DEFINITION", std::string(kVolumeHelp));
  set_long_help(app, *volume, std::string(kVolumeLongHelp));
  add_arg(app, "-n,--name", container.name, "NAME", "Optional name, only informative", kAnyValue, kText);
  add_arg(app, "-l,--label", container.labels, "name=value", "Optional labels, only informative");
  add_arg(app, "-o,--output", container.output, "OUTPUT", std::string(kOutputHelp), kJsonOrYaml);
}

void add_ssh_opts(CLI::App& app, SSHOpts& ssh) {
  add_arg(app, "-s,--ssh-public-keys", ssh.ssh_public_keys, "ssh-public-key-file",
          "Enable the job ssh feature, specify each ssh public key files or give the public key directly",
          kAnyValue, kText);
}

void add_job_commands(CLI::App& family, JobShim& shim) {
  add_variant_command<JobRunSpec>(family, "run", "Run a new job", shim, add_run_args);
  add_variant_command<JobRerun>(family, "rerun", "Run a new job based on an older job spec", shim,
                                [](CLI::App& app, JobRerun& rerun) {
                                  add_id(app, rerun.id);
                                  add_run_args(app, rerun.spec);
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
        add_arg(app, "ID", del.id, "ID", "List of job id(s)", kAnyValue, kText);
        app.add_flag("-f,--force", del.force, "Whether or not to force deletion without confirmation prompt");
        add_arg(app, "-l,--label-selector", del.label_selector, "name=value",
                "Use label selector instead of ID to select job to delete");
      });
  add_variant_command<JobSpecPatch>(family, "patch", "Patch an existing job spec", shim,
                                    [](CLI::App& app, JobSpecPatch& patch) {
                                      add_id(app, patch.id);
                                      add_timeout(app, patch.timeout);
                                      add_restart_on_timeout(app, patch.restart_on_timeout);
                                    });
  add_variant_command<JobSetLabel>(
      family, "set-label", "Create or update a label", shim, [](CLI::App& app, JobSetLabel& label) {
        add_id(app, label.id);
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
        app.add_flag("-i,--interactive", exec.interactive, "Keep STDIN open even if not attached");
        app.add_flag("-t,--tty", exec.tty, "Allocate a pseudo-TTY");
        add_arg(app, "COMMAND", exec.command, "COMMAND", std::string(kCommandHelp), kAnyValue, kText);
      });
  add_variant_command<JobLogs>(family, "logs", "Print job logs", shim, add_logs_args);
  // The older name still works and is shown nowhere.
  add_variant_command<JobLogs>(family, "log", "Print job logs", shim, add_logs_args)->group("");
}

std::expected<std::vector<std::string>, zembu::utils::error::Error> ssh_public_keys_content(
    const SSHOpts& ssh) {
  std::vector<std::string> keys;
  keys.reserve(ssh.ssh_public_keys.size());
  for (const std::string& value : ssh.ssh_public_keys) {
    const std::string text = zembu_grpc::display::file_content_or_string(value);
    std::string key(secret::trim_unicode_space(text));
    // Whatever is given here is sent to the platform and written into the workload: never a
    // private key, and its text is not repeated in the message.
    if (key.find("PRIVATE KEY") != std::string::npos)
      return std::unexpected(zembu::utils::error::Error::custom(
          "--ssh-public-keys: a private key was given; give the public key instead (the .pub file)"));
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace zembu::opts::job
