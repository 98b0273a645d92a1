// The `zembu app` command line as the program parses it: each subcommand's words into its whole
// record or the parser's exact refusal, with the scaling options' accepted shapes, and the help
// texts users read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu/opts/opts.hpp>

#include "command_cases.hpp"

namespace zembu::opts::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using utils::NameValue;
using utils::OutputList;
using utils::OutputObject;

using Case = testing::CommandCase<AppShim>;

// Runs each case's words after "app". The second half of a case is either the whole record
// expected or the exact refusal. Because whole records are compared, an option that sets a field
// it should not touch fails the case as well.
void expect_parsed(const std::vector<Case>& cases) {
  testing::expect_commands("app", cases);
}

// Wraps the record of one subcommand the way the parser returns it. The `auto` parameter lets one
// helper serve all the subcommands.
AppShim shim(auto record) {
  return AppShim{.command = std::move(record)};
}

// The expected side of a `scale(...)` command line. Both helpers fix the id to "a1", so that id
// has to be changed in both or in neither.
AppShim scaled(AppRunScaleCommonOptions scale) {
  return shim(AppScale{.id = "a1", .scale = std::move(scale)});
}

/// `app scale a1` followed by `args`.
std::vector<std::string> scale(std::vector<std::string> args) {
  args.insert(args.begin(), {"scale", "a1"});
  return args;
}

// A complete resource shape: both limits, the type and the threshold. Minimum and maximum are both
// 2, which also shows that equal limits are accepted.
const std::vector<std::string> kResource = {"--auto-min-replicas",
                                            "2",
                                            "--auto-max-replicas",
                                            "2",
                                            "--auto-resource-type",
                                            "CPU",
                                            "--auto-resource-usage-threshold",
                                            "80"};
// The record that kResource parses into. The two are kept in step by hand, so a value changed in
// one has to be changed in the other.
const AppRunScaleCommonOptions kResourceScale{.automatic_scale_min_replicas = 2,
                                              .automatic_scale_max_replicas = 2,
                                              .automatic_scale_resource_type = "CPU",
                                              .automatic_scale_resource_usage_threshold = 80};

// A complete custom shape. The target value has to stay last, because `custom_with_target`
// replaces the final word whatever it is.
const std::vector<std::string> kCustom = {"--auto-min-replicas",          "0",
                                          "--auto-max-replicas",          "5",
                                          "--auto-custom-api-url",        "http://<SELF>:6000/metrics",
                                          "--auto-custom-value-location", "foo.bar",
                                          "--auto-custom-target-value",   "0.1"};
// The record for kCustom. The target is written as 0.1f because the parsed value is a float: the
// double 0.1 is a slightly different number and would not compare equal to it.
const AppRunScaleCommonOptions kCustomScale{
    .automatic_scale_min_replicas = 0,
    .automatic_scale_max_replicas = 5,
    .automatic_scale_custom_metrics_api_url = "http://<SELF>:6000/metrics",
    .automatic_scale_custom_metrics_value_location = "foo.bar",
    .automatic_scale_custom_metrics_target_value = 0.1f};

// Appends `more` to a copy of `args`, so the shared constants stay as they are. For example,
// `with(kResource, {"--replicas", "1"})` gives a full resource shape followed by a fixed count.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

/// kCustomScale with `target` as its target value.
AppShim custom_target(float target) {
  AppRunScaleCommonOptions options = kCustomScale;
  options.automatic_scale_custom_metrics_target_value = target;
  return scaled(options);
}

/// kCustom with `target` in place of 0.1.
std::vector<std::string> custom_with_target(std::string target) {
  std::vector<std::string> args = scale(kCustom);
  // Relies on kCustom ending in its target value: "nan" gives a line that ends in
  // `--auto-custom-target-value nan`. If another option were added at the end of kCustom, this
  // would overwrite that one instead.
  args.back() = std::move(target);
  return args;
}

