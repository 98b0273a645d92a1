// The `zembu volume` command line as the program parses it: each subcommand's words into its record
// or the parser's exact refusal. (The --volume specifications of runs are volume_option_test.cpp's.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu/opts/opts.hpp>

#include "command_cases.hpp"

namespace zembu::opts::volume {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using utils::OutputList;
using utils::OutputObject;

// Table-driven checks of the volume family: a row pairs the words typed after `volume` with what
// parsing them must give, a whole record in the first test and an error text in the second. This
// helper wraps one subcommand's record in the VolumeShim that the parser is expected to yield. The
// last test reads printed help instead of parsed results.
VolumeShim shim(auto record) {
  return VolumeShim{.command = std::move(record)};
}

// Designated initializers leave unnamed fields at their defaults, so the bare `get 42` row also
// states the default output. `-f` depends on the subcommand: a field list for `list`, force for
// `delete`. In `create --cache true data`, `--cache` takes just `true`, and `data` is still the
// container.
TEST(VolumeOptions, Subcommands) {
  testing::expect_commands<VolumeShim>(
      "volume",
      {
          {{"get", "42"}, shim(VolumeGet{.id = "42"})},
          {{"get", "42", "-o", "yaml"}, shim(VolumeGet{.id = "42", .output = OutputObject::Yaml})},
          {{"ls"}, shim(VolumeList{})},
          // Keys in the order given, repeated ones kept; JSON output still keeps them.
          {{"list", "-f", "id,cache", "--fields", "source", "-f", "id"},
           shim(VolumeList{.output = {.fields = {"id", "cache", "source", "id"}}})},
          {{"list", "-o", "json", "-f", "target"},
           shim(VolumeList{.output = {.output = OutputList::Json, .fields = {"target"}}})},
          {{"delete"}, shim(VolumeDelete{})},
          {{"delete", "a", "b", "c", "-f"}, shim(VolumeDelete{.id = {"a", "b", "c"}, .force = true})},
          {{"create", "data", "--standalone"}, shim(VolumeCreate{.container = "data", .standalone = true})},
          {{"create", "data", "store1", "some/path.tar", "--cache", "false", "-o", "json"},
           shim(VolumeCreate{.container = "data",
                             .alias = "store1",
                             .prefix = "some/path.tar",
                             .cache = false,
                             .output = OutputObject::Json})},
          {{"create", "--cache", "true", "data", "--standalone"},
           shim(VolumeCreate{.container = "data", .standalone = true, .cache = true})},
      });
}

// Choices match case exactly, so `JSON` and `ID` are refused, and the list offered differs:
// `description` for get, `table` for list. Missing positionals of `create` are named one at a time
// from the left: `create data` stops at ALIAS, and adding `store1` moves the refusal on to PREFIX.
TEST(VolumeOptions, Refusals) {
  testing::expect_commands<VolumeShim>(
      "volume",
      {
          {{"get"}, "ID is required"},
          {{"get", "42", "-o", "table"},
           "--output: 'table' isn't a valid value, possible values: {json,yaml,description}"},
          {{"get", "42", "-o", "JSON"},
           "--output: 'JSON' isn't a valid value, possible values: {json,yaml,description}"},
          {{"list", "-o", "description"},
           "--output: 'description' isn't a valid value, possible values: {json,yaml,table}"},
          // The listed rows have a kind column, but --fields does not offer it.
          {{"list", "--fields", "id,kind"},
           "--fields: 'kind' isn't a valid value, possible values: "
           "{id,source,target,cache}"},
          {{"list", "-f", "ID"},
           "--fields: 'ID' isn't a valid value, possible values: {id,source,target,cache}"},
          {{"delete", "a", "-f", "-f"}, "--force: At Most 1 required but received 2"},
          {{"create", "--standalone"}, "CONTAINER/STANDALONE NAME is required"},
          {{"create", "data"}, "ALIAS is required"},
          {{"create", "data", "store1"}, "PREFIX is required"},
          {{"create", "data", "store1", "some/path", "--standalone"}, "ALIAS excludes --standalone"},
          {{"create", "data", "store1", "p", "--cache"}, "--cache: 1 required CACHE:{true,false} missing"},
          {{"create", "data", "store1", "p", "--cache", "yes"},
           "--cache: 'yes' isn't a valid value, possible values: {true,false}"},
          {{"remove", "a"}, "The following arguments were not expected: remove a"},
      });
}

TEST(VolumeOptions, HelpListsTheSubcommandsAndCreateOutputHasNoHelpText) {
  // Naming the family without a subcommand is enough to print its help.
  const std::string family = testing::printed_by_parse({"volume"});
  EXPECT_THAT(family, HasSubstr("Subcommand to manage user volumes"));
  EXPECT_THAT(family, HasSubstr("  list, ls"));
  EXPECT_THAT(family, HasSubstr("Permanently delete a volume unless it's still used by other entities"));
  const std::string create = testing::printed_by_parse({"volume", "create", "--help"});
  EXPECT_THAT(create, HasSubstr("CONTAINER/STANDALONE NAME"));
  EXPECT_THAT(create, HasSubstr("Create volume in cache mode"));
  // `create` does accept `-o`, as the Subcommands table shows; only its description must stay out
  // of the help.
  EXPECT_THAT(create, Not(HasSubstr("Command output format")));
}

}  // namespace
}  // namespace zembu::opts::volume
