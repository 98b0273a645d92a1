/*
 * Carries out the config subcommands on the set of configurations that Config::get_all loads. The
 * listing and get only read that set and print from it. The two setters alter the set in memory,
 * write it out through save and print only once the write has succeeded, so a rejected value or a
 * failed save returns its error with no success output.
 */
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>
#include <zembu/command/config.hpp>
#include <zembu/config/view.hpp>
#include <zembu/utils/ui/printer.hpp>

namespace zembu::command::config {
namespace {

namespace cc = zembu_common::config;
using opts::utils::OutputObject;
using utils::error::Error;
using utils::ui::printer::printed;
using utils::ui::printer::Printer;
using zembu::config::Config;
using zembu_common::config::ConfigName;

/// The entry of the set named `name`, as get and set print it.
dispatch::Result print_entry(const cc::AllConfig& set, const ConfigName& name, const cc::Config& config,
                             const std::optional<OutputObject>& output) {
  // The segment size belongs to the whole set, not to one configuration, so it is taken from the
  // set and joined to the entry here.
  const Config entry = Config::make(name, set.files_segment_size, config);
  return printed(Printer::print_object(entry, output.value_or(OutputObject::Description).into_output()));
}

/// Saves the set over config.json; refused when the file there could not be loaded.
dispatch::Result save(const cc::ConfigFile& file) {
  if (auto saved = file.save(); !saved) return std::unexpected(Error(std::move(saved.error())));
  return {};
}

}  // namespace

dispatch::Result run(const opts::config::ConfigList& options, dispatch::Env&) {
  auto file = Config::get_all();
  // A reference into the loaded file, so `file` has to stay alive for as long as the set is read.
  const cc::AllConfig& set = file->config();
  std::vector<zembu::config::SelectableItem> items;
  items.reserve(set.configs.size());
  for (const auto& [name, config] : set.configs)
    items.push_back({Config::make(ConfigName::from(name), set.files_segment_size, config),
                     name == set.current_config_name.text()});
  return printed(Printer::print_list(items, options.output.into_output()));
}

dispatch::Result run(const opts::config::ConfigGet& options, dispatch::Env&) {
  auto file = Config::get_all();
  const cc::AllConfig& set = file->config();
  const auto name = ConfigName::from(options.config_name);
  // Null when the set has no such name, so it has to be checked before print_entry dereferences
  // it.
  const cc::Config* config = set.get_config(name);
  // Printing nothing would tell a script that asked for a misspelt name that all went well.
  if (!config) return std::unexpected(Error(cc::Error{cc::Error::ConfigNameNotFound{name}}));
  return print_entry(set, name, *config, options.output);
}

dispatch::Result run(const opts::config::ConfigSet& options, dispatch::Env&) {
  auto file = Config::get_all();
  cc::AllConfig& set = file->config();
  // This changes only the set in memory; an unknown name returns below, before anything is
  // written.
  auto current = set.set_current_config(ConfigName::from(options.config_name));
  if (!current) return std::unexpected(Error(std::move(current.error())));
  if (auto saved = save(*file); !saved) return saved;
  return print_entry(set, set.current_config_name, current->get(), options.output);
}

dispatch::Result run(const opts::config::ConfigSetFilesSegmentSize& options, dispatch::Env&) {
  auto file = Config::get_all();
  // The setter checks the bounds itself, and its refusal skips the save.
  if (auto set = file->config().set_files_segment_size(options.files_segment_size); !set)
    return std::unexpected(Error(std::move(set.error())));
  if (auto saved = save(*file); !saved) return saved;
  const std::string line = fmt::format("New file upload segment size is {}\n",
                                       zembu_grpc::display::human_bytes(options.files_segment_size));
  // Output to stdout may sit in a buffer, so a failed write can show up only at the flush; errno
  // is read straight after, before another call can change it.
  if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
    return std::unexpected(Error(std::error_code(errno, std::system_category())));
  return {};
}

}  // namespace zembu::command::config