// Scaling has three shapes: a fixed count, a resource threshold and a custom metric. A shape must
// be complete and must not be mixed with another. Refusals use the long `--auto-` name even when
// an alias was typed, so `--max-replicas` next to `--replicas` is reported as
// `--auto-max-replicas`.
TEST(AppOptions, ScalingShapes) {
  // Values at the ends of their ranges: 3600 is the longest stabilization window, 0 the shortest,
  // and 4294967295 the largest cooldown an unsigned 32-bit field holds. One second more, 3601, is
  // refused further down.
  AppRunScaleCommonOptions windows = kResourceScale;
  windows.automatic_scale_up_stabilization_window_seconds = 3600;
  windows.automatic_scale_down_stabilization_window_seconds = 0;
  windows.automatic_cooldown_period_seconds = 4294967295u;
  // The format and the aggregation type are optional additions to the custom shape; kCustom parses
  // without them.
  AppRunScaleCommonOptions formatted = kCustomScale;
  formatted.automatic_scale_custom_metrics_format = "PROMETHEUS";
  formatted.automatic_scale_custom_metrics_aggregation_type = "MAX";
  AppRunScaleCommonOptions ram = kResourceScale;
  ram.automatic_scale_min_replicas = 1;
  ram.automatic_scale_max_replicas = 3;
  ram.automatic_scale_resource_type = "RAM";
  // One refusal is given at a time. With both limits but neither type nor threshold, the message
  // names the type; once the type is there, it names the threshold. A bad value is reported ahead
  // of an incomplete shape: a lone threshold of 0 gets its range, not the options it lacks. For
  // the custom target, 3.4028235e38 is the largest float and passes, 1e39 overflows and counts as
  // not finite, and the hexadecimal 0x1p3 is refused as a literal.
  expect_parsed({
      // None: the parser lets it through; whether that is enough is the command's business.
      {{"run"}, shim(AppRun{})},
      {scale({}), scaled({})},
      {scale({"--replicas", "0"}), scaled({.fixed_scale_replicas = 0})},
      {scale(kResource), scaled(kResourceScale)},
      {scale(with(kResource, {"--auto-scale-up-stabilization-window-seconds", "3600",
                              "--auto-scale-down-stabilization-window-seconds", "0",
                              "--auto-cooldown-period-seconds", "4294967295"})),
       scaled(windows)},
      {scale(kCustom), scaled(kCustomScale)},
      // The aliases name the same options.
      {scale({"--min-replicas", "1", "--max-replicas", "3", "--resource-type", "RAM", "--resource-threshold",
              "80"}),
       scaled(ram)},
      {scale({"--scale-up-stabilization-window-seconds", "3600", "--scale-down-stabilization-window-seconds",
              "0", "--cooldown-period-seconds", "4294967295", "--min-replicas", "2", "--max-replicas", "2",
              "--resource-type", "CPU", "--resource-threshold", "80"}),
       scaled(windows)},
      {scale({"--min-replicas", "0", "--max-replicas", "5", "--custom-api-url", "http://<SELF>:6000/metrics",
              "--custom-value-location", "foo.bar", "--custom-target-value", "0.1", "--metric-format",
              "PROMETHEUS", "--aggregation-type", "MAX"}),
       scaled(formatted)},
      // A shape missing one of its options.
      {scale({"--auto-min-replicas", "2", "--auto-max-replicas", "3", "--auto-resource-type", "CPU"}),
       "--auto-min-replicas requires --auto-resource-usage-threshold"},
      {scale({"--auto-min-replicas", "2", "--auto-max-replicas", "3"}),
       "--auto-min-replicas requires --auto-resource-type"},
      {scale({"--auto-max-replicas", "3", "--auto-resource-type", "CPU", "--auto-resource-usage-threshold",
              "8"}),
       "--auto-max-replicas requires --auto-min-replicas"},
      {scale({"--auto-min-replicas", "0", "--auto-max-replicas", "5", "--auto-custom-api-url", "u",
              "--auto-custom-value-location", "v"}),
       "--auto-custom-api-url requires --auto-custom-target-value"},
      // The format alone excuses the resource options, but not the rest of its own shape.
      {scale({"--auto-min-replicas", "0", "--auto-max-replicas", "5", "--auto-custom-metric-format", "JSON"}),
       "--auto-custom-metric-format requires --auto-custom-api-url"},
      {scale({"--auto-cooldown-period-seconds", "5"}),
       "--auto-cooldown-period-seconds requires --auto-min-replicas"},
      // Two shapes at once.
      {scale({"--replicas", "1", "--max-replicas", "3"}), "--replicas excludes --auto-max-replicas"},
      {scale(with(kResource, {"--replicas", "1"})), "--replicas excludes --auto-min-replicas"},
      {scale(with(kCustom, {"--auto-resource-type", "RAM"})),
       "--auto-resource-type excludes --auto-custom-api-url"},
      {scale(with(kResource, {"--aggregation-type", "SUM"})),
       "--auto-resource-type excludes --auto-custom-metric-aggregation-type"},
      // Ranges and names.
      {scale({"--auto-scale-up-stabilization-window-seconds", "3601"}),
       "--auto-scale-up-stabilization-window-seconds: 3601 is not in 0..=3600"},
      {scale({"--scale-down-stabilization-window-seconds", "-1"}),
       "--auto-scale-down-stabilization-window-seconds: invalid digit found in string"},
      {scale({"--auto-resource-usage-threshold", "0"}),
       "--auto-resource-usage-threshold: 0 is not in 1..=100"},
      {scale({"--resource-threshold", "101"}), "--auto-resource-usage-threshold: 101 is not in 1..=100"},
      {scale({"--auto-min-replicas", "1", "--auto-max-replicas", "1", "--auto-resource-type", "RAM",
              "--auto-resource-usage-threshold", "1"}),
       scaled({.automatic_scale_min_replicas = 1,
               .automatic_scale_max_replicas = 1,
               .automatic_scale_resource_type = "RAM",
               .automatic_scale_resource_usage_threshold = 1})},
      {scale({"--replicas", "4294967296"}), "--replicas: number too large to fit in target type"},
      {scale({"--auto-resource-type", "cpu"}),
       "--auto-resource-type: 'cpu' isn't a valid value, possible values: {CPU,RAM}"},
      {scale({"--metric-format", "json"}),
       "--auto-custom-metric-format: 'json' isn't a valid value, possible values: "
       "{JSON,XML,YAML,PROMETHEUS}"},
      {scale({"--aggregation-type", "UNKNOWN"}),
       "--auto-custom-metric-aggregation-type: 'UNKNOWN' isn't a valid value, possible values: "
       "{AVERAGE,MIN,MAX,SUM}"},
      // The target value: a finite decimal float, nothing else.
      {custom_with_target("+1.5e2"), custom_target(150.0f)},
      {custom_with_target("-.5"), custom_target(-0.5f)},
      {custom_with_target("3.4028235e38"), custom_target(3.4028235e38f)},
      {custom_with_target("nan"), "--auto-custom-target-value: not a finite number"},
      {custom_with_target("inf"), "--auto-custom-target-value: not a finite number"},
      {custom_with_target("-Infinity"), "--auto-custom-target-value: not a finite number"},
      {custom_with_target("1e39"), "--auto-custom-target-value: not a finite number"},
      {custom_with_target("0x1p3"), "--auto-custom-target-value: invalid float literal"},
      {custom_with_target("1,5"), "--auto-custom-target-value: invalid float literal"},
      {custom_with_target(""), "--auto-custom-target-value: invalid float literal"},
  });
}

