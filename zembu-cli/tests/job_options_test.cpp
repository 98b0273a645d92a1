// The `zembu job` command line as the program parses it: each subcommand's words into its whole
// record or the parser's exact refusal, the long and short help of --volume, and the SSH key texts a
// run sends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>
#include <zembu/opts/opts.hpp>

#include "command_cases.hpp"
#include "home.hpp"

namespace zembu::opts::job {
namespace {

using duration::Duration;
using ::testing::HasSubstr;
using ::testing::Not;
using utils::NameValue;
using utils::OutputList;
using utils::OutputObject;

using Case = testing::CommandCase<JobShim>;

void expect_parsed(const std::vector<Case>& cases) {
  testing::expect_commands("job", cases);
}

JobShim shim(auto record) {
  return JobShim{.command = std::move(record)};
}

volume::Volume vol(std::string_view text) {
  return *volume::Volume::from_str(text);
}

TEST(JobOptions, RunAndRerunArguments) {
  const std::string kTooLarge = "--gpu: number too large to fit in target type";
  expect_parsed({
      {{"run"}, shim(JobRunSpec{})},
      // After "--" every word is a command word, whatever it looks like.
      {{"run", "ubuntu", "--", "bash", "-c", "echo $(date)"},
       shim(JobRunSpec{.image = "ubuntu", .command = {"bash", "-c", "echo $(date)"}})},
      {{"run", "--", "ubuntu", "-n", "x"}, shim(JobRunSpec{.image = "ubuntu", .command = {"-n", "x"}})},
      // Before it, "-c" is --cpu.
      {{"run", "ubuntu", "bash", "-c", "echo"}, "--cpu: invalid digit found in string"},
      {{"run", "ubuntu", "sleep", "10", "-c", "2", "-e", "A=1", "-e", "B=x=y", "-p", "65535", "--grpc-port",
        "0"},
       shim(JobRunSpec{.image = "ubuntu",
                       .command = {"sleep", "10"},
                       .env = {{"A", "1"}, {"B", "x=y"}},
                       .default_http_port = 65535,
                       .container = {.flavor = {.cpu = 2}},
                       .grpc_port = 0})},
      {{"run", "-p", "65536"}, "--default-http-port: number too large to fit in target type"},
      {{"run", "--grpc-port", "x"}, "--grpc-port: invalid digit found in string"},
      {{"run", "-e", "A"}, "--env: Invalid format, must be formatted like name=value"},
      // Timeouts keep the exact duration; whole seconds must fit a signed 64-bit count.
      {{"run", "-t", "1h30m"}, shim(JobRunSpec{.timeout = Duration{5400, 0}})},
      {{"run", "--timeout", "90min"}, shim(JobRunSpec{.timeout = Duration{5400, 0}})},
      {{"run", "-t", "2 days"}, shim(JobRunSpec{.timeout = Duration{172800, 0}})},
      {{"run", "-t", "1500ms"}, shim(JobRunSpec{.timeout = Duration{1, 500'000'000}})},
      {{"run", "-t", "9223372036854775807s"}, shim(JobRunSpec{.timeout = Duration{9223372036854775807u, 0}})},
      {{"run", "-t", "9223372036854775808s"}, "--timeout: number is too large"},
      {{"run", "-t", "10"}, "--timeout: time unit needed, for example 10sec or 10ms"},
      {{"run", "-t", "1.5h"}, "--timeout: invalid character at 1"},
      {{"run", "-t", "1h", "-t", "2h"}, "--timeout: At Most 1 required but received 2"},
      // --restart-on-timeout takes the next word unless it is an option; alone it means true.
      {{"run", "ubuntu", "--restart-on-timeout"},
       shim(JobRunSpec{.image = "ubuntu", .restart_on_timeout = true})},
      {{"run", "--restart-on-timeout", "false", "ubuntu"},
       shim(JobRunSpec{.image = "ubuntu", .restart_on_timeout = false})},
      {{"run", "ubuntu", "--restart-on-timeout=false"},
       shim(JobRunSpec{.image = "ubuntu", .restart_on_timeout = false})},
      {{"run", "--restart-on-timeout", "ubuntu"},
       "--restart-on-timeout: 'ubuntu' isn't a valid value, possible values: {true,false}"},
      // Alone before "--", it leaves the "--" to end the options.
      {{"run", "ubuntu", "--restart-on-timeout", "--", "ls", "-n", "x"},
       shim(JobRunSpec{.image = "ubuntu", .command = {"ls", "-n", "x"}, .restart_on_timeout = true})},
      // The container and SSH options.
      {{"run", "-g", "1", "-c", "4294967295", "--flavor-count", "3", "-f", "ai1-1-gpu", "--unsecure-http"},
       shim(JobRunSpec{
           .container =
               {.unsecure_http = true,
                .flavor = {.gpu = 1, .flavor = "ai1-1-gpu", .cpu = 4294967295u, .flavor_count = 3}}})},
      {{"run", "-g", "4294967296"}, kTooLarge},
      {{"run", "-g", "-1"}, "--gpu: invalid digit found in string"},
      {{"run", "-v", "bkt@store:/data", "--volume", "scratch@standalone:/scratch:rw", "-l", "a=1", "-l",
        "b=c=d"},
       shim(JobRunSpec{
           .container = {.volumes = {vol("bkt@store:/data"), vol("scratch@standalone:/scratch:rw")},
                         .labels = {{"a", "1"}, {"b", "c=d"}}}})},
      {{"run", "-v", "nope"},
       "--volume: Invalid volume, must be formatted like "
       "container@alias(/prefix):mount_path(:permission)(:cache) "
       "or url:mount_path(:permission)(:cache) or [name@]standalone:mount_path(:permission)"},
      {{"run", "--label", "tier"}, "--label: Invalid format, must be formatted like name=value"},
      {{"run", "-n", "a", "-n", "b"}, "--name: At Most 1 required but received 2"},
      {{"run", "-o", "json"}, shim(JobRunSpec{.container = {.output = OutputObject::Json}})},
      {{"run", "-o", "description"},
       "--output: 'description' isn't a valid value, possible values: {json,yaml}"},
      {{"run", "-o", "JSON"}, "--output: 'JSON' isn't a valid value, possible values: {json,yaml}"},
      {{"run", "-s", "~/.ssh/id.pub", "--ssh-public-keys", "ssh-ed25519 AAAA"},
       shim(JobRunSpec{.ssh = {.ssh_public_keys = {"~/.ssh/id.pub", "ssh-ed25519 AAAA"}}})},
      // In a rerun the image and the command come after the job id.
      {{"rerun", "j1", "img", "cmd", "--gpu", "2"},
       shim(JobRerun{.id = "j1",
                     .spec = {.image = "img", .command = {"cmd"}, .container = {.flavor = {.gpu = 2}}}})},
      {{"rerun", "j1", "--restart-on-timeout", "img"},
       "--restart-on-timeout: 'img' isn't a valid value, possible values: {true,false}"},
      {{"rerun"}, "ID is required"},
      // The older job's resources change only with a compute option: a count alone would be dropped.
      {{"rerun", "j1", "--flavor-count", "2"}, "--flavor-count requires one of --flavor, --gpu or --cpu"},
      {{"rerun", "j1", "--flavor-count", "2", "-f", "ai1-1-gpu"},
       shim(JobRerun{.id = "j1",
                     .spec = {.container = {.flavor = {.flavor = "ai1-1-gpu", .flavor_count = 2}}}})},
      {{"run", "--flavor-count", "2"}, shim(JobRunSpec{.container = {.flavor = {.flavor_count = 2}}})},
  });
}

TEST(JobOptions, OtherSubcommands) {
  const JobList all_states{.all = true,
                           .states = std::vector<std::string>{"RUNNING", "QUEUED"},
                           .output = {.output = OutputList::Table, .fields = {"id", "spec.name"}}};
  expect_parsed({
      {{"get", "j1"}, shim(JobGet{.id = "j1"})},
      {{"get", "j1", "-o", "description"}, shim(JobGet{.id = "j1", .output = OutputObject::Description})},
      {{"get", "j1", "-o", "table"},
       "--output: 'table' isn't a valid value, possible values: {json,yaml,description}"},
      // No --states: no filter at all, unlike an empty one.
      {{"list"}, shim(JobList{})},
      {{"ls", "-a", "--states", "RUNNING,QUEUED", "-o", "table", "-f", "id,spec.name"}, shim(all_states)},
      {{"list", "-a", "-s", "RUNNING", "-s", "QUEUED", "-o", "table", "-f", "id", "--fields", "spec.name"},
       shim(all_states)},
      {{"list", "--order", "desc", "--page-size", "5", "-l", "team=a"},
       shim(JobList{
           .sort = {.order = "desc"}, .page = {.page_size = 5}, .label_selector = NameValue{"team", "a"}})},
      {{"list", "--states", "running"},
       "--states: 'running' isn't a valid value, possible values: "
       "{QUEUED,PENDING,INITIALIZING,FINALIZING,RUNNING,"
       "TIMEOUT,FAILED,ERROR,DONE,INTERRUPTED,INTERRUPTING,SYNC_FAILED}"},
      {{"list", "-o", "description"},
       "--output: 'description' isn't a valid value, possible values: {json,yaml,table}"},
      {{"list", "-l", "team"}, "--label-selector: Invalid format, must be formatted like name=value"},
      // Only --states and --fields split at ",".
      {{"delete", "-l", "a=b,c"}, shim(JobDelete{.label_selector = NameValue{"a", "b,c"}})},
      {{"push-data", "j1", "data1", "-o", "json"},
       shim(JobPushData{{.id = "j1", .volume = "data1", .output = OutputObject::Json}})},
      {{"pull-data", "j1"}, shim(JobPullData{{.id = "j1"}})},
      {{"push-data", "j1", "-o", "description"},
       "--output: 'description' isn't a valid value, possible values: {json,yaml}"},
      {{"stop", "j1"}, shim(JobStop{.id = "j1"})},
      {{"stop", "j1", "j2"}, "The following argument was not expected: j2"},
      {{"delete"}, shim(JobDelete{})},
      {{"delete", "a", "b", "c", "-f"}, shim(JobDelete{.id = {"a", "b", "c"}, .force = true})},
      {{"patch", "j1"}, shim(JobSpecPatch{.id = "j1"})},
      {{"patch", "j1", "--timeout", "1h30m", "--restart-on-timeout"},
       shim(JobSpecPatch{.id = "j1", .timeout = Duration{5400, 0}, .restart_on_timeout = true})},
      {{"patch", "j1", "--restart-on-timeout", "false"},
       shim(JobSpecPatch{.id = "j1", .restart_on_timeout = false})},
      // The parser never takes for a value the word a required positional still needs.
      {{"patch", "--restart-on-timeout", "j1"}, shim(JobSpecPatch{.id = "j1", .restart_on_timeout = true})},
      {{"patch", "j1", "-t", "30"}, "--timeout: time unit needed, for example 30sec or 30ms"},
      {{"set-label", "j1", "tier", "gold"}, shim(JobSetLabel{.id = "j1", .name = "tier", .value = "gold"})},
      {{"set-label", "j1", "tier"}, "VALUE is required"},
      {{"remove-label", "j1", "tier"}, shim(JobRemoveLabel{.id = "j1", .name = "tier"})},
      {{"exec", "-it", "j1", "--", "ls", "-la"},
       shim(JobExec{.id = "j1", .interactive = true, .tty = true, .command = {"ls", "-la"}})},
      {{"exec", "j1", "ls", "-la"}, "The following argument was not expected: -la"},
      // --tail takes a value only after "=".
      {{"logs", "j1"}, shim(JobLogs{.id = "j1"})},
      {{"logs", "j1", "--tail"}, shim(JobLogs{.id = "j1", .tail = 10})},
      {{"log", "j1", "--tail=5", "-f", "--no-timestamp", "--from", "x", "--since", "2024"},
       shim(JobLogs{
           .id = "j1", .follow = true, .from = "x", .tail = 5, .no_timestamp = true, .since = "2024"})},
      {{"logs", "j1", "--tail", "5"}, "The following argument was not expected: 5"},
      {{"logs", "j1", "--tail=4294967296"}, "--tail: number too large to fit in target type"},
      {{"logs", "j1", "--tail", "--tail=5"}, "--tail: At Most 1 required but received 2"},
  });
}

std::string printed(std::vector<std::string> args) {
  return testing::printed_by_parse(std::move(args));
}

TEST(JobOptions, HelpShowsTheLongVolumeHelpOnlyForHelp) {
  const std::string long_help =
      "Volumes mounted on the image (multiple).\n\n"
      "                              container@alias[/prefix]:mount_path[:permission][:cache] or "
      "[name@]standalone[:permission][:cache] (mounts a standalone volume) or "
      "url:mount_path[:permission][:cache]\n\n"
      "                              `alias` is the data store alias of your data. You can get a list of all "
      "available data stores for the object storage by typing `zembu data store list`. `/prefix` is optional "
      "[default: \"\"]. `:permission` is optional [default: ro] [possible values: ro, rw, rwd]. `:cache` is "
      "optional "
      "[default: \"no-cache\"] [possible values: cache, no-cache]. `name@` is optional [a default/unnamed "
      "standalone "
      "volume is mounted if omitted].\n\n"
      "                              A URL can be given instead of container@alias/prefix for containers "
      "that are "
      "publicly available.\n";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"job", "run", "--help"}, {"job", "rerun", "j1", "--help"}, {"help", "job", "run"}})
    EXPECT_THAT(printed(args), HasSubstr(long_help)) << args[1];
  const std::string short_help = printed({"job", "run", "-h"});
  EXPECT_THAT(short_help, HasSubstr("Volumes mounted on the image (multiple)\n"));
  EXPECT_THAT(short_help, Not(HasSubstr("standalone")));

  // `ls` is listed with `list`; `log` still works but is shown nowhere.
  const std::string family = printed({"job", "--help"});
  EXPECT_THAT(family, HasSubstr("\n  list, ls                    List jobs status\n"));
  EXPECT_THAT(family, HasSubstr("\n  logs                        Print job logs\n"));
  EXPECT_THAT(family, Not(HasSubstr("log,")));
  EXPECT_THAT(family, Not(HasSubstr("  log ")));
}

