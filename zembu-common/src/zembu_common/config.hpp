// The configuration file `<home>/.config/zembu/config.json`: the endpoints of the platform regions
// the program can talk to, as named configurations, the name of the one in use and the upload
// segment size.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <descriptor/record.hpp>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <zembu_common/utils/http.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_common::config {

/// Upload segment sizes the `config` command accepts, in bytes (100 MiB to 500 MiB), and the one the
/// data stores use when none is set.
inline constexpr std::uint64_t kMinFilesSegmentSize = 104857600;
inline constexpr std::uint64_t kMaxFilesSegmentSize = 524288000;
inline constexpr std::uint64_t kDefaultFilesSegmentSize = kMinFilesSegmentSize;

/// The name of a configuration; names compare as exact texts.
struct ConfigName {
  std::string name;

  /// The name `text`.
  static ConfigName from(std::string_view text) { return ConfigName{std::string(text)}; }
  /// The name as it is.
  const std::string& text() const { return name; }
  /// ConfigName("<name>").
  std::string debug() const;
  auto operator<=>(const ConfigName&) const = default;
};

/// A name is a JSON string, both as a value and as an object key.
void json_write(zembu_grpc::json::Emitter& e, const ConfigName& name);
/// Reads a JSON string as a name; "tuple struct ConfigName" is what any other value fails to be.
bool json_read(zembu_grpc::json::Reader& r, ConfigName& name);

/// The OAuth2 settings of the login.
struct ConfigOAuth2 {
  std::string client_id;
  std::string client_secret;  // in clear in the file, which only its owner may read
  std::string scope;
  std::string auth_url;
  std::string token_url;
  std::string redirect_url;
  std::uint16_t redirect_port = 0;  // of the listener on 127.0.0.1 that receives the browser's redirect

  static constexpr std::string_view type_name = "ConfigOAuth2";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = ConfigOAuth2;
    return zembu_grpc::field_list(field<&T::client_id>(0, "client_id").json("client_id"),
                                  field<&T::client_secret>(0, "client_secret").json("client_secret").secret(),
                                  field<&T::scope>(0, "scope").json("scope"),
                                  field<&T::auth_url>(0, "auth_url").json("auth_url"),
                                  field<&T::token_url>(0, "token_url").json("token_url"),
                                  field<&T::redirect_url>(0, "redirect_url").json("redirect_url"),
                                  field<&T::redirect_port>(0, "redirect_port").json("redirect_port"));
  }
  bool operator==(const ConfigOAuth2&) const = default;
};

/// One named configuration: the endpoints of one platform region.
struct Config {
  std::string cli_url;  // where the upgrade check finds releases; a text, not parsed
  utils::http::Url api_http_url;
  std::optional<utils::http::Url> admin_api_http_url;
  std::optional<utils::http::Url> grpc_url;
  std::optional<utils::http::Url> admin_api_grpc_url;
  utils::http::Url api_ws_url;
  std::string shared_registry;
  ConfigOAuth2 oauth2;

  static constexpr std::string_view type_name = "Config";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = Config;
    return zembu_grpc::field_list(
        field<&T::cli_url>(0, "cli_url").json("cli_url"),
        field<&T::api_http_url>(0, "api_http_url").json("api_http_url"),
        field<&T::admin_api_http_url>(0, "admin_api_http_url").json("admin_api_http_url"),
        field<&T::grpc_url>(0, "grpc_url").json("grpc_url"),
        field<&T::admin_api_grpc_url>(0, "admin_api_grpc_url").json("admin_api_grpc_url"),
        field<&T::api_ws_url>(0, "api_ws_url").json("api_ws_url"),
        field<&T::shared_registry>(0, "shared_registry").json("shared_registry"),
        field<&T::oauth2>(0, "oauth2").json("oauth2"));
  }
  bool operator==(const Config&) const = default;
};

/// Why a configuration could not be read, saved, found or changed.
struct Error {
  struct ConfigNameNotFound {
    ConfigName config_name;
    static constexpr std::string_view name = "ConfigNameNotFound",
                                      format = "Unable to find any config with name: {}";
    auto payload() const { return std::tie(config_name); }
  };
  struct ConfigTooSmallFileSegmentSize {
    std::uint64_t lower_bound = 0;
    std::uint64_t value = 0;
    static constexpr std::string_view name = "ConfigTooSmallFileSegmentSize",
                                      format = "passed files segment size can't be below {} but was {}";
    auto payload() const { return std::tie(lower_bound, value); }
  };
  struct ConfigTooHighFileSegmentSize {
    std::uint64_t upper_bound = 0;
    std::uint64_t value = 0;
    static constexpr std::string_view name = "ConfigTooHighFileSegmentSize",
                                      format = "passed files segment size can't be above {} but was {}";
    auto payload() const { return std::tie(upper_bound, value); }
  };
  /// The file's text is neither form of the file; the JSON reader's message.
  struct DeserializationError {
    std::string message;
    static constexpr std::string_view name = "DeserializationError", format = "{}";
    auto payload() const { return std::tie(message); }
  };
  /// The file could not be read; the system's message.
  struct ReadFileError {
    std::string message;
    static constexpr std::string_view name = "ReadFileError", format = "{}";
    auto payload() const { return std::tie(message); }
  };
  struct SaveConfigError {
    std::filesystem::path path;
    std::string message;
    static constexpr std::string_view name = "SaveConfigError";
    auto payload() const { return std::tie(path, message); }
    /// The path in its debug form, quoted.
    std::string text() const;
  };