// Calls the parser directly to see the exit code and the full text, of which the case tables spell
// out only the message. The help check keeps the first 33 characters, exactly the length of the
// sentence it expects, so a change to that sentence needs a new count.
TEST(AppOptions, AShapeRefusedIsAParseErrorOnStandardOutput) {
  // The minimum is given by its alias, while the expected message uses the main name.
  const std::vector<const char*> argv = {"zembu",          "app", "run", "img", "--replicas", "2",
                                         "--min-replicas", "1"};
  Cli cli;
  const auto parsed = cli.parse(static_cast<int>(argv.size()), argv.data());
  // An assertion rather than an expectation: the lines below read `parsed.error()`, which is there
  // only when parsing failed, so the test has to stop here otherwise.
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().code, 1);
  EXPECT_EQ(parsed.error().text,
            "--replicas excludes --auto-min-replicas\nRun with --help for more information.\n");
  // Help still wins over a refused shape.
  EXPECT_EQ(testing::printed_by_parse({"app", "scale", "a1", "--replicas", "2", "--min-replicas", "1", "-h"})
                .substr(0, 33),
            "Change the amount of app replicas");
}

// `run` and `update` share one group of options. The same words are therefore given to both and
// have to fill the same `AppRunUpdateCommonOptions`, with only the image or the id around it
// differing.
TEST(AppOptions, RunAndUpdate) {
  // Chosen for the edges: 2147483647 is the largest deadline accepted, and zeros have to be kept
  // as given values, not taken for absent ones. The ports of 70000 are stored as they stand, since
  // the parser does not hold them to 65535. The restart flag and a maximum of 0 attempts are both
  // recorded, so the parser leaves it to the command to settle what they mean together.
  AppRunUpdateCommonOptions everything{
      .progress_deadline_seconds = 2147483647,
      .max_surge = "25%",
      .termination_grace_period_seconds = 0,
      .max_unavailable = "1",
      .default_http_port = 8080,
      .grpc_port = 70000,
      .command = {"python", "serve.py"},
      .env = {{"A", "1"}, {"B", "x=y"}},
      .probe = {.probe_path = "/ready",
                .probe_port = 70000,
                .initial_delay_seconds = 1,
                .timeout_seconds = 0,
                .period_seconds = 3,
                .success_threshold = 4,
                .failure_threshold = 5},
      .liveness_probe = {.liveness_probe_path = "/live",
                         .liveness_probe_port = 9,
                         .liveness_initial_delay_seconds = 10,
                         .liveness_timeout_seconds = 11,
                         .liveness_period_seconds = 12,
                         .liveness_failure_threshold = 13,
                         .liveness_termination_grace_period_seconds = 14},
      .restart_on_failure = true,
      .max_restart_attempts = 0,
  };
  // Has to match `everything` field by field, apart from the command, which the cases add after
  // "--". Short and long spellings are mixed on purpose: `-e` and `--env` feed the same list in
  // the order typed, and "B=x=y" is split at its first "=", giving the name B and the value x=y.
  const std::vector<std::string> all_options = {
      "--progress-deadline-seconds",
      "2147483647",
      "--max-surge",
      "25%",
      "--termination-grace-period-seconds",
      "0",
      "--max-unavailable",
      "1",
      "-p",
      "8080",
      "--grpc-port",
      "70000",
      "-e",
      "A=1",
      "--env",
      "B=x=y",
      "--probe-path",
      "/ready",
      "--probe-port",
      "70000",
      "--initial-delay-seconds",
      "1",
      "--timeout-seconds",
      "0",
      "--period-seconds",
      "3",
      "--success-threshold",
      "4",
      "--failure-threshold",
      "5",
      "--liveness-probe-path",
      "/live",
      "--liveness-probe-port",
      "9",
      "--liveness-initial-delay-seconds",
      "10",
      "--liveness-timeout-seconds",
      "11",
      "--liveness-period-seconds",
      "12",
      "--liveness-failure-threshold",
      "13",
      "--liveness-termination-grace-period-seconds",
      "14",
      "-R",
      "--max-restart-attempts",
      "0",
  };
  // The first free word is the image or the id and the rest form the command, which may be
  // followed by more options. Without "--", a dashed word is still read as an option: in `run
  // ubuntu bash -c echo` the `-c` is the short form of `--cpu`, so "echo" fails as a number. After
  // `update a1 sleep`, `-x` matches no option and is reported as unexpected. `update` accepts `-o
  // description` but `run` does not, and `update` has no scaling options.
  expect_parsed({
      {with(with({"run", "img"}, all_options), {"--", "python", "serve.py"}),
       shim(AppRun{.image = "img", .update = everything})},
      {with(with({"update", "a1"}, all_options), {"--", "python", "serve.py"}),
       shim(AppUpdate{.id = "a1", .update = everything})},
      // Command words follow the image or the id; a word with a dash only after "--".
      {{"run", "ubuntu", "--", "bash", "-c", "echo $(date)"},
       shim(AppRun{.image = "ubuntu", .update = {.command = {"bash", "-c", "echo $(date)"}}})},
      {{"run", "ubuntu", "bash", "-c", "echo"}, "--cpu: invalid digit found in string"},
      {{"run", "ubuntu", "sleep", "10", "--partner", "p1", "-g", "1", "-n", "web", "-o", "yaml", "--replicas",
        "2"},
       shim(AppRun{.image = "ubuntu",
                   .partner_id = "p1",
                   .update = {.command = {"sleep", "10"}},
                   .scale = {.fixed_scale_replicas = 2},
                   .container = {.flavor = {.gpu = 1}, .name = "web", .output = OutputObject::Yaml}})},
      {{"run", "-o", "description"},
       "--output: 'description' isn't a valid value, possible values: {json,yaml}"},
      {{"update", "a1", "sleep", "-x"}, "The following argument was not expected: -x"},
      {{"update", "a1"}, shim(AppUpdate{.id = "a1"})},
      {{"update", "a1", "--image", "img:2", "--flavor-count", "2", "-c", "4", "-o", "description",
        "--reset-command"},
       shim(AppUpdate{.id = "a1",
                      .image = "img:2",
                      .flavor = {.cpu = 4, .flavor_count = 2},
                      .output = OutputObject::Description,
                      .reset_command = true})},
      {{"update", "a1", "--unsecure-http"}, "The following argument was not expected: --unsecure-http"},
      {{"update", "a1", "--replicas", "2"}, "The following argument was not expected: --replicas"},
      {{"update"}, "ID is required"},
      // Counts the platform keeps in 32 signed bits stop where a larger one would wrap.
      {{"run", "--max-restart-attempts", "2147483647"},
       shim(AppRun{.update = {.max_restart_attempts = 2147483647}})},
      {{"run", "--max-restart-attempts", "2147483648"},
       "--max-restart-attempts: 2147483648 is not in 0..=2147483647"},
      {{"update", "a1", "--progress-deadline-seconds", "2147483648"},
       "--progress-deadline-seconds: 2147483648 is not in 0..=2147483647"},
      {{"run", "-p", "-1"}, "--default-http-port: invalid digit found in string"},
      {{"run", "-e", "A"}, "--env: Invalid format, must be formatted like name=value"},
      {{"run", "--probe-path", "/a", "--probe-path", "/b"},
       "--probe-path: At Most 1 required but received 2"},
      {{"run", "-R", "-R"}, "--restart-on-failure: At Most 1 required but received 2"},
  });
}

