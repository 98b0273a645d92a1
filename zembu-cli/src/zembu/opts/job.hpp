// The options of `zembu job`; the option groups it shares with app and notebook runs are in
// workload.hpp.
//
// Every option is empty when absent: nothing is defaulted here, so that a rerun can tell an option
// not given from any value and keep the old job's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <zembu/opts/duration.hpp>
#include <zembu/opts/utils.hpp>
#include <zembu/opts/workload.hpp>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zembu::opts::job {

/// The arguments of `zembu job run`, and of `zembu job rerun` after the job id.
struct JobRunSpec {
  std::optional<std::string> image;
  std::vector<std::string> command;
  std::vector<utils::NameValue> env;
  std::optional<std::uint16_t> default_http_port;
  std::optional<duration::Duration> timeout;
  workload::ContainerOpts container;
  workload::SSHOpts ssh;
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

/// Declares the thirteen subcommands under the `job` command.
void add_job_commands(CLI::App& family, JobShim& shim);

}  // namespace zembu::opts::job
