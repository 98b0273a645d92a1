// The options of `zembu notebook`, one plain record per subcommand; `notebook backup` has its own
// (opts/backup.hpp). The run and patch records are what the notebook specification and patch
// builders read (command/workload/spec_provider.hpp).
//
// As with the job records, nothing is defaulted here: an absent option leaves its field empty, so
// that a patch can tell "leave as it is" from any value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <zembu/opts/backup.hpp>
#include <zembu/opts/utils.hpp>
#include <zembu/opts/volume.hpp>
#include <zembu/opts/workload.hpp>

namespace zembu::opts::notebook {

/// `zembu notebook run FRAMEWORK_ID EDITOR_ID [container and SSH options] ...`.
struct NotebookRun {
  std::string framework_id;
  std::string editor_id;
  workload::ContainerOpts container;
  workload::SSHOpts ssh;
  std::optional<std::string> framework_version;
  std::vector<utils::NameValue> envvar;  // in command-line order
  /// Absent, true when given without a value, or the given "true" or "false".
  std::optional<bool> restart_on_timeout;
  std::optional<std::string> qpu_flavor;
  bool operator==(const NotebookRun&) const = default;
};

/// `zembu notebook patch ID [...]`: every option given replaces that setting of the notebook.
struct NotebookPatch {
  std::string id;
  std::optional<std::string> name;
  std::optional<bool> unsecure_http;
  std::optional<std::string> flavor;
  std::optional<std::uint32_t> gpu;
  std::optional<std::uint32_t> cpu;
  std::optional<std::uint32_t> flavor_count;
  /// Empty when --volume is not given: a given option always brings at least one volume.
  std::vector<volume::Volume> volumes;
  /// Empty when --label is not given, as for the volumes.
  std::vector<utils::NameValue> labels;
  bool remove_all_labels = false;
  workload::SSHOpts ssh;
  bool remove_all_public_ssh_keys = false;
  std::optional<bool> restart_on_timeout;
  /// An empty text asks for the notebook's QPU flavor to be unset.
  std::optional<std::string> qpu_flavor;
  std::optional<std::string> framework_version;
  bool operator==(const NotebookPatch&) const = default;
};

/// `zembu notebook get ID [-o json|yaml|description]`.
struct NotebookGet {
  std::string id;
  std::optional<utils::OutputObject> output;
  bool operator==(const NotebookGet&) const = default;
};

/// `zembu notebook list` (also `ls`).
struct NotebookList {
  /// None when --states is not given: no filter, which differs from any list given.
  std::optional<std::vector<std::string>> states;
  utils::ListOutput output;
  utils::SortParams sort;
  utils::PageParams page;
  std::optional<utils::NameValue> label_selector;
  bool with_spark = false;
  bool operator==(const NotebookList&) const = default;
};

/// `zembu notebook push-data|pull-data ID [VOLUME] [-o json|yaml|description]`.
struct NotebookDataSync {
  std::string id;
  std::optional<std::string> volume;  // none: every volume
  std::optional<utils::OutputObject> output;
  bool operator==(const NotebookDataSync&) const = default;
};
/// The two directions share one record; distinct types keep them apart in the command variant.
struct NotebookPushData : NotebookDataSync {
  bool operator==(const NotebookPushData&) const = default;
};
struct NotebookPullData : NotebookDataSync {
  bool operator==(const NotebookPullData&) const = default;
};

/// `zembu notebook start|stop|restart ID`, one type per subcommand over the same record.
struct NotebookById {
  std::string id;
  bool operator==(const NotebookById&) const = default;
};
struct NotebookStart : NotebookById {
  bool operator==(const NotebookStart&) const = default;
};
struct NotebookStop : NotebookById {
  bool operator==(const NotebookStop&) const = default;
};
struct NotebookRestart : NotebookById {
  bool operator==(const NotebookRestart&) const = default;
};

/// `zembu notebook set-label ID NAME VALUE`.
struct NotebookSetLabel {
  std::string id;
  std::string name;
  std::string value;
  bool operator==(const NotebookSetLabel&) const = default;
};

/// `zembu notebook remove-label ID NAME`.
struct NotebookRemoveLabel {
  std::string id;
  std::string name;
  bool operator==(const NotebookRemoveLabel&) const = default;
};

/// `zembu notebook delete [ID...] [-f] [-l name=value]`.
struct NotebookDelete {
  std::vector<std::string> id;
  bool force = false;
  std::optional<utils::NameValue> label_selector;
  bool operator==(const NotebookDelete&) const = default;
};

/// The chosen `zembu notebook` subcommand, in the order of the help listing.
struct NotebookShim {
  std::variant<std::monostate, NotebookRun, NotebookGet, NotebookList, NotebookPushData, NotebookPullData,
               NotebookStart, NotebookStop, NotebookRestart, NotebookPatch, NotebookSetLabel,
               NotebookRemoveLabel, NotebookDelete, backup::BackupShim>
      command;
  bool operator==(const NotebookShim&) const = default;
};

/// Declares the thirteen subcommands under the `notebook` command.
void add_notebook_commands(CLI::App& family, NotebookShim& shim);

}  // namespace zembu::opts::notebook