// A short option can mean different things in different subcommands: `-f` is `--fields` for
// `list`, `--force` for `delete` and `--follow` for `logs`. Each is therefore checked within its
// own subcommand.
TEST(AppOptions, OtherSubcommands) {
  // Reached by two command lines. Values separated by commas and values from a repeated option end
  // up in one list in the order typed, whichever spelling brought them, so "id,status.state"
  // followed by "spec.name" equals "id" followed by "status.state,spec.name".
  const AppList two_states{
      .states = std::vector<std::string>{"RUNNING", "FAILED"},
      .output = {.output = OutputList::Table, .fields = {"id", "status.state", "spec.name"}}};
  // `delete` with neither ids nor a label still parses to an empty record, as the parser asks for
  // neither. A label is split at its first "=", so "a=b=c" gives the name a and the value b=c.
  // `--tail` has three outcomes: absent it stays unset, bare it means 10, and `--tail=0` keeps a
  // real 0; after a blank, 50 is taken for a stray word. The names of states and log sources are
  // matched in lower or upper case exactly as listed. The double braces of AppStop and AppStart
  // fill an inner aggregate that holds the id.
  expect_parsed({
      {{"get", "a1"}, shim(AppGet{.id = "a1"})},
      {{"get", "a1", "-o", "json"}, shim(AppGet{.id = "a1", .output = OutputObject::Json})},
      {{"get", "a1", "-o", "table"},
       "--output: 'table' isn't a valid value, possible values: {json,yaml,description}"},
      {{"get"}, "ID is required"},
      {{"list"}, shim(AppList{})},
      {{"ls", "--states", "RUNNING,FAILED", "-o", "table", "-f", "id,status.state", "--fields", "spec.name"},
       shim(two_states)},
      {{"list", "-s", "RUNNING", "-s", "FAILED", "-o", "table", "--fields", "id", "-f",
        "status.state,spec.name"},
       shim(two_states)},
      {{"list", "--states", "running"},
       "--states: 'running' isn't a valid value, possible values: "
       "{QUEUED,INITIALIZING,SCALING,RUNNING,STOPPED,STOPPING,FAILED,ERROR,STANDBY}"},
      {{"list", "--states", "UNKNOWN"},
       "--states: 'UNKNOWN' isn't a valid value, possible values: "
       "{QUEUED,INITIALIZING,SCALING,RUNNING,STOPPED,STOPPING,FAILED,ERROR,STANDBY}"},
      {{"list", "-o", "description"},
       "--output: 'description' isn't a valid value, possible values: {json,yaml,table}"},
      {{"list", "--order", "asc", "--updated-after", "17", "--page-size", "5", "--page-index", "2", "-l",
        "t=a=b"},
       shim(AppList{.sort = {.order = "asc", .updated_after = 17},
                    .page = {.page_size = 5, .page_index = 2},
                    .label_selector = NameValue{"t", "a=b"}})},
      {{"list", "-l", "team"}, "--label-selector: Invalid format, must be formatted like name=value"},
      {{"list", "-l", "a=1", "-l", "b=2"}, "--label-selector: At Most 1 required but received 2"},
      {{"stop", "a1"}, shim(AppStop{{.id = "a1"}})},
      {{"start", "a1"}, shim(AppStart{{.id = "a1"}})},
      {{"start", "a1", "a2"}, "The following argument was not expected: a2"},
      {{"delete"}, shim(AppDelete{})},
      {{"delete", "a", "b", "c", "-f"}, shim(AppDelete{.id = {"a", "b", "c"}, .force = true})},
      {{"delete", "x", "-l", "a=b=c"}, shim(AppDelete{.id = {"x"}, .label_selector = NameValue{"a", "b=c"}})},
      {{"delete", "-l", "a"}, "--label-selector: Invalid format, must be formatted like name=value"},
      {{"pull-data", "a1", "data1", "-o", "yaml"},
       shim(AppDataSync{.id = "a1", .volume = "data1", .output = OutputObject::Yaml})},
      {{"pull-data", "a1", "-o", "description"},
       "--output: 'description' isn't a valid value, possible values: {json,yaml}"},
      {{"set-image", "a1", "img:2"}, shim(AppSetImage{.id = "a1", .image = "img:2"})},
      {{"set-image", "a1"}, "IMAGE is required"},
      {{"set-label", "a1", "tier", "gold"}, shim(AppSetLabel{.id = "a1", .name = "tier", .value = "gold"})},
      {{"set-label", "a1", "tier"}, "VALUE is required"},
      {{"remove-label", "a1", "tier"}, shim(AppRemoveLabel{.id = "a1", .name = "tier"})},
      {{"remove-label", "a1"}, "NAME is required"},
      {{"nope"}, "The following argument was not expected: nope"},
      // Logs: --tail takes a value only after "=".
      {{"logs", "a1"}, shim(AppLogs{.id = "a1"})},
      {{"logs", "a1", "--tail"}, shim(AppLogs{.id = "a1", .tail = 10})},
      {{"logs", "a1", "--tail=0"}, shim(AppLogs{.id = "a1", .tail = 0})},
      {{"log", "a1", "-f", "-r", "rep-1", "--from", "app", "--tail=4294967295", "--since", "1710451200",
        "--no-timestamp"},
       shim(AppLogs{.id = "a1",
                    .follow = true,
                    .replica = "rep-1",
                    .from = AppLogsFrom::App,
                    .tail = 4294967295u,
                    .since = "1710451200",
                    .no_timestamp = true})},
      {{"logs", "a1", "--from", "qel"}, shim(AppLogs{.id = "a1", .from = AppLogsFrom::Qel})},
      {{"logs", "a1", "--from", "QEL"}, "--from: 'QEL' isn't a valid value, possible values: {qel,app}"},
      {{"logs", "a1", "--tail", "50"}, "The following argument was not expected: 50"},
      {{"logs", "a1", "-f", "--follow"}, "--follow: At Most 1 required but received 2"},
      {{"logs", "a1", "--tail=-1"}, "--tail: invalid digit found in string"},
      {{"logs", "a1", "--tail=4294967296"}, "--tail: number too large to fit in target type"},
  });
}

