/*
 * Declares the notebook subcommands on CLI11 and ties each one to the record it fills.
 * add_notebook_commands is the entry point: it pairs every subcommand with a record type and a
 * function that binds options to the record's fields, and parsing later stores the chosen record
 * in the shim. Small helpers declare arguments that recur, such as the id, the label name and the
 * QPU flavor, so that they read alike wherever they appear. The backup group is nested the same
 * way, with a shim of its own as the record. Positionals are matched in declaration order, so
 * reordering those calls changes the syntax.
 */
#include <CLI/App.hpp>
#include <string>
#include <string_view>
#include <zembu/opts/backup.hpp>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/command_line.hpp>
#include <zembu/opts/notebook.hpp>
#include <zembu/opts/subcommand.hpp>
#include <zembu_common/model/notebook.hpp>

namespace zembu::opts::notebook {
namespace {

namespace model = zembu_common::model::notebook;
using utils::add_arg;
using utils::add_flag_once;
using utils::kAnyValue;
using utils::kBoolean;
using utils::kBooleans;
using utils::kText;

// Used as it stands by run; patch appends a sentence to it, which is why it ends without a full
// stop.
constexpr std::string_view kQpuFlavorHelp =
    "QPU Flavor to use the notebook with. Requires a framework of type `quantum-qpu`";
constexpr std::string_view kPatchVolumeHelp =
    "Volumes list to update. The original volume list will be overridden if this argument is specified. "
    "`alias` is the data store alias of your data. You can get a list of all available data stores for the "
    "object storage by typing `zembu data store list`. `/prefix` is optional [default: \"\"]. `:permission` "
    "is optional [default: ro] [possible values: ro, rw, rwd]. `:cache` is optional [default: \"no-cache\"] "
    "[possible values: cache, no-cache] and can only be set when permission is explicit";

// Has to be called before a subcommand's other positionals, since the first free word goes to the
// first one declared. It is required, so a missing id is refused by the parser.
CLI::Option* add_id(CLI::App& app, std::string& id) {
  return add_arg(app, "ID", id, "ID", "Notebook id", kAnyValue, kText)->required();
}

// The help text is a parameter because run and patch describe the option differently: only patch
// can unset a flavor. It is taken by value and moved on, so callers can pass a freshly built
// string.
CLI::Option* add_qpu_flavor(CLI::App& app, std::optional<std::string>& qpu_flavor, std::string help) {
  return add_arg(app, "-q,--qpu-flavor", qpu_flavor, "QPU FLAVOR ID", std::move(help), kAnyValue, kText);
}

void add_run_args(CLI::App& app, NotebookRun& run) {
  workload::add_container_opts(app, run.container);
  workload::add_ssh_opts(app, run.ssh);
  // FRAMEWORK_ID is declared before EDITOR_ID, so `run A B` takes A as the framework and B as the
  // editor. Both are plain text here and either order would parse, so swapping the two calls would
  // silently exchange the values.
  add_arg(app, "FRAMEWORK_ID", run.framework_id, "FRAMEWORK_ID",
          "Framework ID to use in the notebook The list of available frameworks is available under "
          "capabilities `zembu capabilities framework`",
          kAnyValue, kText)
      ->required();
  add_arg(app, "EDITOR_ID", run.editor_id, "EDITOR_ID",
          "Editor ID to use in the notebook The list of available editors is available under capabilities "
          "`zembu capabilities editor`",
          kAnyValue, kText)
      ->required();
  // Optional, unlike the two ids; when it is left out, the field is not touched by parsing.
  add_arg(app, "--framework-version", run.framework_version, "FRAMEWORK_VERSION",
          "Version of the selected framework", kAnyValue, kText);
  // add_arg returns a pointer and the marking function takes the option itself, hence the
  // dereference. The label options, also name=value, are not marked.
  mark_secret_assignment(*add_arg(app, "-e,--envvar", run.envvar, "name=value",
                                  "Environment variable to be set inside the notebook"));
  workload::add_restart_on_timeout(app, run.restart_on_timeout);
  add_qpu_flavor(app, run.qpu_flavor, std::string(kQpuFlavorHelp));
}

void add_list_args(CLI::App& app, NotebookList& list) {
  // The comma delimiter turns `-s A,B` into two states, each to be matched against
  // NOTEBOOK_STATES; without it the whole text "A,B" would be taken as one name.
  add_arg(app, "-s,--states", list.states, "STATES", "Filter notebooks by states", model::NOTEBOOK_STATES,
          kText)
      ->delimiter(',');
  // The allowed column names come from the model, so a column added there is accepted here without
  // a change to this function.
  utils::add_list_output(app, list.output, {.possible_values = model::NOTEBOOK_HEADERS()});
  utils::add_sort_params(app, list.sort);
  utils::add_page_params(app, list.page);
  add_arg(app, "-l,--label-selector", list.label_selector, "name=value", "Filter notebooks by label");
  add_flag_once(app, "--with-spark", list.with_spark, "Include spark notebooks in the search results");
}

// Serves both push-data and pull-data. Unlike the id, VOLUME is optional, so `push-data 42` names
// no volume and `push-data 42 data` limits the work to "data".
void add_data_sync_args(CLI::App& app, NotebookDataSync& sync) {
  add_id(app, sync.id);
  add_arg(app, "VOLUME", sync.volume, "VOLUME", "Only synchronise this volume if specified", kAnyValue,
          kText);
  utils::add_output(app, sync.output);
}

// Start, stop and restart need nothing beyond an id and share this function; an option added here
// would appear on all three.
void add_by_id_args(CLI::App& app, NotebookById& notebook) {
  add_id(app, notebook.id);
}

/// The options of `patch`: each one given replaces that setting; --unsecure-http takes a value here.
void add_patch_args(CLI::App& app, NotebookPatch& patch) {
  add_id(app, patch.id);
  add_arg(app, "-n,--name", patch.name, "NAME", "Notebook name", kAnyValue, kText);
  // Given as a value and not as a bare flag, so that a patch can tell three cases apart: switch it
  // on, switch it off, or leave it as it is.
  add_arg(app, "--unsecure-http", patch.unsecure_http, "UNSECURE_HTTP",
          "HTTP services inside job will not require authentication to be accessed from the outside",
          kBooleans, kBoolean);
  // The compute options are declared one by one here, not through workload::add_container_opts as
  // in run, so an option added to that group does not reach patch by itself. The help texts still
  // come from workload.
  add_arg(app, "-g,--gpu", patch.gpu, "GPU", std::string(workload::kGpuHelp));
  add_arg(app, "-f,--flavor", patch.flavor, "FLAVOR", std::string(workload::kFlavorHelp), kAnyValue, kText);
  add_arg(app, "-c,--cpu", patch.cpu, "CPU", std::string(workload::kCpuHelp));
  add_arg(app, "-v,--volume", patch.volumes, "container@alias/prefix:mount_path:permission:cache",
          std::string(kPatchVolumeHelp));
  // Here -l sets labels, while in list and delete the same letter selects notebooks by label.
  add_arg(app, "-l,--label", patch.labels, "name=value",
          "Labels list to update. The original labels will be overridden if this argument is specified");
  // Replacing the labels with -l needs at least one pair to type, so leaving none has a flag of
  // its own.
  add_flag_once(app, "--remove-all-labels", patch.remove_all_labels, "Remove all labels");
  workload::add_ssh_opts(app, patch.ssh);
  add_flag_once(
      app, "--remove-all-public-ssh-keys", patch.remove_all_public_ssh_keys,
      "Remove all SSH keys that have been registered for this notebook (and hence disable SSH access in "
      "it)");
  workload::add_restart_on_timeout(app, patch.restart_on_timeout);
  // An empty text is a value in its own right: `-q ""` asks for the flavor to be removed, while
  // leaving -q out keeps the current one. Code that reads the field has to test whether it is set,
  // not whether it is empty.
  add_qpu_flavor(app, patch.qpu_flavor,
                 std::string(kQpuFlavorHelp) + ". Unset by passing an empty string value");
  // Spelt with an underscore, unlike --framework-version of run; the two spellings are not
  // interchangeable, and scripts depend on the exact one.
  add_arg(app, "--framework_version", patch.framework_version, "FRAMEWORK VERSION",
          "Designed first to unlock notebooks using capabilities that reached their End of Life, USE AT YOUR "
          "OWN RISK",
          kAnyValue, kText);
  // Declared apart from the other compute options but bound by the check below: `--flavor-count 2`
  // alone is refused, while `-f X --flavor-count 2` is accepted.
  add_arg(app, "--flavor-count", patch.flavor_count, "FLAVOR_COUNT", std::string(workload::kFlavorCountHelp));
  // Resources are sent whole, and only with a compute option.
  workload::refuse_flavor_count_alone(app, patch.flavor_count, patch.flavor, patch.gpu, patch.cpu);
}

// Takes the two strings instead of a record, so that set-label and remove-label can share it
// although they fill different types.
void add_label_args(CLI::App& app, std::string& id, std::string& name) {
  add_id(app, id);
  add_arg(app, "NAME", name, "NAME", "Label name", kAnyValue, kText)->required();
}

void add_delete_args(CLI::App& app, NotebookDelete& del) {
  // Not required, because -l can choose the notebooks instead; the list may therefore be empty
  // after parsing.
  add_arg(app, "ID", del.id, "ID", "List of notebook id(s)", kAnyValue, kText);
  // In this subcommand -f means --force, whereas in patch it means --flavor.
  add_flag_once(app, "-f,--force", del.force, "Whether or not to force deletion without confirmation prompt");
  add_arg(app, "-l,--label-selector", del.label_selector, "name=value",
          "Use label selector instead of ID to select notebook to delete");
}

}  // namespace

void add_notebook_commands(CLI::App& family, NotebookShim& shim) {
  add_variant_command<NotebookRun>(family, "run", "Run a new notebook", shim, add_run_args);
  add_variant_command<NotebookGet>(family, "get", "Get an existing notebook", shim,
                                   [](CLI::App& app, NotebookGet& get) {
                                     add_id(app, get.id);
                                     utils::add_output(app, get.output);
                                   });
  add_variant_command<NotebookList>(family, "list", "Get existing notebooks", shim, add_list_args)
      ->alias("ls");
  add_variant_command<NotebookPushData>(
      family, "push-data",
      "Push data from the notebook to the Object Storage while the notebook is RUNNING or SYNC_FAILED", shim,
      add_data_sync_args);
  add_variant_command<NotebookPullData>(
      family, "pull-data", "Pull data from the Object Storage to the notebook while the notebook is RUNNING",
      shim, add_data_sync_args);
  add_variant_command<NotebookStart>(family, "start", "Start an existing notebook", shim, add_by_id_args);
  add_variant_command<NotebookStop>(family, "stop", "Stop an existing notebook", shim, add_by_id_args);
  add_variant_command<NotebookRestart>(family, "restart", "Restart an existing notebook", shim,
                                       add_by_id_args);
  add_variant_command<NotebookPatch>(family, "patch", "Patch an existing notebook", shim, add_patch_args);
  add_variant_command<NotebookSetLabel>(
      family, "set-label", "Create or update a label", shim, [](CLI::App& app, NotebookSetLabel& label) {
        // Runs before VALUE is declared, so the words fill ID, NAME, VALUE: `set-label 42 team
        // red` gives the label "team" the value "red".
        add_label_args(app, label.id, label.name);
        add_arg(app, "VALUE", label.value, "VALUE", "Label value", kAnyValue, kText)->required();
      });
  add_variant_command<NotebookRemoveLabel>(
      family, "remove-label", "Remove a label", shim,
      [](CLI::App& app, NotebookRemoveLabel& label) { add_label_args(app, label.id, label.name); });
  add_variant_command<NotebookDelete>(
      family, "delete", "Delete an existing notebook. Prompt for user confirmation if still RUNNING", shim,
      add_delete_args);
  // The record is itself a shim, and add_backup_commands declares a further level of subcommands
  // beneath `backup`, so the code that runs the command has to look inside it for the actual
  // choice.
  add_variant_command<backup::BackupShim>(family, "backup", "Manage backups", shim,
                                          backup::add_backup_commands);
}

}  // namespace zembu::opts::notebook
