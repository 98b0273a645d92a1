// The options of `zembu notebook run` and `zembu notebook patch`, as plain records that the
// notebook specification and patch builders read (command/job/spec_provider.hpp).
//
// As with the job records, nothing is defaulted here: an absent option leaves its field empty, so
// that a patch can tell "leave as it is" from any value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <zembu/opts/job.hpp>
#include <zembu/opts/utils.hpp>
#include <zembu/opts/volume.hpp>

namespace zembu::opts::notebook {

/// `zembu notebook run FRAMEWORK_ID EDITOR_ID [container and SSH options] ...`.
struct NotebookRun {
  std::string framework_id;
  std::string editor_id;
  job::ContainerOpts container;
  job::SSHOpts ssh;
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
  job::SSHOpts ssh;
  bool remove_all_public_ssh_keys = false;
  std::optional<bool> restart_on_timeout;
  /// An empty text asks for the notebook's QPU flavor to be unset.
  std::optional<std::string> qpu_flavor;
  std::optional<std::string> framework_version;
  bool operator==(const NotebookPatch&) const = default;
};

}  // namespace zembu::opts::notebook
