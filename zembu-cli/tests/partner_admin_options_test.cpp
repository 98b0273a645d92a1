// The hidden `zembu partner-admin` command line as the program parses it: each subcommand's words
// into its record or the parser's exact refusal, and the help texts and value names of its options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu/opts/opts.hpp>

#include "command_cases.hpp"

namespace zembu::opts::partner_admin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using utils::OutputList;
using utils::OutputObject;
namespace im = image;
namespace fw = framework;
namespace qf = qpu_flavor;

using Case = testing::CommandCase<PartnerAdminShim>;

PartnerAdminShim images(auto record) {
  return {.command = im::ImageShim{.command = std::move(record)}};
}
PartnerAdminShim versions(auto record) {
  return images(im::ImageVersionShim{.command = std::move(record)});
}
PartnerAdminShim frameworks(auto record) {
  return {.command = fw::FrameworkShim{.command = std::move(record)}};
}
PartnerAdminShim flavors(auto record) {
  return {.command = qf::QPUFlavorShim{.command = std::move(record)}};
}

const std::vector<std::string> kCreateImage = {"image", "create", "-i", "i1", "-n", "N", "-s", "src"};

std::vector<std::string> create_image(std::vector<std::string> more) {
  std::vector<std::string> args = kCreateImage;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(PartnerAdminOptions, ImagesAndVersions) {
  testing::expect_commands<PartnerAdminShim>(
      "partner-admin",
      {
          {{"image", "list"}, images(im::ImageListParams{})},
          {{"image", "get", "i1", "-o", "yaml"},
           images(im::ImageGetParams{.id = "i1", .output = OutputObject::Yaml})},
          // -D is the description, -d the documentation address; the licensing goes as typed.
          {create_image({"-p", "notebook", "-f", "fw", "-e", "ed", "--licensing", "per-app", "-D", "about",
                         "-d", "doc", "-l", "logo", "-o", "json"}),
           images(im::ImageCreateParams{.id = "i1",
                                        .name = "N",
                                        .description = "about",
                                        .source = "src",
                                        .doc_url = "doc",
                                        .logo_url = "logo",
                                        .product = "notebook",
                                        .licensing = "per-app",
                                        .framework_id = "fw",
                                        .editor_id = "ed",
                                        .output = OutputObject::Json})},
          // Outside notebooks, the framework is passed on but not needed.
          {create_image({"-p", "job", "-f", "pytorch"}),
           images(im::ImageCreateParams{
               .id = "i1", .name = "N", .source = "src", .product = "job", .framework_id = "pytorch"})},
          {{"image", "update", "i1"}, images(im::ImageUpdateParams{.id = "i1"})},
          {{"image", "update", "i1", "-D", "a", "-d", "b", "-f", "", "-p", "unknown"},
           images(im::ImageUpdateParams{
               .id = "i1", .description = "a", .doc_url = "b", .product = "unknown", .framework_id = ""})},
          {{"image", "delete", "i1"}, images(im::ImageDeleteParams{.id = "i1"})},
          {{"image", "version", "list", "i1", "-o", "table"},
           versions(im::ImageVersionListParams{.image_id = "i1", .output = {OutputList::Table}})},
          {{"image", "version", "get", "i1", "v1"},
           versions(im::ImageVersionGetParams{.image_id = "i1", .tag = "v1"})},
          {{"image", "version", "create", "i1", "--tag", "v1"},
           versions(im::ImageVersionCreateParams{.image_id = "i1", .tag = "v1"})},
          {{"image", "version", "mirror", "i1", "v1"},
           versions(im::ImageVersionMirrorParams{.image_id = "i1", .tag = "v1"})},
          {{"image", "version", "update", "i1", "v1"},
           versions(im::ImageVersionUpdateParams{.image_id = "i1", .tag = "v1"})},
          {{"image", "version", "update", "i1", "v1", "-f", "", "--publish", "false", "-d", "true"},
           versions(im::ImageVersionUpdateParams{
               .image_id = "i1", .tag = "v1", .framework_version = "", .publish = false, .default_ = true})},
          {{"image", "version", "delete", "i1", "v1"},
           versions(im::ImageVersionDeleteParams{.image_id = "i1", .tag = "v1"})},
      });
}

TEST(PartnerAdminOptions, FrameworksAndFlavors) {
  testing::expect_commands<PartnerAdminShim>(
      "partner-admin",
      {
          {{"framework", "list"}, frameworks(fw::FrameworkListParams{})},
          // Only ASCII capitals are lowered; blanks stay.
          {{"framework", "list", "-t", " Quantum-QPU É"},
           frameworks(fw::FrameworkListParams{.type = " quantum-qpu É"})},
          {{"framework", "get", "pytorch", "-o", "description"},
           frameworks(fw::FrameworkGetParams{.id = "pytorch", .output = OutputObject::Description})},
          // The type of a framework goes as typed; repeated options keep their order.
          {{"framework", "create", "-i", "f", "-n", "n", "-D", "d", "-s", "/b", "-s", "/a", "-t", "AI", "-q",
            "x", "--qpu-flavor", "y"},
           frameworks(fw::FrameworkCreateParams{.id = "f",
                                                .name = "n",
                                                .description = "d",
                                                .saved_paths = std::vector<std::string>{"/b", "/a"},
                                                .type = "AI",
                                                .qpu_flavors = std::vector<std::string>{"x", "y"}})},
          {{"framework", "update", "f"}, frameworks(fw::FrameworkUpdateParams{.id = "f"})},
          {{"framework", "update", "f", "-s", "", "-t", ""},
           frameworks(fw::FrameworkUpdateParams{
               .id = "f", .saved_paths = std::vector<std::string>{""}, .type = ""})},
          {{"framework", "delete", "f"}, frameworks(fw::FrameworkDeleteParams{.id = "f"})},
          {{"qpu-flavor", "list", "-o", "json"},
           flavors(qf::QPUFlavorListParams{.output = {OutputList::Json}})},
          {{"qpu-flavor", "get", "q1"}, flavors(qf::QPUFlavorGetParams{.id = "q1"})},
          {{"qpu-flavor", "create", "-i", "q1", "-n", "n", "-d", "", "-q", "4294967295"},
           flavors(
               qf::QPUFlavorCreateParams{.id = "q1", .name = "n", .description = "", .qubits = 4294967295u})},
          {{"qpu-flavor", "update", "q1", "-n", "", "-q", "0"},
           flavors(qf::QPUFlavorUpdateParams{.id = "q1", .name = "", .qubits = 0u})},
          {{"qpu-flavor", "delete", "q1"}, flavors(qf::QPUFlavorDeleteParams{.id = "q1"})},
      });
}

TEST(PartnerAdminOptions, RefusalsComeBeforeAnyRequest) {
  const std::string products = "possible values: {unknown,job,notebook,app}";
  testing::expect_commands<PartnerAdminShim>(
      "partner-admin",
      {
          {create_image({"-p", "notebook"}), "--framework-id is required when --product is notebook"},
          {create_image({"-p", "notebook", "-f", "fw"}),
           "--editor-id is required when --product is notebook"},
          {create_image({"-p", "Notebook", "-f", "fw", "-e", "ed"}),
           "--product: 'Notebook' isn't a valid value, " + products},
          {create_image({}), "--product is required"},
          {create_image({"-p", "app", "--licensing", "per-seat"}),
           "--licensing: 'per-seat' isn't a valid value, possible values: "
           "{unknown,per-resource,per-replica,per-app}"},
          {{"image", "update", "i1", "-p", "JOB"}, "--product: 'JOB' isn't a valid value, " + products},
          {{"image", "update", "i1", "-n", "a", "--name", "b"}, "--name: At Most 1 required but received 2"},
          {{"image", "update", "i1", "-o", "json"}, "The following arguments were not expected: -o ******"},
          {{"image", "get"}, "IMAGE ID is required"},
          {{"image", "list", "-o", "description"},
           "--output: 'description' isn't a valid value, possible values: {json,yaml,table}"},
          {{"Image", "list"}, "The following arguments were not expected: Image list"},
          {{"image", "version", "create", "i1", "v1"}, "The following argument was not expected: v1"},
          {{"image", "version", "get", "i1"}, "TAG is required"},
          {{"image", "version", "update", "i1", "v1", "--publish", "yes"},
           "--publish: 'yes' isn't a valid value, possible values: {true,false}"},
          {{"image", "version", "update", "i1", "v1", "--publish"},
           "--publish: 1 required PUBLISH:{true,false} missing"},
          {{"image", "version", "ls", "i1"}, "The following arguments were not expected: ls i1"},
          {{"framework", "list", "-t", ""}, "--type: Invalid framework type"},
          {{"framework", "create", "f", "-n", "n", "-D", "d"}, "The following argument was not expected: f"},
          {{"framework", "update", "f", "-o", "json"},
           "The following arguments were not expected: -o ******"},
          {{"qpu-flavor", "create", "-i", "q1", "-n", "n", "-d", "d", "-q", "4294967296"},
           "--qubits: number too large to fit in target type"},
          {{"qpu-flavor", "create", "-i", "q1", "-n", "n", "-d", "d", "-q", "-1"},
           "--qubits: invalid digit found in string"},
          {{"qpu-flavor", "create", "-i", "q1", "-n", "n", "-d", "d"}, "--qubits is required"},
          {{"qpu-flavor", "update", "q1", "-n", "a", "-n", "b"}, "--name: At Most 1 required but received 2"},
          {{"qpu-flavor", "get", "q1", "-o", "table"},
           "--output: 'table' isn't a valid value, possible values: {json,yaml,description}"},
      });
}

TEST(PartnerAdminOptions, HelpShowsEveryValueNameAndHelpText) {
  struct Help {
    std::vector<std::string> command;
    std::vector<std::string> texts;
  };
  const Help helps[] = {
      {{"image", "create"},
       {"-i,--id ID", "Image ID (eg. `pytorch-jupyterlab`)", "-D,--description DESCRIPTION",
        "-s,--source SOURCE",
        "Docker image name (including host and port if not Docker Hub, excluding tag, eg. `pytorch/pytorch`)",
        "-d,--doc-url DOC URL", "Documentation URL (eg. `https://example.com/", "-l,--logo-url LOGO URL",
        "-p,--product PRODUCT", "Product type (eg. `notebook`)", "--licensing LICENSING",
        "Image licencing type (eg. `per-resource`)", "-f,--framework-id FRAMEWORK ID",
        "Framework ID (eg. `pytorch`, required for and limited to notebook images)",
        "-e,--editor-id EDITOR ID",
        "Editor (eg. `jupyterlab`, required for and limited to notebook images)"}},
      {{"image", "update"},
       {"IMAGE ID", ".svg`) Unset by passing an empty string as value",
        "Framework (eg. `pytorch`, for notebook images only). Unset by passing an empty string as value",
        "Editor (eg. `jupyterlab`, for notebook images only). Unset by passing an empty string as value"}},
      {{"image", "version", "list"}, {"Image ID\n"}},
      {{"image", "version", "update"},
       {"TAG", "Image Tag (eg. `pytorch1.9.0-py39-cuda10.2-v22-4`)",
        "-f,--framework-version FRAMEWORK_VERSION",
        "Framework version (eg. `1.9.0`, for notebook image versions only). Unset by passing an empty string "
        "as value",
        "-e,--editor-version EDITOR_VERSION", "Editor (eg. `eg. 1.0.1`, for notebook image versions only).",
        "-p,--publish PUBLISH", "Publish image", "-d,--default DEFAULT",
        "Mark the version as image default"}},
      {{"image", "version", "create"},
       {"-t,--tag TAG",
        "Framework version (eg. `1.9.0`, required for and limited to notebook image versions)",
        "Editor (eg. `eg. 1.0.1`, required for and limited to notebook image versions)"}},
      {{"framework", "list"}, {"-t,--type TYPE", "Filter notebooks by framework type"}},
      {{"framework", "create"},
       {"-i,--id FRAMEWORK ID", "Framework name (eg. `Pytorch`)",
        "Description (eg. `PyTorch is an optimized tensor library for deep learning using GPUs and CPUs.`)",
        "-s,--saved-path SAVED PATH", "Saved path (eg. `/workspace`, multiple occurrences allowed)\n",
        "Framework type (eg. ai)", "-q,--qpu-flavor QPU FLAVOR",
        "Supported QPU flavor ID (eg. `schrodcat`, multiple occurrences allowed). Requires `quantum-qpu` "
        "framework "
        "type (another type will unset supported QPU flavors)"}},
      {{"framework", "update"},
       {"FRAMEWORK ID", ".svg`) Unset by passing an empty string as value",
        "Saved path (eg. `/workspace`, multiple occurrences allowed). Strict update: passed occurrences will "
        "replace "
        "all existing ones. Unset all saved paths by passing a single occurrence with an empty string as "
        "value",
        "Requires `quantum-qpu` framework type. Strict update: passed occurrences will replace all existing "
        "ones. "
        "Can be unset by updating the framework type to another value"}},
      {{"qpu-flavor", "create"},
       {"-i,--id QPU FLAVOR ID", "QPU flavor ID (eg. `schrodcat`)", "-n,--name NAME",
        "QPU flavor name (eg. `SchrodCAT`)", "-d,--description DESCRIPTION",
        "Description (eg. `A simple QPU flavor example.`)", "-q,--qubits QUBITS",
        "QPU Qubits capacity (eg. 10)"}},
      {{"qpu-flavor", "get"}, {"QPU FLAVOR ID", "-o,--output OUTPUT", "Command output format"}},
  };
  for (const Help& help : helps) {
    std::vector<std::string> args = {"partner-admin"};
    args.insert(args.end(), help.command.begin(), help.command.end());
    args.push_back("--help");
    const std::string text = testing::printed_by_parse(args);
    for (const std::string& expected : help.texts) EXPECT_THAT(text, HasSubstr(expected)) << text;
  }
  // The list's output option alone has no help text.
  EXPECT_THAT(testing::printed_by_parse({"partner-admin", "qpu-flavor", "list", "--help"}),
              Not(HasSubstr("Command output format")));
}

}  // namespace
}  // namespace zembu::opts::partner_admin
