/*
 * Declares the command line of `zembu notebook backup`, turning each subcommand's words into its
 * own typed record. The subcommands go through add_variant_command, which takes the shared shim
 * and a function declaring that record's arguments. Values are stored later, while the parser
 * runs: add_arg keeps a reference to the field it fills, so a record must stay in place until
 * parsing ends.
 */
#include <CLI/App.hpp>
#include <string>
#include <string_view>
#include <zembu/opts/backup.hpp>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts::backup {
namespace {

using utils::add_arg;
using utils::kAnyValue;
using utils::kText;

// A std::string has no default reader, so text arguments must name kText; kAnyValue is passed only
// because it comes before the reader in add_arg's parameters.
CLI::Option* add_notebook(CLI::App& app, std::string& notebook) {
  return add_arg(app, "NOTEBOOK", notebook, "NOTEBOOK", "Notebook ID", kAnyValue, kText)->required();
}

/// The notebook and the backup of `get` and `fork`.
void add_backup_ids(CLI::App& app, std::string& notebook, std::string& backup) {
  add_notebook(app, notebook);
  // The parser fills positionals in the order of their declaration: `get nb1 b7` reads nb1 as the
  // notebook only because NOTEBOOK is declared first.
  add_arg(app, "BACKUP", backup, "BACKUP", "Backup ID", kAnyValue, kText)->required();
}

void add_update_args(CLI::App& app, UpdateWorkspaceBackupRetentionPolicy& update) {
  // add_notebook doesn't fit here, as it makes the argument required. Left out, the field stays
  // empty, which means the project-wide policy.
  add_arg(app, "NOTEBOOK", update.notebook, "NOTEBOOK",
          "Notebook ID if we wish to override notebook-specific workspace backup retention policy", kAnyValue,
          kText);
  // The three numbers name no reader, so the default one reads decimal digits into the 32-bit
  // field, and a text it refuses ends the parse with an error.
  add_arg(app, "--retained-number", update.retained_number, "RETAINED_NUMBER",
          "The number of retained workspace backups for a given notebook");
  add_arg(app, "--lifetime-eviction-threshold", update.lifetime_eviction_threshold,
          "LIFETIME_EVICTION_THRESHOLD",
          "Position in the workspace backup history from which the lifetime-based eviction can be applied "
          "to a backup");
  // Works together with the threshold above: with a threshold of 5 and a lifetime of 30, the
  // 30-day limit covers the backups at index 5 and later, not the earlier ones. The parser accepts
  // either option without the other.
  add_arg(app, "--lifetime-in-days", update.lifetime_in_days, "LIFETIME_IN_DAYS",
          "Maximum number of retention days for a given notebook's workspace backups which is at or after "
          "lifetime_eviction_threshold index in history");
  utils::add_output(app, update.output);
}

}  // namespace

void add_backup_commands(CLI::App& family, BackupShim& shim) {
  add_variant_command<BackupList>(family, "list", "List backups for a notebook", shim,
                                  [](CLI::App& app, BackupList& list) {
                                    add_notebook(app, list.notebook);
                                    utils::add_list_output(app, list.output, utils::kNoFields);
                                    utils::add_sort_params(app, list.sort);
                                    utils::add_page_params(app, list.page);
                                  })
      ->alias("ls");
  add_variant_command<BackupGet>(family, "get", "Get a notebook backup", shim,
                                 [](CLI::App& app, BackupGet& get) {
                                   add_backup_ids(app, get.notebook, get.backup);
                                   utils::add_output(app, get.output);
                                 });
  add_variant_command<BackupFork>(family, "fork", "Create a new notebook from one of its backup", shim,
                                  [](CLI::App& app, BackupFork& fork) {
                                    add_backup_ids(app, fork.notebook, fork.backup);
                                    add_arg(app, "-n,--name", fork.name, "NAME", "Name of the new notebook",
                                            kAnyValue, kText);
                                    utils::add_output(app, fork.output);
                                  });
  add_variant_command<GetWorkspaceBackupRetentionPolicy>(
      family, "get-workspace-backup-retention-policy",
      "Get project-wide or notebook-specific workspace retention policy", shim,
      [](CLI::App& app, GetWorkspaceBackupRetentionPolicy& get) {
        // Not required, so that a missing NOTEBOOK can ask for the project's policy.
        add_arg(app, "NOTEBOOK", get.notebook, "NOTEBOOK",
                "Notebook ID if we wish to get notebook-specific workspace backup retention policy",
                kAnyValue, kText);
        utils::add_output(app, get.output);
      });
  add_variant_command<UpdateWorkspaceBackupRetentionPolicy>(
      family, "update-workspace-backup-retention-policy",
      "Update project-wide or notebook-specific workspace retention policy", shim, add_update_args);
}

}  // namespace zembu::opts::backup
