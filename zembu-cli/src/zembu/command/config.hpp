// `zembu config`: the configurations of config.json, listed, shown, made current, and the upload
// segment size. No platform call; changes are saved to config.json at once.
#pragma once

#include <zembu/dispatch.hpp>
#include <zembu/opts/config.hpp>

namespace zembu::command::config {

/// Every configuration as a table (the current one's row in green), JSON or YAML.
dispatch::Result run(const opts::config::ConfigList& options, dispatch::Env& env);
/// The named configuration, as a description unless asked otherwise; NorvalisConfig naming it when
/// the set has none by that exact name.
dispatch::Result run(const opts::config::ConfigGet& options, dispatch::Env& env);
/// Makes the named configuration current, saves the set and prints the configuration; NorvalisConfig
/// when there is none by that name (nothing saved) or the set cannot be saved.
dispatch::Result run(const opts::config::ConfigSet& options, dispatch::Env& env);
/// Sets the upload segment size (100 MiB to 500 MiB), saves the set and says the new size;
/// NorvalisConfig when out of bounds (nothing saved) or the set cannot be saved.
dispatch::Result run(const opts::config::ConfigSetFilesSegmentSize& options, dispatch::Env& env);

}  // namespace zembu::command::config
