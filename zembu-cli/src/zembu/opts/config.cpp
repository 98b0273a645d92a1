/*
 * Declares the `config` subcommands, each filling its own record in ConfigShim. `get` and `set`
 * take the same arguments and share add_named, so the record type alone tells the handler whether
 * to show a configuration or make it current.
 */
#include <CLI/App.hpp>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/config.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts::config {
namespace {

/// The required positional CONFIG_NAME and -o/--output of `get` and `set`.
template <class Record>
void add_named(CLI::App& family, std::string name, ConfigShim& shim) {
  add_variant_command<Record>(family, std::move(name), "", shim, [](CLI::App& app, Record& record) {
    app.add_option("CONFIG_NAME", record.config_name, "")->required();
    utils::add_output(app, record.output);
  });
}

}  // namespace

void add_config_commands(CLI::App& family, ConfigShim& shim) {
  add_variant_command<ConfigList>(
      family, "list", "List of available configurations", shim,
      [](CLI::App& app, ConfigList& record) { utils::add_list_output(app, record.output, utils::kNoFields); })
      ->alias("ls");
  add_named<ConfigGet>(family, "get", shim);
  add_named<ConfigSet>(family, "set", shim);
  add_variant_command<ConfigSetFilesSegmentSize>(
      family, "set-files-segment-size", "", shim, [](CLI::App& app, ConfigSetFilesSegmentSize& record) {
        // Being required, the argument must be typed, so the record's default of 0 does not stand
        // in for a forgotten size.
        utils::add_arg(app, "FILES_SEGMENT_SIZE", record.files_segment_size, "FILES_SEGMENT_SIZE",
                       "Size of large files segments")
            ->required();
      });
}

}  // namespace zembu::opts::config
