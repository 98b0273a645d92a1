/*
 * Declares the five framework commands, each filling its own record type in the FrameworkShim
 * variant. create and update take their common fields from one template, where a flag decides what
 * is required and which notes end the helps. The framework ID is positional for get, update and
 * delete, but an option for create.
 */
#include <CLI/App.hpp>
#include <string_view>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/framework.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts::framework {
namespace {

using utils::add_output;
using utils::add_text;

constexpr std::string_view kIdHelp = "Framework ID (eg. `pytorch`)";
// Starts with a space, and kStrict with a full stop, because both are appended to a help text that
// is already complete.
constexpr std::string_view kUnset = " Unset by passing an empty string as value";
constexpr std::string_view kStrict = ". Strict update: passed occurrences will replace all existing ones";

/// The options `create` and `update` share, with the helps of one or the other: required name and
/// description when creating, and the notes on clearing and replacing when updating.
template <class Record>
void add_framework_fields(CLI::App& app, Record& r, bool update) {
  // Gives an empty string when creating, so each help below appends its note without a branch of
  // its own. The result is a copy, so the temporary string built for the saved paths may end with
  // its statement.
  const auto when_updating = [update](std::string_view text) { return update ? std::string(text) : ""; };
  // The field is a plain string in the create record and an optional in the update record; the
  // same call binds either one.
  CLI::Option* name = add_text(app, "-n,--name", r.name, "NAME", "Framework name (eg. `Pytorch`)");
  CLI::Option* description = add_text(
      app, "-D,--description", r.description, "DESCRIPTION",
      "Description (eg. `PyTorch is an optimized tensor library for deep learning using GPUs and CPUs.`)");
  // An update may leave out both, and its optionals then stay unset, which tells "not given" from
  // "given as empty".
  if (!update) {
    name->required();
    description->required();
  }
  add_text(app, "-d,--doc-url", r.doc_url, "DOC URL",
           "Documentation URL (eg. `https://example.com/docs/pytorch/`)" + when_updating(kUnset));
  add_text(app, "-l,--logo-url", r.logo_url, "LOGO URL",
           "Logo URL (eg. `https://example.com/logos/pytorch.svg`)" + when_updating(kUnset));
  add_text(app, "-s,--saved-path", r.saved_paths, "SAVED PATH",
           "Saved path (eg. `/workspace`, multiple occurrences allowed)" +
               when_updating(
                   std::string(kStrict) +
                   ". Unset all saved paths by passing a single occurrence with an empty string as value"));
  add_text(app, "-t,--type", r.type, "TYPE", "Framework type (eg. ai)");
  // The two commands describe the loss of flavors from opposite sides: update offers a change of
  // type as the way to clear them, create warns that another type drops them.
  add_text(
      app, "-q,--qpu-flavor", r.qpu_flavors, "QPU FLAVOR",
      "Supported QPU flavor ID (eg. `schrodcat`, multiple occurrences allowed). Requires `quantum-qpu` "
      "framework type" +
          (update ? std::string(kStrict) + ". Can be unset by updating the framework type to another value"
                  : std::string(" (another type will unset supported QPU flavors)")));
}

CLI::Option* add_id(CLI::App& app, std::string& id) {
  return add_text(app, "FRAMEWORK ID", id, "FRAMEWORK ID", std::string(kIdHelp))->required();
}

}  // namespace

void add_framework_commands(CLI::App& family, FrameworkShim& shim) {
  add_variant_command<FrameworkListParams>(
      family, "list", "List all frameworks", shim, [](CLI::App& app, FrameworkListParams& r) {
        // Unlike -t of create and update, which is plain text, this value passes through
        // kFrameworkType; the list record counts on a type that is non-empty and has no ASCII
        // capitals.
        utils::add_arg(app, "-t,--type", r.type, "TYPE", "Filter notebooks by framework type",
                       utils::kAnyValue, utils::kFrameworkType);
        utils::add_list_output(app, r.output, utils::kNoFields);
      });
  add_variant_command<FrameworkGetParams>(family, "get", "Get a framework", shim,
                                          [](CLI::App& app, FrameworkGetParams& r) {
                                            add_id(app, r.id);
                                            add_output(app, r.output);
                                          });
  add_variant_command<FrameworkCreateParams>(
      family, "create", "Create a new framework", shim, [](CLI::App& app, FrameworkCreateParams& r) {
        // Here the ID is a required option rather than the positional of add_id, with the same
        // help text.
        add_text(app, "-i,--id", r.id, "FRAMEWORK ID", std::string(kIdHelp))->required();
        add_framework_fields(app, r, false);
        add_output(app, r.output);
      });
  // Neither update nor delete declares an output option, and their records have no field for one.
  add_variant_command<FrameworkUpdateParams>(family, "update", "Update a framework", shim,
                                             [](CLI::App& app, FrameworkUpdateParams& r) {
                                               add_id(app, r.id);
                                               add_framework_fields(app, r, true);
                                             });
  add_variant_command<FrameworkDeleteParams>(
      family, "delete", "Delete a framework", shim,
      [](CLI::App& app, FrameworkDeleteParams& r) { add_id(app, r.id); });
}

}  // namespace zembu::opts::framework
