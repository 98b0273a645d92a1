/*
 * Builds the `capabilities` command tree and ties each leaf to one record type.
 * add_capabilities_commands makes a group per catalogue section and passes the group and the
 * shared shim to add_get or add_list. These name the record as a template argument and give
 * add_variant_command a callback that declares the options. A section's filters enter through the
 * callable handed to add_list, so the output options are declared the same way for every list.
 */
#include <CLI/App.hpp>
#include <string_view>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/capabilities.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts::capabilities {
namespace {

using utils::add_arg;
using utils::kAnyValue;
using utils::kFrameworkType;
using utils::kText;

void add_id(CLI::App& app, std::string& id, std::string help) {
  add_arg(app, "ID", id, "ID", std::move(help), kAnyValue, kText)->required();
}

/// `--compatible-with-framework`, the filter of the editor and QPU-flavor lists.
void add_compatible_with_framework(CLI::App& app, std::optional<std::string>& filter, std::string help) {
  add_arg(app, "--compatible-with-framework", filter, "COMPATIBLE_WITH_FRAMEWORK", std::move(help), kAnyValue,
          kText);
}

/// The group `name` under `family`, which needs one of its own subcommands.
CLI::App& add_group(CLI::App& family, std::string name, std::string help) {
  // CLI11 keeps the subcommand in its parent, so the returned reference stays good for as long as
  // `family` lives.
  return *family.add_subcommand(std::move(name), std::move(help));
}

/// `list` (alias `ls`) under `group` with `help`, into a Record whose -o `bind` declares after the
/// record's own options.
template <class Record, class Bind>
void add_list(CLI::App& group, std::string help, CapabilitiesShim& shim, Bind bind) {
  // `bind` is captured by value, so the callback has its own copy and stays usable after add_list
  // returns.
  add_variant_command<Record>(group, "list", std::move(help), shim, [bind](CLI::App& app, Record& r) {
    bind(app, r);
    utils::add_list_output(app, r.output, utils::kNoFields);
  })->alias("ls");
}

/// `get ID [-o OUTPUT]` under `group`.
template <class Record>
void add_get(CLI::App& group, std::string help, std::string id_help, CapabilitiesShim& shim) {
  add_variant_command<Record>(group, "get", std::move(help), shim,
                              [id_help = std::move(id_help)](CLI::App& app, Record& r) {
                                // The lambda is not mutable, so `id_help` is const here and add_id
                                // receives a copy; a second run would still find the text whole.
                                add_id(app, r.id, id_help);
                                utils::add_output(app, r.output);
                              });
}

// The second parameter is `auto&` so that one callable fits both FlavorList and AppList, whose
// only field is `output`.
constexpr auto kNoFilter = [](CLI::App&, auto&) {};

}  // namespace

void add_capabilities_commands(CLI::App& family, CapabilitiesShim& shim) {
  add_variant_command<Quota>(family, "quota",
                             "Get list of quota for the project which we are authenticated for", shim,
                             [](CLI::App& app, Quota& r) { utils::add_output(app, r.output); });

  // A group has no record of its own: `flavor get X` ends as a FlavorGet with id X, in the same
  // shim that `quota` fills.
  CLI::App& flavor = add_group(family, "flavor", "Get list of flavors available");
  add_get<FlavorGet>(flavor, "Get flavor information", "Flavor id", shim);
  add_list<FlavorList>(flavor, "List available flavors", shim, kNoFilter);

  CLI::App& framework = add_group(family, "framework", "Get list of frameworks for notebooks");
  add_get<CapabilitiesFrameworkGet>(framework, "Get notebook framework information", "Framework id", shim);
  add_list<CapabilitiesFrameworkList>(
      framework, "List available notebook frameworks", shim, [](CLI::App& app, CapabilitiesFrameworkList& r) {
        add_arg(app, "--compatible-with-editor", r.compatible_with_editor, "COMPATIBLE_WITH_EDITOR",
                "Only list frameworks compatible with this editor", kAnyValue, kText);
        // The rule on `framework_type` (never empty, lower case) has to come from kFrameworkType,
        // as nothing else in this lambda touches the value; kText would not stand in for it.
        add_arg(app, "-t,--type", r.framework_type, "TYPE", "Filter notebooks by framework type", kAnyValue,
                kFrameworkType);
      });

  CLI::App& editor = add_group(family, "editor", "Get list of editors for notebooks");
  add_get<EditorGet>(editor, "Get notebook editor information", "Editor id", shim);
  add_list<EditorList>(editor, "List available notebook editors", shim, [](CLI::App& app, EditorList& r) {
    add_compatible_with_framework(app, r.compatible_with_framework,
                                  "Only list editors compatible with this framework");
  });

  // Only `list` is declared, matching CapabilitiesShim, which has no record for a `get` of this
  // group.
  CLI::App& app_images = add_group(family, "app", "Get list of partner images available for Serve Box Apps");
  add_list<AppList>(app_images, "List of partner images available for Serve Box Apps", shim, kNoFilter);

  CLI::App& qpu = add_group(family, "qpu-flavor", "Get list of QPU flavors");
  add_get<CapabilitiesQPUFlavorGet>(qpu, "Get QPU flavor information", "QPU flavor id", shim);
  add_list<CapabilitiesQPUFlavorList>(
      qpu, "List available QPU flavors", shim, [](CLI::App& app, CapabilitiesQPUFlavorList& r) {
        add_compatible_with_framework(app, r.compatible_with_framework,
                                      "Only list QPU flavors compatible with this framework");
      });
}

}  // namespace zembu::opts::capabilities
