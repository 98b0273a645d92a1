/*
 * Second half of the dispatch begun in declare_command, for the store and settings families. Each
 * case pairs a family's shim type with the function that declares its subcommands, and
 * add_variant_command binds the two to `opts`. The caller must pass only ids that have a case
 * here.
 */
#include <CLI/App.hpp>
#include <utility>
#include <zembu/opts/commands.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts {

CLI::App* declare_store_command(CLI::App& root, const CommandInfo& info, Opts& opts) {
  std::string name(info.name), help(info.help);
  switch (info.id) {
    case Command::Data:
      return add_variant_command<data::DataShim>(root, name, help, opts, data::add_data_commands);
    case Command::Bucket:
      return add_variant_command<bucket::BucketShim>(root, name, help, opts, bucket::add_bucket_commands);
    case Command::Datastore:
      return add_variant_command<data_store::DataStoreShim>(root, name, help, opts,
                                                            data_store::add_data_store_commands);
    case Command::Volume:
      return add_variant_command<volume::VolumeShim>(root, name, help, opts, volume::add_volume_commands);
    case Command::Config:
      return add_variant_command<config::ConfigShim>(root, name, help, opts, config::add_config_commands);
    case Command::Feature:
      return add_variant_command<feature::FeatureShim>(root, name, help, opts, feature::add_feature_commands);
    case Command::Capabilities:
      return add_variant_command<capabilities::CapabilitiesShim>(root, name, help, opts,
                                                                 capabilities::add_capabilities_commands);
    // The switch covers just part of Command, so the other values land here and run into
    // std::unreachable, which is undefined behaviour rather than an error report.
    default:
      break;
  }
  std::unreachable();
}

}  // namespace zembu::opts
