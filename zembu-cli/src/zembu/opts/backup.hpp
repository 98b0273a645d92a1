// The options of `zembu notebook backup`: a notebook's workspace backups, and how long the
// project's or one notebook's backups are kept. Plain records, one per subcommand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <zembu/opts/utils.hpp>

namespace CLI {
class App;
}

namespace zembu::opts::backup {

/// `zembu notebook backup list NOTEBOOK [-o json|yaml|table] [sort] [paging]` (also `ls`); the table
/// always has the default columns.
struct BackupList {
  std::string notebook;
  utils::ListOutput output;
  utils::SortParams sort;
  utils::PageParams page;
  bool operator==(const BackupList&) const = default;
};

/// `zembu notebook backup get NOTEBOOK BACKUP [-o json|yaml|description]`.
struct BackupGet {
  std::string notebook;
  std::string backup;
  std::optional<utils::OutputObject> output;
  bool operator==(const BackupGet&) const = default;
};

/// `zembu notebook backup fork NOTEBOOK BACKUP [-n NAME] [-o json|yaml|description]`.
struct BackupFork {
  std::string notebook;
  std::string backup;
  std::optional<std::string> name;  // none: the platform names the new notebook
  std::optional<utils::OutputObject> output;
  bool operator==(const BackupFork&) const = default;
};

/// `zembu notebook backup get-workspace-backup-retention-policy [NOTEBOOK] [-o ...]`: the
/// notebook's policy, or the project's without a notebook.
struct GetWorkspaceBackupRetentionPolicy {
  std::optional<std::string> notebook;
  std::optional<utils::OutputObject> output;
  bool operator==(const GetWorkspaceBackupRetentionPolicy&) const = default;
};

/// `zembu notebook backup update-workspace-backup-retention-policy [NOTEBOOK] [values] [-o ...]`:
/// each value given is set, 0 included; none given is an update without values.
struct UpdateWorkspaceBackupRetentionPolicy {
  std::optional<std::string> notebook;
  std::optional<std::uint32_t> retained_number;
  std::optional<std::uint32_t> lifetime_eviction_threshold;
  std::optional<std::uint32_t> lifetime_in_days;
  std::optional<utils::OutputObject> output;
  bool operator==(const UpdateWorkspaceBackupRetentionPolicy&) const = default;
};

/// The chosen `zembu notebook backup` subcommand, in the order of the help listing.
struct BackupShim {
  std::variant<std::monostate, BackupList, BackupGet, BackupFork, GetWorkspaceBackupRetentionPolicy,
               UpdateWorkspaceBackupRetentionPolicy>
      command;
  bool operator==(const BackupShim&) const = default;
};

/// Declares the five subcommands under the `notebook backup` command.
void add_backup_commands(CLI::App& family, BackupShim& shim);

}  // namespace zembu::opts::backup
