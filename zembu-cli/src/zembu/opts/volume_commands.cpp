// The options of the `zembu volume` family; the values they read are parsed in volume.cpp.
#include <CLI/App.hpp>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/subcommand.hpp>
#include <zembu/opts/volume.hpp>

namespace zembu::opts::volume {

namespace {

using utils::add_arg;
using utils::kAnyValue;
using utils::kText;

/// A volume bound to a data store needs its alias and prefix; a standalone one takes neither.
void add_create_args(CLI::App& app, VolumeCreate& r) {
  // CLI11 fills positionals in the order they are declared, so this call, ALIAS and PREFIX must
  // keep their sequence: `create data store1 /in` reads container "data", alias "store1" and
  // prefix "/in".
  add_arg(app, "CONTAINER/STANDALONE NAME", r.container, "CONTAINER/STANDALONE NAME",
          "Container or standalone volume name", kAnyValue, kText)
      ->required();
  CLI::Option* alias = add_arg(app, "ALIAS", r.alias, "ALIAS",
                               "Data store alias (for non-standalone volume only)", kAnyValue, kText);
  CLI::Option* prefix =
      add_arg(app, "PREFIX", r.prefix, "PREFIX",
              "Container content path prefix (for non-standalone volume only)", kAnyValue, kText);
  CLI::Option* standalone = utils::add_flag_once(
      app, "--standalone", r.standalone,
      "Use this flag for creating a named standalone volume, not bound to a source (remote) "
      "storage");
  // CLI11 applies an exclusion in both directions, so an alias given with --standalone is an error
  // wherever the flag stands among the words.
  alias->excludes(standalone);
  prefix->excludes(standalone);
  add_arg(app, "--cache", r.cache, "CACHE", "Create volume in cache mode", utils::kBooleans, utils::kBoolean);
  add_arg(app, "-o,--output", r.output, "OUTPUT", "");
  // Once every word is read: which positionals are required depends on --standalone.
  app.parse_complete_callback([&r] {
    // A standalone volume needs its name alone, and the two exclusions above already refuse an
    // alias or prefix beside the flag.
    if (r.standalone) return;
    // The alias is tested first because it is the earlier positional: `create data` reports ALIAS,
    // and `create data store1` reports PREFIX. The callback holds r by reference, so the record
    // must still exist when parsing ends.
    if (!r.alias) throw CLI::RequiredError("ALIAS");
    if (!r.prefix) throw CLI::RequiredError("PREFIX");
  });
}

}  // namespace

// Hangs the get, list, delete and create subcommands on family, all tied to the same shim. Each
// callback receives the record of its own command type and declares the options that fill it.
void add_volume_commands(CLI::App& family, VolumeShim& shim) {
  add_variant_command<VolumeGet>(family, "get", "Get volume", shim, [](CLI::App& app, VolumeGet& r) {
    add_arg(app, "ID", r.id, "ID", "Volume id", kAnyValue, kText)->required();
    utils::add_output(app, r.output);
  });
  add_variant_command<VolumeList>(family, "list", "List volumes", shim, [](CLI::App& app, VolumeList& r) {
    utils::add_list_output(app, r.output, {.possible_values = kVolumeListFields});
  })->alias("ls");
  add_variant_command<VolumeDelete>(
      family, "delete", "Permanently delete a volume unless it's still used by other entities", shim,
      [](CLI::App& app, VolumeDelete& r) {
        add_arg(app, "ID", r.id, "ID", "List of volume id(s)", kAnyValue, kText);
        utils::add_flag_once(app, "-f,--force", r.force,
                             "Whether or not to force deletion without "
                             "confirmation prompt");
      });
  add_variant_command<VolumeCreate>(family, "create", "Create a new volume", shim, add_create_args);
}

}  // namespace zembu::opts::volume
