/*
 * Declares the subcommands that manage QPU flavors and binds what the user types into one record
 * per subcommand. Each lambda runs when its subcommand's options are declared, which may be put
 * off until a word of the command line names that subcommand; after parsing, the chosen record is
 * copied into `shim.command`. Create and update share a template for their common fields, while
 * get, update and delete share one positional ID.
 */
#include <CLI/App.hpp>
#include <string_view>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/qpu_flavor.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts::qpu_flavor {
namespace {

using utils::add_arg;
using utils::add_output;
using utils::add_text;

constexpr std::string_view kIdHelp = "QPU flavor ID (eg. `schrodcat`)";

/// The name, description and qubits of `create` (all required) and `update` (none required).
template <class Record>
void add_flavor_fields(CLI::App& app, Record& r, bool required) {
  // These calls must compile for both records: `r.name` is a std::string in create but a
  // std::optional in update.
  CLI::Option* options[] = {
      add_text(app, "-n,--name", r.name, "NAME", "QPU flavor name (eg. `SchrodCAT`)"),
      add_text(app, "-d,--description", r.description, "DESCRIPTION",
               "Description (eg. `A simple QPU flavor example.`)"),
      add_arg(app, "-q,--qubits", r.qubits, "QUBITS", "QPU Qubits capacity (eg. 10)"),
  };
  // With `required` false, an omitted option leaves its optional field unset, so update can tell
  // "not given" from a given value.
  if (required)
    for (CLI::Option* option : options) option->required();
}

// The name has no leading dash, which makes it a positional to CLI11.
CLI::Option* add_id(CLI::App& app, std::string& id) {
  return add_text(app, "QPU FLAVOR ID", id, "QPU FLAVOR ID", std::string(kIdHelp))->required();
}

}  // namespace

void add_qpu_flavor_commands(CLI::App& family, QPUFlavorShim& shim) {
  // The list's output option alone has no help text.
  add_variant_command<QPUFlavorListParams>(family, "list", "List all QPU flavors", shim,
                                           [](CLI::App& app, QPUFlavorListParams& r) {
                                             add_arg(app, "-o,--output", r.output.output, "OUTPUT", "");
                                           });
  add_variant_command<QPUFlavorGetParams>(family, "get", "Get a QPU flavor", shim,
                                          [](CLI::App& app, QPUFlavorGetParams& r) {
                                            add_id(app, r.id);
                                            add_output(app, r.output);
                                          });
  add_variant_command<QPUFlavorCreateParams>(
      family, "create", "Create a new QPU flavor", shim, [](CLI::App& app, QPUFlavorCreateParams& r) {
        // Unlike the other subcommands, create takes the ID as an option, so `add_id` does not fit
        // here.
        add_text(app, "-i,--id", r.id, "QPU FLAVOR ID", std::string(kIdHelp))->required();
        add_flavor_fields(app, r, true);
        add_output(app, r.output);
      });
  add_variant_command<QPUFlavorUpdateParams>(family, "update", "Update a QPU flavor", shim,
                                             [](CLI::App& app, QPUFlavorUpdateParams& r) {
                                               add_id(app, r.id);
                                               add_flavor_fields(app, r, false);
                                             });
  add_variant_command<QPUFlavorDeleteParams>(
      family, "delete", "Delete a QPU flavor", shim,
      [](CLI::App& app, QPUFlavorDeleteParams& r) { add_id(app, r.id); });
}

}  // namespace zembu::opts::qpu_flavor
