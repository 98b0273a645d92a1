// The options of `zembu config`: list the configurations, show one, make one current, and set the
// upload segment size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <zembu/opts/utils.hpp>

namespace CLI {
class App;
}

namespace zembu::opts::config {

/// `zembu config list` (also `ls`).
struct ConfigList {
  utils::ListOutput output;
  bool operator==(const ConfigList&) const = default;
};

/// `zembu config get CONFIG_NAME`.
struct ConfigGet {
  std::string config_name;
  std::optional<utils::OutputObject> output;
  bool operator==(const ConfigGet&) const = default;
};

/// `zembu config set CONFIG_NAME`.
struct ConfigSet {
  std::string config_name;
  std::optional<utils::OutputObject> output;
  bool operator==(const ConfigSet&) const = default;
};

/// `zembu config set-files-segment-size FILES_SEGMENT_SIZE`; the handler checks the bounds.
struct ConfigSetFilesSegmentSize {
  std::uint64_t files_segment_size = 0;
  bool operator==(const ConfigSetFilesSegmentSize&) const = default;
};

struct ConfigShim {
  std::variant<std::monostate, ConfigList, ConfigGet, ConfigSet, ConfigSetFilesSegmentSize> command;
  bool operator==(const ConfigShim&) const = default;
};

/// Declares list (alias ls), get, set and set-files-segment-size under the `config` command.
void add_config_commands(CLI::App& family, ConfigShim& shim);

}  // namespace zembu::opts::config