// The texts are matched down to their blanks and line feeds, so a change in column width or
// wording shows up here.
TEST(AppOptions, Help) {
  const std::string family = testing::printed_by_parse({"app", "--help"});
  // The line feeds at both ends pin the whole row, so an extra alias or a changed description
  // would fail it.
  EXPECT_THAT(family, HasSubstr("\n  list, ls                    List apps status\n"));
  EXPECT_THAT(family, HasSubstr("\n  logs                        Print app logs\n"));
  // `log` works as another name for `logs` but is kept out of the listing. Two checks are needed:
  // "log," would catch it in a list of names such as "list, ls", and the padded form below would
  // catch a row of its own. Neither matches "logs", where an "s" follows.
  EXPECT_THAT(family, Not(HasSubstr("log,")));
  EXPECT_THAT(family, Not(HasSubstr("  log ")));
  // `app` without a subcommand prints the same text as `app --help`, not a refusal.
  EXPECT_EQ(testing::printed_by_parse({"app"}), family);

  // Value names keep their blanks; every alias is shown.
  const std::string scale = testing::printed_by_parse({"app", "scale", "-h"});
  // The main name comes first, then its alias, then the value name, here two words long.
  EXPECT_THAT(scale, HasSubstr("\n  --auto-min-replicas,--min-replicas MIN REPLICAS\n"));
  EXPECT_THAT(scale,
              HasSubstr("\n  --auto-custom-metric-aggregation-type,--aggregation-type METRIC AGGREGATION "
                        "TYPE:{AVERAGE,MIN,MAX,SUM}\n"));

  // The restart options explain themselves further in the long help only.
  const std::string restart_long =
      "Automatically restart the app whenever it enters the **FAILED** state\n\n"
      "                              Equivalent to setting `--max-restart-attempts` > 0.\n";
  // The blank line and the run of spaces are part of the expectation: the second paragraph is
  // indented to line up under the description column. A change to the layout of the long help has
  // to be repeated here and in `restart_long`.
  const std::string attempts_long =
      "Maximum number of restart attempts to perform before giving up\n\n"
      "                              Passing this flag implicitly enables `--restart-on-failure` even if "
      "omitted. "
      "A value of **0** disables the feature.\n";
  // Three ways to the long help: `--help` on `run`, `--help` on `update` with its id given, and
  // the `help` command, which needs no id. All three have to show the further paragraphs.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"app", "run", "--help"}, {"app", "update", "a1", "--help"}, {"help", "app", "update"}}) {
    // Names the failing round by its second word, which differs each time: "run", "update", then
    // "app" for the `help` command.
    SCOPED_TRACE(args[1]);
    const std::string help = testing::printed_by_parse(args);
    EXPECT_THAT(help, HasSubstr(restart_long));
    EXPECT_THAT(help, HasSubstr(attempts_long));
  }
  const std::string short_help = testing::printed_by_parse({"app", "run", "-h"});
  // The line feed straight after the sentence belongs to the check, but the long text has one
  // there too. It is the next expectation that tells the two apart, since "Equivalent to" opens
  // the second paragraph.
  EXPECT_THAT(short_help,
              HasSubstr("Automatically restart the app whenever it enters the **FAILED** state\n"));
  EXPECT_THAT(short_help, Not(HasSubstr("Equivalent to")));
}

}  // namespace
}  // namespace zembu::opts::app