TEST(SshPublicKeys, FilesOrTextsTrimmedAndNoPrivateKey) {
  const std::filesystem::path home = testing::test_home();
  const std::filesystem::path keys = home / "ssh-keys-test";
  std::filesystem::create_directories(keys / "folder");
  std::ofstream(keys / "id.pub") << "ssh-ed25519 AAAA me@host\n";
  std::ofstream(keys / "padded.pub") << "\n\n \tssh-rsa BBBB\r\n\n";
  std::ofstream(keys / "latin1.pub") << "ssh-rsa \xe9\n";
  std::ofstream(keys / "id")
      << "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n-----END OPENSSH PRIVATE KEY-----\n";
  const std::string fifo = (keys / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  const auto content =
      workload::ssh_public_keys_content({.ssh_public_keys = {
                                             "~/ssh-keys-test/id.pub",
                                             (keys / "padded.pub").string(),
                                             "  ssh-ed25519 CCCC inline\u3000\n",
                                             (keys / "folder").string(),
                                             fifo,  // not opened for reading: that would block
                                             (keys / "latin1.pub").string(),
                                             "~/ssh-keys-test/missing.pub",
                                         }});
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, (std::vector<std::string>{
                          "ssh-ed25519 AAAA me@host",
                          "ssh-rsa BBBB",
                          "ssh-ed25519 CCCC inline",
                          (keys / "folder").string(),
                          fifo,
                          (keys / "latin1.pub").string(),
                          (keys / "missing.pub").string(),
                      }));
  EXPECT_EQ(workload::ssh_public_keys_content({})->size(), 0u);

  // A private key, named or pasted, is refused before anything is sent, and not repeated.
  for (const std::string& key :
       {std::string("~/ssh-keys-test/id"), std::string("-----BEGIN RSA PRIVATE KEY----- x")}) {
    const auto refused = workload::ssh_public_keys_content({.ssh_public_keys = {"ssh-rsa BBBB", key}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "--ssh-public-keys: a private key was given; give the public key instead (the .pub file)");
  }
}

}  // namespace
}  // namespace zembu::opts::job
