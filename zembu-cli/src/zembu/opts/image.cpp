/*
 * Declares the image commands and, one level down, the image version commands. Each subcommand
 * ties its options to one record type of a shim's variant, and the version family is itself an
 * alternative of the image shim. Small helpers keep the shared positionals, product option and
 * component versions alike across commands. One rule, that a notebook image names its framework
 * and editor, depends on an option's value and is checked by a function of its own.
 */
#include <CLI/App.hpp>
#include <array>
#include <string_view>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/image.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts::image {
namespace {

using utils::add_arg;
using utils::add_output;
using utils::add_text;

// Products are stored as text, so check_notebook compares with the spelling used here; renaming
// "notebook" means changing both places.
constexpr std::array<std::string_view, 4> kProducts = {"unknown", "job", "notebook", "app"};
constexpr std::array<std::string_view, 4> kLicensings = {"unknown", "per-resource", "per-replica", "per-app"};

// Starts with a space because unset() appends it to a finished sentence.
constexpr std::string_view kUnset = " Unset by passing an empty string as value";
constexpr std::string_view kIdHelp = "Image ID (eg. `pytorch-jupyterlab`)";
constexpr std::string_view kTagHelp = "Image Tag (eg. `pytorch1.9.0-py39-cuda10.2-v22-4`)";
constexpr std::string_view kNameHelp = "Image name (eg. `Pytorch + Jupyterlab`)";
constexpr std::string_view kDescriptionHelp = "Description (eg. `PyTorch + Jupyterlab notebooks`)";
constexpr std::string_view kSourceHelp =
    "Docker image name (including host and port if not Docker Hub, excluding tag, eg. `pytorch/pytorch`)";
constexpr std::string_view kDocUrlHelp = "Documentation URL (eg. `https://example.com/docs/pytorch/`)";
constexpr std::string_view kLogoUrlHelp = "Logo URL (eg. `https://example.com/logos/pytorch.svg`)";
constexpr std::string_view kProductHelp = "Product type (eg. `notebook`)";

std::string unset(std::string_view help) {
  return std::string(help) + std::string(kUnset);
}

// The ID is positional wherever this helper is used; creating an image takes it as the option -i
// instead.
CLI::Option* add_image_id(CLI::App& app, std::string& id, std::string_view help = kIdHelp) {
  return add_text(app, "IMAGE ID", id, "IMAGE ID", std::string(help))->required();
}

// Used by the commands that address an existing version. Creating one takes the tag as the
// required option -t.
CLI::Option* add_tag(CLI::App& app, std::string& tag) {
  return add_text(app, "TAG", tag, "TAG", std::string(kTagHelp))->required();
}

/// `-p, --product`: one of the product names, kept as text.
template <class Target>
CLI::Option* add_product(CLI::App& app, Target& product) {
  // The option is returned so that create can add required() to it, while update leaves it
  // optional.
  return add_arg(app, "-p,--product", product, "PRODUCT", std::string(kProductHelp), kProducts, utils::kText);
}

/// `-f` and `-e`: the versions of a notebook image version's framework and editor.
void add_component_versions(CLI::App& app, std::optional<std::string>& framework_version,
                            std::optional<std::string>& editor_version, std::string_view rule) {
  // The parenthesis opened here is closed by `rule`, so each rule must contain the closing one.
  // Creating gives "(eg. `1.9.0`, required for and limited to notebook image versions)"; updating
  // gives "(eg. `1.9.0`, for notebook image versions only). Unset by passing an empty string as
  // value".
  add_text(app, "-f,--framework-version", framework_version, "FRAMEWORK_VERSION",
           "Framework version (eg. `1.9.0`, " + std::string(rule));
  add_text(app, "-e,--editor-version", editor_version, "EDITOR_VERSION",
           "Editor (eg. `eg. 1.0.1`, " + std::string(rule));
}

/// A notebook image names its framework and editor; the parser cannot tie them to the product.
void check_notebook(const ImageCreateParams& r) {
  // Other products pass at once, whatever options they carry.
  if (r.product != "notebook") return;
  // has_value() asks whether the option was given, not whether its text is empty. The pairs are
  // tried in order, so with both missing the error names --framework-id.
  for (const auto& [given, option] : {std::pair{r.framework_id.has_value(), "--framework-id"},
                                      std::pair{r.editor_id.has_value(), "--editor-id"}}) {
    // With an exit code as second argument CLI11 takes the message as it stands; the constructor
    // with a name alone would append its own " is required".
    if (!given)
      throw CLI::RequiredError(std::string(option) + " is required when --product is notebook",
                               CLI::ExitCodes::RequiredError);
  }
}

// Has the same shape as the lambdas given to add_variant_command, an app and the record to fill,
// which lets it be passed as the declaring function of the version command. ImageVersionShim is
// thus both a record of the outer shim and the shim of the commands below.
void add_version_commands(CLI::App& family, ImageVersionShim& shim) {
  add_variant_command<ImageVersionListParams>(family, "list", "List all image versions", shim,
                                              [](CLI::App& app, ImageVersionListParams& r) {
                                                // A shorter help than the default, without the
                                                // example.
                                                add_image_id(app, r.image_id, "Image ID");
                                                utils::add_list_output(app, r.output, utils::kNoFields);
                                              });
  add_variant_command<ImageVersionGetParams>(family, "get", "Get an image version", shim,
                                             [](CLI::App& app, ImageVersionGetParams& r) {
                                               add_image_id(app, r.image_id);
                                               add_tag(app, r.tag);
                                               add_output(app, r.output);
                                             });
  add_variant_command<ImageVersionCreateParams>(
      family, "create", "Create a new image version", shim, [](CLI::App& app, ImageVersionCreateParams& r) {
        add_image_id(app, r.image_id);
        add_text(app, "-t,--tag", r.tag, "TAG", std::string(kTagHelp))->required();
        add_component_versions(app, r.framework_version, r.editor_version,
                               "required for and limited to notebook image versions)");
        add_output(app, r.output);
      });
  // Mirroring takes just the ID and the tag, and has no output option.
  add_variant_command<ImageVersionMirrorParams>(
      family, "mirror", "Start mirroring an image version to the Lab Kits mirror repository", shim,
      [](CLI::App& app, ImageVersionMirrorParams& r) {
        add_image_id(app, r.image_id);
        add_tag(app, r.tag);
      });
  add_variant_command<ImageVersionUpdateParams>(
      family, "update", "Update an image version", shim, [](CLI::App& app, ImageVersionUpdateParams& r) {
        add_image_id(app, r.image_id);
        add_tag(app, r.tag);
        // unset() returns a temporary string, which lasts until this call is over; the helper
        // copies the rule into its help texts before that.
        add_component_versions(app, r.framework_version, r.editor_version,
                               unset("for notebook image versions only)."));
        // Both settings take a value instead of being bare flags, so an update can turn either one
        // off as well as on. In this command -p and -d stand for publish and default, while for
        // images they are product and documentation URL.
        add_arg(app, "-p,--publish", r.publish, "PUBLISH", "Publish image", utils::kBooleans,
                utils::kBoolean);
        // The field ends in an underscore because `default` is a C++ keyword.
        add_arg(app, "-d,--default", r.default_, "DEFAULT", "Mark the version as image default",
                utils::kBooleans, utils::kBoolean);
      });
  add_variant_command<ImageVersionDeleteParams>(family, "delete", "Delete an image version", shim,
                                                [](CLI::App& app, ImageVersionDeleteParams& r) {
                                                  add_image_id(app, r.image_id);
                                                  add_tag(app, r.tag);
                                                });
}

}  // namespace

