// The `zembu capabilities` command line as the program parses it: each subcommand's words into its
// record or the parser's exact refusal, and the help that lists the groups and their `ls`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu/opts/opts.hpp>

#include "command_cases.hpp"

namespace zembu::opts::capabilities {
namespace {

using ::testing::HasSubstr;
using utils::OutputList;
using utils::OutputObject;

using Case = testing::CommandCase<CapabilitiesShim>;

// Checks the capabilities commands at the parser: words into records, words into refusals, and the
// help printed when a group is named alone. The first two tests are tables for `expect_commands`,
// with `shim` wrapping each expected record. The third compares text captured by
// `printed_by_parse`, since there the result is what the user sees and not a record.
CapabilitiesShim shim(auto record) {
  return CapabilitiesShim{.command = std::move(record)};
}

// Rows without `-o` expect the record's default output, and `quota -o description` names a format
// outright. The framework type is lowered while parsing, so `GPU-Tensor` is stored as
// `gpu-tensor`; ids are stored as typed.
TEST(CapabilitiesOptions, EveryGroupGetsAndLists) {
  testing::expect_commands<CapabilitiesShim>(
      "capabilities",
      {
          {{"quota"}, shim(Quota{})},
          {{"quota", "-o", "description"}, shim(Quota{.output = OutputObject::Description})},
          {{"flavor", "get", "ai1-1-gpu", "-o", "json"},
           shim(FlavorGet{.id = "ai1-1-gpu", .output = OutputObject::Json})},
          // An empty id goes on as typed; the operation refuses it before any request.
          {{"flavor", "get", ""}, shim(FlavorGet{})},
          {{"flavor", "ls", "-o", "yaml"}, shim(FlavorList{.output = {OutputList::Yaml}})},
          {{"framework", "get", "fw"}, shim(CapabilitiesFrameworkGet{.id = "fw"})},
          {{"framework", "list"}, shim(CapabilitiesFrameworkList{})},
          {{"framework", "ls", "--compatible-with-editor", "", "-t", "GPU-Tensor", "-o", "table"},
           shim(CapabilitiesFrameworkList{
               .compatible_with_editor = "", .framework_type = "gpu-tensor", .output = {OutputList::Table}})},
          // Only ASCII capitals are lowered.
          {{"framework", "list", "--type", "ÉQUIPE"},
           shim(CapabilitiesFrameworkList{.framework_type = "Équipe"})},
          {{"editor", "get", "jupyter"}, shim(EditorGet{.id = "jupyter"})},
          {{"editor", "ls", "--compatible-with-framework", "fw"},
           shim(EditorList{.compatible_with_framework = "fw"})},
          {{"app", "ls"}, shim(AppList{})},
          {{"qpu-flavor", "get", "q1", "-o", "description"},
           shim(CapabilitiesQPUFlavorGet{.id = "q1", .output = OutputObject::Description})},
          {{"qpu-flavor", "list", "--compatible-with-framework", "fw", "-o", "json"},
           shim(CapabilitiesQPUFlavorList{.compatible_with_framework = "fw", .output = {OutputList::Json}})},
      });
}

// An empty `--type` is refused, although an empty `--compatible-with-editor` is accepted.
// Repeating a single-value option is an error too; the last one does not win.
TEST(CapabilitiesOptions, RefusalsComeBeforeAnyRequest) {
  // Commands that show one thing, `quota` among them, offer `description` where lists offer
  // `table`, and each refuses the other's format.
  const std::string object_outputs = "possible values: {json,yaml,description}";
  const std::string list_outputs = "possible values: {json,yaml,table}";
  // In the last row the stray value `id` is printed as six asterisks, so neither the word nor its
  // length shows in the message.
  testing::expect_commands<CapabilitiesShim>(
      "capabilities",
      {
          {{"framework", "list", "--type", ""}, "--type: Invalid framework type"},
          {{"framework", "list", "-t"}, "--type: 1 required TYPE missing"},
          {{"flavor", "get"}, "ID is required"},
          {{"app", "get"}, "The following argument was not expected: get"},
          {{"quota", "-o", "table"}, "--output: 'table' isn't a valid value, " + object_outputs},
          {{"flavor", "get", "f", "-o", "JSON"}, "--output: 'JSON' isn't a valid value, " + object_outputs},
          {{"editor", "list", "-o", "description"},
           "--output: 'description' isn't a valid value, " + list_outputs},
          {{"qpu-flavor", "ls", "-o", "json", "-o", "yaml"}, "--output: At Most 1 required but received 2"},
          {{"editor", "list", "--compatible-with-framework", "a", "--compatible-with-framework", "b"},
           "--compatible-with-framework: At Most 1 required but received 2"},
          {{"quota", "--fields", "id"}, "The following arguments were not expected: --fields ******"},
      });
}

// `quota` is not in the loop because it has no subcommands and parses to a record when given
// alone.
TEST(CapabilitiesOptions, GroupsAloneShowTheirHelpWithTheirLs) {
  for (const std::string group : {"flavor", "framework", "editor", "app", "qpu-flavor"}) {
    // Names the group in a failure message, since the checks below are the same on each pass.
    SCOPED_TRACE(group);
    const std::string alone = testing::printed_by_parse({"capabilities", group});
    // Comparing with the `--help` output avoids keeping a full copy of the help text here.
    EXPECT_EQ(alone, testing::printed_by_parse({"capabilities", group, "--help"}));
    // The alias must be listed beside the main name, not merely be accepted.
    EXPECT_THAT(alone, HasSubstr("  list, ls"));
  }
  EXPECT_THAT(testing::printed_by_parse({"capabilities", "app", "--help"}),
              HasSubstr("List of partner images available for Serve Box Apps"));
  // The family word alone prints help as well, with the descriptions of its subcommands.
  const std::string family = testing::printed_by_parse({"capabilities"});
  EXPECT_THAT(family, HasSubstr("Subcommand to list available capabilities, like GPU models"));
  EXPECT_THAT(family, HasSubstr("Get list of quota for the project which we are authenticated for"));
  EXPECT_THAT(family, HasSubstr("Get list of QPU flavors"));
}

}  // namespace
}  // namespace zembu::opts::capabilities
