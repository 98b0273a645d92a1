// The program's view of config.json: the process's configuration set, loaded once, and the entry
// every command takes as the current configuration, with its table, description, JSON and YAML
// forms.
#pragma once

#include <cstdint>
#include <descriptor/record.hpp>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <zembu_common/config.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/display.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu::config {

/// The name of the placeholder entry and of the empty set's current configuration.
inline constexpr std::string_view kDefaultConfigName = "default";
/// Where the per-region configuration files are offered, named when none could be loaded.
inline constexpr std::string_view kConfigDownloadSite = "https://config.zembu.invalid/";

/// `<home>/.config/zembu`; stops the program without a home folder.
std::filesystem::path config_dir();
/// `<home>/.config/zembu/config.json`, where every configuration change is saved.
std::filesystem::path custom_config_path();

/// Ends the run on a file of the program's own folder that cannot be loaded: writes on standard
/// error "The <what> <path> cannot be loaded: <reason>", the link the path is when it is one, and
/// what to do, then ends the process with code 1. Nothing of the process is run down, as other
/// threads may be waiting for the store being loaded.
[[noreturn]] void stop_on_unloadable(std::string_view what, const std::filesystem::path& path,
                                     std::string_view reason);

class ConfigGuard;

/// One configuration as the commands see it: its name, the upload segment size and its endpoints.
struct Config {
  zembu_common::config::ConfigName name;
  std::uint64_t files_segment_size = zembu_common::config::kDefaultFilesSegmentSize;
  zembu_common::config::Config config;

  /// The entry `name` with `size` (the default segment size when none) and the endpoints `config`.
  static Config make(zembu_common::config::ConfigName name, std::optional<std::uint64_t> size,
                     zembu_common::config::Config config);
  /// The entry standing in when no configuration is current: named "default", with reserved hosts
  /// that never resolve, so no token is sent anywhere by accident.
  static Config placeholder();

  /// Exclusive access to the process's configuration set, loading it on the first call; a set that
  /// cannot be loaded gives a warning on standard error and the empty set. Do not call get() while
  /// holding it.
  static ConfigGuard get_all();
  /// The current configuration's entry, or the placeholder when the set has none by that name.
  static Config get();
  /// The name of the entry get() gives.
  static zembu_common::config::ConfigName get_config_name();
  /// The current entry of `set`, or the placeholder.
  static Config current_of(const zembu_common::config::AllConfig& set);

  static constexpr std::string_view type_name = "Config";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = Config;
    return zembu_grpc::field_list(
        field<&T::name>(0, "name").json("name"),
        field<&T::files_segment_size>(0, "files_segment_size").json("files_segment_size"),
        field<&T::config>(0, "config").json("config"));
  }
  bool operator==(const Config&) const = default;
};

/// A configuration of the set, marked when it is the current one.
struct SelectableItem {
  Config item;
  bool is_selected = false;

  static constexpr std::string_view type_name = "SelectableItem";
  static constexpr std::string_view package = "";
  static constexpr auto fields() {
    return zembu_grpc::field_list(zembu_grpc::field<&SelectableItem::item>(0, "item"));
  }
  bool operator==(const SelectableItem&) const = default;
};

/// The JSON and YAML forms of a listed configuration are those of its entry: the mark is shown
/// only by the colour of its table row.
void json_write(zembu_grpc::json::Emitter& e, const SelectableItem& item);
bool json_read(zembu_grpc::json::Reader& r, SelectableItem& item);

/// Exclusive access to the process's configuration set, released when the guard goes away.
class ConfigGuard {
 public:
  zembu_common::config::ConfigFile& operator*() const { return *file_; }
  zembu_common::config::ConfigFile* operator->() const { return file_; }

 private:
  friend struct Config;
  ConfigGuard(zembu_common::config::ConfigFile& file, std::unique_lock<std::mutex> lock)
      : file_(&file), lock_(std::move(lock)) {}

  zembu_common::config::ConfigFile* file_;
  std::unique_lock<std::mutex> lock_;
};

/// Name, segment size and the endpoints' own columns behind "config."; described with the endpoints
/// nested under "Config".
constexpr auto describe_view(const Config*) {
  using namespace descriptor::view;
  return descriptor::record<Config>(
      column<&Config::name>("name").heading("NAME"),
      column<&Config::files_segment_size>("files_segment_size").as(zembu_grpc::display::human_bytes),
      column<&Config::config>("config"));
}

}  // namespace zembu::config

/// A listed configuration shows its entry's cells, in green on the current one's row.
template <>
struct descriptor::Describe<zembu::config::SelectableItem>
    : descriptor::DescribeDefaults<zembu::config::SelectableItem> {
  static std::optional<std::string> header_name(std::string_view key);
  static std::vector<std::string> headers();
  static std::vector<std::string> default_headers() { return {"item.name", "item.config.api_http_url"}; }
  static std::string to_field(const zembu::config::SelectableItem& item, std::string_view key);
};

/// The records of the configuration view. Their codecs are compiled in codecs.cpp only.
#define ZEMBU_CLI_CONFIG_VIEW_RECORDS(X) \
  X(zembu::config::Config)               \
  X(zembu::config::SelectableItem)
ZEMBU_CLI_CONFIG_VIEW_RECORDS(ZEMBU_DECLARE_CODECS)
DESCRIPTOR_DECLARE_VIEW(zembu::config::Config)  // compiled in views.cpp