// Both shims are filled through references held by the declared options, so `shim` must outlive
// the parsing of `family`.
void add_image_commands(CLI::App& family, ImageShim& shim) {
  add_variant_command<ImageListParams>(
      family, "list", "List all images", shim,
      [](CLI::App& app, ImageListParams& r) { utils::add_list_output(app, r.output, utils::kNoFields); });
  add_variant_command<ImageGetParams>(family, "get", "Get an image", shim,
                                      [](CLI::App& app, ImageGetParams& r) {
                                        add_image_id(app, r.id);
                                        add_output(app, r.output);
                                      });
  add_variant_command<ImageCreateParams>(
      family, "create", "Create a new image", shim,
      [](CLI::App& app, ImageCreateParams& r) {
        add_text(app, "-i,--id", r.id, "ID", std::string(kIdHelp))->required();
        add_text(app, "-n,--name", r.name, "NAME", std::string(kNameHelp))->required();
        // Unlike the ID, name, source and product, the description may be left out.
        add_text(app, "-D,--description", r.description, "DESCRIPTION", std::string(kDescriptionHelp));
        add_text(app, "-s,--source", r.source, "SOURCE", std::string(kSourceHelp))->required();
        add_text(app, "-d,--doc-url", r.doc_url, "DOC URL", std::string(kDocUrlHelp));
        add_text(app, "-l,--logo-url", r.logo_url, "LOGO URL", std::string(kLogoUrlHelp));
        add_product(app, r.product)->required();
        // Has no short form; -l already belongs to --logo-url in this command.
        add_arg(app, "--licensing", r.licensing, "LICENSING", "Image licencing type (eg. `per-resource`)",
                kLicensings, utils::kText);
        // Not marked required, because the need depends on the product: check_notebook, passed
        // after this lambda, asks for it when the product is notebook.
        add_text(app, "-f,--framework-id", r.framework_id, "FRAMEWORK ID",
                 "Framework ID (eg. `pytorch`, required for and limited to notebook images)");
        add_text(app, "-e,--editor-id", r.editor_id, "EDITOR ID",
                 "Editor (eg. `jupyterlab`, required for and limited to notebook images)");
        add_output(app, r.output);
      },
      check_notebook);
  // The ID picks the image and is the one required argument. No check like check_notebook is
  // passed here, so a product can be given without a framework or an editor.
  add_variant_command<ImageUpdateParams>(
      family, "update", "Update an image", shim, [](CLI::App& app, ImageUpdateParams& r) {
        add_image_id(app, r.id);
        add_text(app, "-n,--name", r.name, "NAME", std::string(kNameHelp));
        add_text(app, "-D,--description", r.description, "DESCRIPTION", std::string(kDescriptionHelp));
        add_text(app, "-s,--source", r.source, "SOURCE", std::string(kSourceHelp));
        add_text(app, "-d,--doc-url", r.doc_url, "DOC URL", std::string(kDocUrlHelp));
        add_text(app, "-l,--logo-url", r.logo_url, "LOGO URL", unset(kLogoUrlHelp));
        add_product(app, r.product);
        // The sentence ends with its full stop before unset() adds the note on clearing, so the
        // help reads as two sentences.
        add_text(app, "-f,--framework-id", r.framework_id, "FRAMEWORK ID",
                 unset("Framework (eg. `pytorch`, for notebook images only)."));
        add_text(app, "-e,--editor-id", r.editor_id, "EDITOR ID",
                 unset("Editor (eg. `jupyterlab`, for notebook images only)."));
      });
  add_variant_command<ImageDeleteParams>(
      family, "delete", "Delete an image", shim,
      [](CLI::App& app, ImageDeleteParams& r) { add_image_id(app, r.id); });
  // Nests a whole family: the record made for `version` is a shim, and the function passed
  // declares the subcommands that fill it. A parsed version command therefore sits two variants
  // deep, first in ImageShim and then in ImageVersionShim.
  add_variant_command<ImageVersionShim>(family, "version", "Sub-commands for image versions management", shim,
                                        add_version_commands);
}

}  // namespace zembu::opts::image
