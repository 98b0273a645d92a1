// The `zembu notebook` command line as the program parses it: each subcommand's words into its whole
// record or the parser's exact refusal, `notebook backup` included, and the help texts that bind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu/opts/opts.hpp>
#include <zembu_common/model/notebook.hpp>

#include "command_cases.hpp"

namespace zembu::opts::notebook {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using utils::NameValue;
using utils::OutputList;
using utils::OutputObject;

using Case = testing::CommandCase<NotebookShim>;

void expect_parsed(const std::vector<Case>& cases) {
  testing::expect_commands("notebook", cases);
}

NotebookShim shim(auto record) {
  return NotebookShim{.command = std::move(record)};
}

NotebookShim backup_shim(auto record) {
  return NotebookShim{.command = backup::BackupShim{.command = std::move(record)}};
}

volume::Volume vol(std::string_view text) {
  return volume::Volume::from_str(text).value();
}

NotebookRun run_of(std::string framework = "fw", std::string editor = "ed") {
  return NotebookRun{.framework_id = std::move(framework), .editor_id = std::move(editor)};
}

TEST(NotebookOptions, Run) {
  NotebookRun everything = run_of();
  // Field by field: GCC 12 sees an uninitialised optional in the designated form.
  everything.container.unsecure_http = true;
  everything.container.flavor.gpu = 1;
  everything.container.flavor.flavor = "ai1-1-gpu";
  everything.container.flavor.cpu = 2;
  everything.container.flavor.flavor_count = 3;
  everything.container.volumes = {vol("bkt@store:/data")};
  everything.container.name = "nb";
  everything.container.labels = {{"team", "ml"}};
  everything.container.output = OutputObject::Yaml;
  everything.ssh = {.ssh_public_keys = {"ssh-ed25519 AAAA"}};
  everything.framework_version = "2.1";
  everything.envvar = {{"A", "1"}, {"B", "b=c"}};
  everything.restart_on_timeout = false;
  everything.qpu_flavor = "qpu-1";
  NotebookRun restart = run_of();
  restart.restart_on_timeout = true;
  NotebookRun empty_qpu = run_of();
  empty_qpu.qpu_flavor = "";

  expect_parsed({
      {{"run", "fw", "ed"}, shim(run_of())},
      {{"run",
        "fw",
        "ed",
        "--unsecure-http",
        "-g",
        "1",
        "-f",
        "ai1-1-gpu",
        "-c",
        "2",
        "--flavor-count",
        "3",
        "-v",
        "bkt@store:/data",
        "-n",
        "nb",
        "-l",
        "team=ml",
        "-o",
        "yaml",
        "-s",
        "ssh-ed25519 AAAA",
        "--framework-version",
        "2.1",
        "-e",
        "A=1",
        "--envvar",
        "B=b=c",
        "--restart-on-timeout",
        "false",
        "-q",
        "qpu-1"},
       shim(everything)},
      {{"run", "fw"}, "EDITOR_ID is required"},
      // Only JSON and YAML: a new notebook is not described.
      {{"run", "fw", "ed", "-o", "description"},
       "--output: 'description' isn't a valid value, possible values: {json,yaml}"},
      // --restart-on-timeout takes the next word unless it is an option; alone it means true.
      {{"run", "fw", "ed", "--restart-on-timeout"}, shim(restart)},
      {{"run", "fw", "ed", "--restart-on-timeout=false", "-g", "0"},
       [] {
         NotebookRun r = run_of();
         r.container.flavor.gpu = 0;
         r.restart_on_timeout = false;
         return shim(r);
       }()},
      {{"run", "fw", "ed", "--restart-on-timeout", "ed"},
       "--restart-on-timeout: 'ed' isn't a valid value, possible values: {true,false}"},
      // The parser never takes for a value the word a required positional still needs.
      {{"run", "fw", "--restart-on-timeout", "ed"}, shim(restart)},
      // One value per -e: a second word is a positional of its own.
      {{"run", "fw", "ed", "-e", "A=1", "B=2"}, "The following argument was not expected: B=2"},
      {{"run", "fw", "ed", "-e", "A"}, "--envvar: Invalid format, must be formatted like name=value"},
      {{"run", "fw", "ed", "--env", "A=1"}, "The following arguments were not expected: --env ******"},
      {{"run", "fw", "ed", "-v", "nope"},
       "--volume: Invalid volume, must be formatted like "
       "container@alias(/prefix):mount_path(:permission)(:cache) "
       "or url:mount_path(:permission)(:cache) or [name@]standalone:mount_path(:permission)"},
      {{"run", "fw", "ed", "-q", ""}, shim(empty_qpu)},
      {{"run", "fw", "ed", "-q", "a", "-q", "b"}, "--qpu-flavor: At Most 1 required but received 2"},
  });
}

/// The refusal of a --fields key: every column key of a notebook table is offered.
std::string fields_refused(std::string_view key) {
  std::string keys;
  for (std::string_view name : zembu_common::model::notebook::NOTEBOOK_HEADERS())
    keys += (keys.empty() ? "" : ",") + std::string(name);
  return "--fields: '" + std::string(key) + "' isn't a valid value, possible values: {" + keys + "}";
}

TEST(NotebookOptions, ListGetSyncAndLabels) {
  const NotebookList filtered{.states = std::vector<std::string>{"RUNNING", "STOPPED"},
                              .output = {.output = OutputList::Table, .fields = {"id", "created_at"}},
                              .sort = {.order = "desc"},
                              .page = {.page_size = 10, .page_index = 2},
                              .label_selector = NameValue{"team", "ml"},
                              .with_spark = true};
  NotebookPushData push;
  push.id = "nb";
  NotebookPullData pull;
  pull.id = "nb";
  pull.volume = "vol";
  pull.output = OutputObject::Yaml;
  NotebookStop stop;
  stop.id = "nb";
  NotebookRestart restart;
  restart.id = "nb";

  expect_parsed({
      // No --states: no filter at all, unlike any list given.
      {{"list"}, shim(NotebookList{})},
      {{"ls", "--states", "RUNNING,STOPPED", "-o", "table", "-f", "id,created_at", "--order", "desc",
        "--page-size", "10", "--page-index", "2", "-l", "team=ml", "--with-spark"},
       shim(filtered)},
      {{"list",    "-s",          "RUNNING",    "-s",           "STOPPED", "--fields",
        "id",      "-f",          "created_at", "-o",           "table",   "--order",
        "desc",    "--page-size", "10",         "--page-index", "2",       "--label-selector",
        "team=ml", "--with-spark"},
       shim(filtered)},
      {{"list", "--states", "running"},
       "--states: 'running' isn't a valid value, possible values: "
       "{STARTING,RUNNING,STOPPING,STOPPED,FAILED,SYNC_FAILED}"},
      {{"list", "-f", "id,nope"}, fields_refused("nope")},
      {{"list", "-f", "ID"}, fields_refused("ID")},
      {{"list", "-f", "status.last_job_status.node_gpu_ids,age"},
       shim(NotebookList{.output = {.fields = {"status.last_job_status.node_gpu_ids", "age"}}})},
      {{"list", "-o", "JSON"}, "--output: 'JSON' isn't a valid value, possible values: {json,yaml,table}"},
      {{"list", "-l", "team"}, "--label-selector: Invalid format, must be formatted like name=value"},
      {{"list", "--with-spark", "--with-spark"}, "--with-spark: At Most 1 required but received 2"},
      {{"get", "nb"}, shim(NotebookGet{.id = "nb"})},
      {{"get", "nb", "-o", "description"},
       shim(NotebookGet{.id = "nb", .output = OutputObject::Description})},
      {{"get"}, "ID is required"},
      {{"push-data", "nb"}, shim(push)},
      {{"pull-data", "nb", "vol", "-o", "yaml"}, shim(pull)},
      {{"stop", "nb"}, shim(stop)},
      {{"restart", "nb"}, shim(restart)},
      {{"start", "nb", "other"}, "The following argument was not expected: other"},
      {{"set-label", "nb", "tier", ""}, shim(NotebookSetLabel{.id = "nb", .name = "tier", .value = ""})},
      {{"set-label", "nb", "tier"}, "VALUE is required"},
      {{"remove-label", "nb", "tier"}, shim(NotebookRemoveLabel{.id = "nb", .name = "tier"})},
  });
}

TEST(NotebookOptions, Patch) {
  NotebookPatch everything{.id = "nb",
                           .name = "renamed",
                           .unsecure_http = false,
                           .flavor = "ai1-1-gpu",
                           .gpu = 4294967295u,
                           .cpu = 0,
                           .flavor_count = 2,
                           .volumes = {vol("bkt@store:/data"), vol("bkt@store:/out:rw")},
                           .labels = {{"t", "1"}, {"t", "2"}},
                           .remove_all_labels = true,
                           .ssh = {.ssh_public_keys = {"k1", "k2"}},
                           .remove_all_public_ssh_keys = true,
                           .restart_on_timeout = true,
                           .qpu_flavor = "",
                           .framework_version = "1.0"};
  expect_parsed({
      {{"patch", "nb"}, shim(NotebookPatch{.id = "nb"})},
      {{"patch",
        "nb",
        "-n",
        "renamed",
        "--unsecure-http",
        "false",
        "-g",
        "4294967295",
        "-f",
        "ai1-1-gpu",
        "-c",
        "0",
        "-v",
        "bkt@store:/data",
        "--volume",
        "bkt@store:/out:rw",
        "-l",
        "t=1",
        "-l",
        "t=2",
        "--remove-all-labels",
        "-s",
        "k1",
        "-s",
        "k2",
        "--remove-all-public-ssh-keys",
        "-q",
        "",
        "--framework_version",
        "1.0",
        "--flavor-count",
        "2",
        "--restart-on-timeout"},
       shim(everything)},
      {{"patch"}, "ID is required"},
      // Here --unsecure-http takes true or false, and nothing else.
      {{"patch", "nb", "--unsecure-http"}, "--unsecure-http: 1 required UNSECURE_HTTP:{true,false} missing"},
      {{"patch", "nb", "--unsecure-http", "yes"},
       "--unsecure-http: 'yes' isn't a valid value, possible values: {true,false}"},
      {{"patch", "nb", "--restart-on-timeout", "false"},
       shim(NotebookPatch{.id = "nb", .restart_on_timeout = false})},
      {{"patch", "nb", "--framework-version", "1.0"},
       "The following arguments were not expected: --framework-version ******"},
      {{"patch", "nb", "-g", "4294967296"}, "--gpu: number too large to fit in target type"},
      {{"patch", "nb", "--cpu", "-1"}, "--cpu: invalid digit found in string"},
      {{"patch", "nb", "--flavor-count", "x"}, "--flavor-count: invalid digit found in string"},
      // Resources go with a compute option only: a count alone would be dropped.
      {{"patch", "nb", "--flavor-count", "2"}, "--flavor-count requires one of --flavor, --gpu or --cpu"},
      {{"patch", "nb", "--flavor-count", "2", "-c", "4"},
       shim(NotebookPatch{.id = "nb", .cpu = 4, .flavor_count = 2})},
      {{"patch", "nb", "-l", "tier"}, "--label: Invalid format, must be formatted like name=value"},
      {{"patch", "nb", "-l", "tier="}, shim(NotebookPatch{.id = "nb", .labels = {{"tier", ""}}})},
      {{"patch", "nb", "-n", "a", "-n", "b"}, "--name: At Most 1 required but received 2"},
      {{"patch", "nb", "--remove-all-labels", "--remove-all-labels"},
       "--remove-all-labels: At Most 1 required but received 2"},
      {{"patch", "nb", "-v", "bkt@store:/data", "bkt@store:/out"},
       "The following argument was not expected: bkt@store:/out"},
  });
}

TEST(NotebookOptions, Delete) {
  expect_parsed({
      {{"delete"}, shim(NotebookDelete{})},
      {{"delete", "a", "b", "-f"}, shim(NotebookDelete{.id = {"a", "b"}, .force = true})},
      // Ids and a selector together are the handler's to settle.
      {{"delete", "a", "--label-selector", "team=ml"},
       shim(NotebookDelete{.id = {"a"}, .label_selector = NameValue{"team", "ml"}})},
      {{"delete", "-f", "--force", "a"}, "--force: At Most 1 required but received 2"},
  });
}

TEST(NotebookOptions, Backup) {
  using namespace backup;
  expect_parsed({
      {{"backup", "list", "nb"}, backup_shim(BackupList{.notebook = "nb"})},
      {{"backup", "ls", "nb", "-o", "json", "--order", "asc", "--page-size", "10"},
       backup_shim(BackupList{.notebook = "nb",
                              .output = {OutputList::Json},
                              .sort = {.order = "asc"},
                              .page = {.page_size = 10}})},
      {{"backup", "list"}, "NOTEBOOK is required"},
      {{"backup", "list", "nb", "-f", "id"}, "The following arguments were not expected: -f ******"},
      {{"backup", "get", "nb", "bk", "-o", "yaml"},
       backup_shim(BackupGet{.notebook = "nb", .backup = "bk", .output = OutputObject::Yaml})},
      {{"backup", "get", "nb"}, "BACKUP is required"},
      {{"backup", "fork", "nb", "bk"}, backup_shim(BackupFork{.notebook = "nb", .backup = "bk"})},
      {{"backup", "fork", "nb", "bk", "-n", "copy"},
       backup_shim(BackupFork{.notebook = "nb", .backup = "bk", .name = "copy"})},
      {{"backup", "get-workspace-backup-retention-policy"}, backup_shim(GetWorkspaceBackupRetentionPolicy{})},
      {{"backup", "get-workspace-backup-retention-policy", "nb", "-o", "json"},
       backup_shim(GetWorkspaceBackupRetentionPolicy{.notebook = "nb", .output = OutputObject::Json})},
      {{"backup", "update-workspace-backup-retention-policy", "--retained-number", "0"},
       backup_shim(UpdateWorkspaceBackupRetentionPolicy{.retained_number = 0})},
      {{"backup", "update-workspace-backup-retention-policy", "nb", "--lifetime-eviction-threshold", "2",
        "--lifetime-in-days", "4294967295"},
       backup_shim(UpdateWorkspaceBackupRetentionPolicy{
           .notebook = "nb", .lifetime_eviction_threshold = 2, .lifetime_in_days = 4294967295u})},
      {{"backup", "update-workspace-backup-retention-policy", "--retained-number", "-1"},
       "--retained-number: invalid digit found in string"},
      {{"backup", "update-workspace-backup-retention-policy", "--lifetime-in-days", "abc"},
       "--lifetime-in-days: invalid digit found in string"},
      {{"backup", "get", "nb", "bk", "-o", "table"},
       "--output: 'table' isn't a valid value, possible values: {json,yaml,description}"},
  });
}

std::string printed(std::vector<std::string> args) {
  return testing::printed_by_parse(std::move(args));
}

TEST(NotebookOptions, HelpListsTheSubcommandsAndTheTextsThatBind) {
  const std::string family = printed({"notebook", "--help"});
  for (const char* line : {
           "\n  run                         Run a new notebook\n",
           "\n  list, ls                    Get existing notebooks\n",
           "\n  push-data                   Push data from the notebook to the Object Storage while the "
           "notebook "
           "is RUNNING or SYNC_FAILED\n",
           "\n  delete                      Delete an existing notebook. Prompt for user confirmation if "
           "still "
           "RUNNING\n",
           "\n  backup                      Manage backups\n",
       })
    EXPECT_THAT(family, HasSubstr(line));

  const std::string run = printed({"notebook", "run", "--help"});
  EXPECT_THAT(run, HasSubstr("-q,--qpu-flavor QPU FLAVOR ID"));
  EXPECT_THAT(run, HasSubstr("--restart-on-timeout [RESTART_ON_TIMEOUT]"));
  EXPECT_THAT(run, HasSubstr("-e,--envvar name=value"));
  const std::string patch = printed({"notebook", "patch", "--help"});
  EXPECT_THAT(patch, HasSubstr("--framework_version FRAMEWORK VERSION"));
  EXPECT_THAT(patch, HasSubstr("-v,--volume container@alias/prefix:mount_path:permission:cache"));
  EXPECT_THAT(patch, HasSubstr("can only be set when permission is explicit"));
  EXPECT_THAT(patch, HasSubstr("Unset by passing an empty string value"));

  // A command with subcommands given alone shows its help, as a refusal.
  const std::string backup = printed({"notebook", "backup"});
  EXPECT_EQ(backup, printed({"notebook", "backup", "--help"}));
  EXPECT_THAT(backup, HasSubstr("\n  list, ls"));
  EXPECT_THAT(backup, HasSubstr("\n  update-workspace-backup-retention-policy"));
  EXPECT_THAT(printed({"notebook"}), StartsWith(printed({"notebook", "--help"})));
}

}  // namespace
}  // namespace zembu::opts::notebook