  using Kind = std::variant<ConfigNameNotFound, ConfigTooSmallFileSegmentSize, ConfigTooHighFileSegmentSize,
                            DeserializationError, ReadFileError, SaveConfigError>;
  Kind kind;

  /// The text users see.
  std::string text() const;
  /// The kind's name and its fields, for logs.
  std::string debug() const;
};

/// The whole configuration file.
struct AllConfig {
  /// The configuration in use; nothing makes sure on reading that `configs` holds it.
  ConfigName current_config_name;
  /// Upload segment size in bytes; none means the data stores' default.
  std::optional<std::uint64_t> files_segment_size;
  /// The configurations by name.
  std::map<std::string, Config> configs;

  static constexpr std::string_view type_name = "AllConfig";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = AllConfig;
    return zembu_grpc::field_list(
        field<&T::current_config_name>(0, "current_config_name").json("current_config_name"),
        field<&T::files_segment_size>(0, "files_segment_size").json("files_segment_size").always(),
        field<&T::configs>(0, "configs").json("configs"));
  }

  /// Reads the file at `path`, in its three-key form or as the single configuration of older files;
  /// ReadFileError or DeserializationError (the message of the single-configuration attempt).
  static std::expected<AllConfig, Error> try_from(const std::filesystem::path& path);
  /// Reads the three-key form from a JSON text; DeserializationError with the reader's message.
  static std::expected<AllConfig, Error> parse(std::string_view json);
  /// The set in which `config` is the only configuration, current under the name "default".
  static AllConfig from(Config config);

  /// Replaces the file at `path` with the set as indented JSON, so that a reader finds the old file
  /// or the new one, whole; SaveConfigError. The folder is not created.
  std::expected<void, Error> save(const std::filesystem::path& path) const;
  /// The indented JSON text that save() writes.
  std::string to_json_text() const;

  /// The configuration of `current_config_name`, or ConfigNameNotFound.
  std::expected<std::reference_wrapper<const Config>, Error> get_current_config() const;
  /// The configuration named exactly `name`, or nothing.
  const Config* get_config(const ConfigName& name) const;
  /// Makes `name` current and returns its configuration, or ConfigNameNotFound and changes nothing.
  std::expected<std::reference_wrapper<const Config>, Error> set_current_config(ConfigName name);
  /// Sets the upload segment size, or refuses a size outside the bounds and changes nothing.
  std::expected<void, Error> set_files_segment_size(std::uint64_t size);

  bool operator==(const AllConfig&) const = default;
};

/// `<home>/.config/zembu/config.json`; nothing when the home folder is unknown.
std::optional<std::filesystem::path> default_path();

/// The configuration of a run and the file it came from. A file that exists but could not be loaded
/// is never saved over, so that what it holds is not replaced by the empty set that stands in for it.
class ConfigFile {
 public:
  /// The most bytes of the file that are read: far more than any set of configurations.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

  /// Reads the set at `path`; when that fails, the empty set and the reason.
  static ConfigFile load(std::filesystem::path path);

  AllConfig& config() { return config_; }
  const AllConfig& config() const { return config_; }
  const std::filesystem::path& path() const { return path_; }
  /// Why the file could not be loaded (a missing file included); nothing when it loaded.
  const std::optional<Error>& load_error() const { return load_error_; }
  /// What loading set right in the file (a segment size out of bounds), for the user to hear of.
  const std::optional<std::string>& warning() const { return warning_; }
  /// Why what is at the path is no file to read ("it would wait for input", "larger than 4 MiB"),
  /// when that is why it did not load.
  const std::optional<std::string>& refusal() const { return refusal_; }

  /// Saves the set over the file; refused with the load error when an existing file failed to load.
  std::expected<void, Error> save() const;

 private:
  std::filesystem::path path_;
  AllConfig config_;
  std::optional<Error> load_error_;
  std::optional<std::string> warning_;
  std::optional<std::string> refusal_;
  bool keep_file_ = false;  // the file exists but did not load
};

/// Table and description of a configuration: the endpoints users need, not the administration URLs
/// nor the OAuth2 settings.
constexpr auto describe_view(const Config*) {
  using namespace descriptor::view;
  return descriptor::record<Config>(
      column<&Config::cli_url>("cli_url"), column<&Config::api_http_url>("api_http_url").heading("URL"),
      column<&Config::grpc_url>("grpc_url").heading("gRPC Address"),
      column<&Config::api_ws_url>("api_ws_url"), column<&Config::shared_registry>("shared_registry"));
}

}  // namespace zembu_common::config

/// A name's cell is the name, whatever the column key.
template <>
struct descriptor::Describe<zembu_common::config::ConfigName>
    : descriptor::DescribeDefaults<zembu_common::config::ConfigName> {
  static std::string to_field(const zembu_common::config::ConfigName& name, std::string_view key) {
    return Describe<std::string>::to_field(name.name, key);
  }
};

template <>
struct std::hash<zembu_common::config::ConfigName> {
  std::size_t operator()(const zembu_common::config::ConfigName& name) const noexcept {
    return std::hash<std::string>{}(name.name);
  }
};

/// The records of the configuration file. Their codecs are compiled in codecs.cpp only.
#define ZEMBU_COMMON_CONFIG_RECORDS(X)  \
  X(zembu_common::config::ConfigOAuth2) \
  X(zembu_common::config::Config)       \
  X(zembu_common::config::AllConfig)
ZEMBU_COMMON_CONFIG_RECORDS(ZEMBU_DECLARE_CODECS)
DESCRIPTOR_DECLARE_VIEW(zembu_common::config::Config)  // compiled in views.cpp
