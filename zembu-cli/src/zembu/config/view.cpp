#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <descriptor/ansi.hpp>
#include <zembu/config/view.hpp>
#include <zembu/utils/fatal.hpp>
#include <zembu_common/log/stderr.hpp>
#include <zembu_common/utils/error_kind.hpp>
#include <zembu_common/utils/platform.hpp>
#include <zembu_grpc/platform.hpp>

namespace zembu::config {
namespace {

namespace cc = zembu_common::config;
using cc::ConfigName;
using cc::kDefaultFilesSegmentSize;

/// A URL of the program's own, known to parse.
zembu_common::utils::http::Url constant_url(std::string_view text) {
  auto url = zembu_common::utils::http::Url::parse(text);
  if (!url) utils::fatal("Unexpected error: " + url.error().text());
  return *url;
}

/// The set of the process, loaded on first use.
struct ConfigStore {
  std::mutex mutex;
  cc::ConfigFile file;

  ConfigStore() : file(cc::ConfigFile::load(custom_config_path())) {
    // Loaded once per run, so each warning is given once.
    if (const auto& warning = file.warning())
      zembu_common::log::write_stderr(fmt::format("Warning: {}\n", *warning));
    if (!file.load_error()) return;
    // Something at the path that is no file to read is no missing configuration: standing in for
    // it would send the command to the placeholder's addresses.
    if (const auto& refusal = file.refusal()) stop_on_unloadable("configuration file", file.path(), *refusal);
    zembu_common::log::write_stderr(
        fmt::format("Warning: No config found!\nYou can download the required configuration from {}\n",
                    kConfigDownloadSite));
    // What stands in for the file: no configuration, the default name and segment size.
    file.config() = cc::AllConfig{.current_config_name = ConfigName::from(kDefaultConfigName),
                                  .files_segment_size = kDefaultFilesSegmentSize};
  }
};

ConfigStore& store() {
  static ConfigStore instance;
  return instance;
}

}  // namespace

std::filesystem::path config_dir() {
  auto home = zembu_grpc::platform::home_dir();
  if (!home) utils::fatal("Cannot get home directory");
  return *home / ".config" / "zembu";
}

std::filesystem::path custom_config_path() {
  return config_dir() / "config.json";
}

void stop_on_unloadable(std::string_view what, const std::filesystem::path& path, std::string_view reason) {
  namespace fs = std::filesystem;
  std::string named = zembu_common::utils::error_kind::debug_of(path);
  std::error_code ignored;
  if (fs::is_symlink(fs::symlink_status(path, ignored)))
    named +=
        ", a link to " + zembu_common::utils::error_kind::debug_of(fs::read_symlink(path, ignored)) + ",";
  // Colours are not decided yet; what the file made the reader say is shown with its controls
  // escaped, and masked as every line of the run.
  zembu_common::log::write_stderr(
      fmt::format("The {} {} cannot be loaded: {}\nMove it away or fix it, then run the command again.\n",
                  what, named, descriptor::sanitize(reason)));
  std::fflush(nullptr);
  std::_Exit(1);
}

Config Config::make(ConfigName name, std::optional<std::uint64_t> size, cc::Config config) {
  return Config{std::move(name), size.value_or(kDefaultFilesSegmentSize), std::move(config)};
}

Config Config::placeholder() {
  cc::Config config{
      .cli_url = "default_cli_url",
      .api_http_url = constant_url("http://api.zembu.invalid/"),
      .grpc_url = constant_url("https://grpc.zembu.invalid/"),
      .api_ws_url = constant_url("ws://ws.zembu.invalid/"),
      .shared_registry = "default_shared_registry",
      .oauth2 = {.client_id = "default_client_id",
                 .client_secret = "default_client_secret",
                 .scope = "default_scope",
                 .auth_url = "default_auth_url",
                 .token_url = "default_token_url",
                 .redirect_url = "default_redirect_url",
                 .redirect_port = 8080},
  };
  return make(ConfigName::from(kDefaultConfigName), std::nullopt, std::move(config));
}

ConfigGuard Config::get_all() {
  ConfigStore& s = store();
  return ConfigGuard(s.file, std::unique_lock(s.mutex));
}

Config Config::current_of(const cc::AllConfig& set) {
  auto current = set.get_current_config();
  if (!current) return placeholder();
  return make(set.current_config_name, set.files_segment_size, current->get());
}

Config Config::get() {
  return current_of(get_all()->config());
}

ConfigName Config::get_config_name() {
  return get().name;
}

void json_write(zembu_grpc::json::Emitter& e, const SelectableItem& item) {
  (void)zembu_grpc::json::write(e, item.item);  // an entry has no value without a text form
}

bool json_read(zembu_grpc::json::Reader& r, SelectableItem& item) {
  item.is_selected = false;
  return zembu_grpc::json::detail::read_value(r, item.item);
}

}  // namespace zembu::config

namespace {

using zembu::config::Config;
using zembu::config::SelectableItem;

constexpr std::string_view kItemPrefix = "item.";

}  // namespace

std::optional<std::string> descriptor::Describe<SelectableItem>::header_name(std::string_view key) {
  if (!key.starts_with(kItemPrefix)) return std::nullopt;
  return Describe<Config>::header_name(key.substr(kItemPrefix.size()));
}

std::vector<std::string> descriptor::Describe<SelectableItem>::headers() {
  std::vector<std::string> keys;
  for (const auto& key : Describe<Config>::headers()) keys.push_back(std::string(kItemPrefix) + key);
  keys.emplace_back("is_selected");
  return keys;
}

std::string descriptor::Describe<SelectableItem>::to_field(const SelectableItem& item, std::string_view key) {
  std::string cell;
  if (key == "is_selected")
    cell = item.is_selected ? "true" : "false";
  else if (key.starts_with(kItemPrefix))
    cell = Describe<Config>::to_field(item.item, key.substr(kItemPrefix.size()));
  else
    cell = kFieldNotFound;
  const Style style =
      item.is_selected ? Style{.foreground = colour::green} : Style{.attributes = {Attribute::Reset}};
  return styled(cell, style).text;
}
