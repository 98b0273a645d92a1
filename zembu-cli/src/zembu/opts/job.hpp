// The options of `zembu job`, and the option groups every workload run shares: where and how the
// container runs (ContainerOpts, with its compute in FlavorOpts) and which SSH keys may log into it
// (SSHOpts). Notebook and app runs reuse the groups.
//
// Every option is empty when absent: nothing is defaulted here, so that a rerun can tell an option
// not given from any value and keep the old job's.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <zembu/opts/duration.hpp>
#include <zembu/opts/utils.hpp>
#include <zembu/opts/volume.hpp>
#include <zembu/utils/error.hpp>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zembu::opts::job {

/// How much compute a run gets. The platform settles the precedence (flavor count over GPUs over
/// CPUs); every value given is sent.
struct FlavorOpts {
  std::optional<std::uint32_t> gpu;
  std::optional<std::string> flavor;
  std::optional<std::uint32_t> cpu;
  std::optional<std::uint32_t> flavor_count;
  bool operator==(const FlavorOpts&) const = default;
};

/// Where and how a workload runs.
struct ContainerOpts {
  bool unsecure_http = false;
  FlavorOpts flavor;
  std::vector<volume::Volume> volumes;  // in command-line order
  std::optional<std::string> name;
  std::vector<utils::NameValue> labels;       // in command-line order
  std::optional<utils::OutputObject> output;  // JSON or YAML only
  bool operator==(const ContainerOpts&) const = default;
};

/// The SSH public keys allowed into a workload: each a key file or the key text itself.
struct SSHOpts {
  std::vector<std::string> ssh_public_keys;  // in command-line order
  bool operator==(const SSHOpts&) const = default;
};

/// The arguments of `zembu job run`, and of `zembu job rerun` after the job id.
struct JobRunSpec {
  std::optional<std::string> image;
  std::vector<std::string> command;
  std::vector<utils::NameValue> env;
  std::optional<std::uint16_t> default_http_port;
  std::optional<duration::Duration> timeout;
  ContainerOpts container;
  SSHOpts ssh;
  std::optional<bool> restart_on_timeout;
  std::optional<std::uint16_t> grpc_port;
  bool operator==(const JobRunSpec&) const = default;
};

/// `zembu job rerun ID [run arguments]`.
struct JobRerun {
  std::string id;
  JobRunSpec spec;
  bool operator==(const JobRerun&) const = default;
};

/// `zembu job get ID [-o json|yaml|description]`.
struct JobGet {
  std::string id;
  std::optional<utils::OutputObject> output;
  bool operator==(const JobGet&) const = default;
};

/// `zembu job list` (also `ls`). Not the platform's message of the same name.
struct JobList {
  bool all = false;
  std::optional<std::vector<std::string>> states;  // none: no filter
  utils::ListOutput output;
  utils::SortParams sort;
  utils::PageParams page;
  std::optional<utils::NameValue> label_selector;
  bool operator==(const JobList&) const = default;
};

/// `zembu job push-data|pull-data ID [VOLUME] [-o json|yaml]`.
struct JobDataSync {
  std::string id;
  std::optional<std::string> volume;
  std::optional<utils::OutputObject> output;
  bool operator==(const JobDataSync&) const = default;
};
/// The two directions share one record; distinct types keep them apart in the command variant.
struct JobPushData : JobDataSync {
  bool operator==(const JobPushData&) const = default;
};
struct JobPullData : JobDataSync {
  bool operator==(const JobPullData&) const = default;
};

/// `zembu job stop ID`.
struct JobStop {
  std::string id;
  bool operator==(const JobStop&) const = default;
};

/// `zembu job delete [ID...] [-f] [-l name=value]`.
struct JobDelete {
  std::vector<std::string> id;
  bool force = false;
  std::optional<utils::NameValue> label_selector;
  bool operator==(const JobDelete&) const = default;
};

/// `zembu job patch ID [-t TIMEOUT] [--restart-on-timeout [BOOL]]`.
struct JobSpecPatch {
  std::string id;
  std::optional<duration::Duration> timeout;
  std::optional<bool> restart_on_timeout;
  bool operator==(const JobSpecPatch&) const = default;
};

/// `zembu job set-label ID NAME VALUE`.
struct JobSetLabel {
  std::string id;
  std::string name;
  std::string value;
  bool operator==(const JobSetLabel&) const = default;
};

/// `zembu job remove-label ID NAME`.
struct JobRemoveLabel {
  std::string id;
  std::string name;
  bool operator==(const JobRemoveLabel&) const = default;
};

/// `zembu job exec ID [-i] [-t] [-- COMMAND...]`.
struct JobExec {
  std::string id;
  bool interactive = false;
  bool tty = false;
  std::vector<std::string> command;
  bool operator==(const JobExec&) const = default;
};

/// `zembu job logs ID [-f] [--from FROM] [--tail[=N]] [--no-timestamp] [--since SINCE]` (also `log`).
struct JobLogs {
  std::string id;
  bool follow = false;
  std::optional<std::string> from;
  std::optional<std::uint32_t> tail;  // 10 when --tail is given without a value
  bool no_timestamp = false;
  std::optional<std::string> since;
  bool operator==(const JobLogs&) const = default;
};

/// The chosen `zembu job` subcommand, in the order of the help listing.
struct JobShim {
  std::variant<std::monostate, JobRunSpec, JobRerun, JobGet, JobList, JobPushData, JobPullData, JobStop,
               JobDelete, JobSpecPatch, JobSetLabel, JobRemoveLabel, JobExec, JobLogs>
      command;
  bool operator==(const JobShim&) const = default;
};

/// The help texts of the flavor options, which `notebook patch` declares in an order of its own.
inline constexpr std::string_view kGpuHelp = "Number of GPUs (ignored if flavor count is specified)";
inline constexpr std::string_view kFlavorHelp =
    "the flavor to use, `zembu capabilities flavor list` to get the whole list";
inline constexpr std::string_view kCpuHelp = "Number of CPUs (ignored if GPUs or flavor count is specified)";
inline constexpr std::string_view kFlavorCountHelp =
    "Number of desired units of the chosen flavor. Takes precedence over gpu and cpu";

/// Declares the thirteen subcommands under the `job` command.
void add_job_commands(CLI::App& family, JobShim& shim);

/// Declares the groups' options on a run command, in help order, into `record`.
void add_container_opts(CLI::App& app, ContainerOpts& record);
void add_flavor_opts(CLI::App& app, FlavorOpts& record);
void add_ssh_opts(CLI::App& app, SSHOpts& record);
/// `--restart-on-timeout [true|false]` into `restart`: the next word is its value unless that word is
/// an option, and given alone it means true. Notebook runs and patches take it too.
CLI::Option* add_restart_on_timeout(CLI::App& app, std::optional<bool>& restart);
/// `--tail[=N]` into `tail`: 10 when given alone; a value only attached with "=", so that in
/// `--tail 5` the 5 is a word of its own. Every logs command takes it.
CLI::Option* add_tail(CLI::App& app, std::optional<std::uint32_t>& tail);

/// The key texts of `ssh.ssh_public_keys`, one per value in order: the content of the file a value
/// names ("~/" expanded), else the value itself, trimmed. A text holding a private key is refused.
std::expected<std::vector<std::string>, zembu::utils::error::Error> ssh_public_keys_content(
    const SSHOpts& ssh);

}  // namespace zembu::opts::job
