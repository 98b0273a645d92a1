/*
 * Looks up and changes the configuration set in memory, and gives names and errors their JSON or
 * text forms. Reading and switching the current configuration both go through get_config, so a
 * current name without an entry comes back as ConfigNameNotFound. The setters check before they
 * assign and change only the object; writing the file is a separate step.
 */
#include <fmt/format.h>

#include <zembu_common/config.hpp>
#include <zembu_common/utils/error_kind.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/platform.hpp>

namespace zembu_common::config {

std::string ConfigName::debug() const {
  std::string out = "ConfigName(";
  zembu_grpc::debug::write_string(out, name);
  return out += ')';
}

void json_write(zembu_grpc::json::Emitter& e, const ConfigName& name) {
  e.string(name.name);
}

bool json_read(zembu_grpc::json::Reader& r, ConfigName& name) {
  // The kind is checked first, so a number or null is reported under this type's name.
  if (r.peek() != zembu_grpc::json::Reader::Kind::String)
    return zembu_grpc::json::invalid_type(r, "tuple struct ConfigName");
  return r.read_string(name.name);
}

std::string Error::SaveConfigError::text() const {
  return fmt::format("Unable to save configuration into file : {}, message was : {}",
                     utils::error_kind::debug_of(path), message);
}

std::string Error::text() const {
  return utils::error_kind::text(kind);
}

std::string Error::debug() const {
  return utils::error_kind::debug(kind);
}

AllConfig AllConfig::from(Config config) {
  // This name and the key below must be the same text, or get_current_config would find nothing.
  AllConfig all{.current_config_name = ConfigName::from("default"),
                .files_segment_size = kDefaultFilesSegmentSize};
  all.configs.emplace("default", std::move(config));
  return all;
}

std::expected<std::reference_wrapper<const Config>, Error> AllConfig::get_current_config() const {
  if (const Config* config = get_config(current_config_name)) return std::cref(*config);
  return std::unexpected(Error{Error::ConfigNameNotFound{current_config_name}});
}

// The pointer leads into `configs`: adding other entries leaves it valid, erasing this one does
// not.
const Config* AllConfig::get_config(const ConfigName& name) const {
  auto found = configs.find(name.name);
  return found == configs.end() ? nullptr : &found->second;
}

std::expected<std::reference_wrapper<const Config>, Error> AllConfig::set_current_config(ConfigName name) {
  if (!get_config(name)) return std::unexpected(Error{Error::ConfigNameNotFound{std::move(name)}});
  current_config_name = std::move(name);
  return get_current_config();
}

std::expected<void, Error> AllConfig::set_files_segment_size(std::uint64_t size) {
  // Both bounds are themselves accepted: 104857600 passes, while 104857599 is refused and the old
  // size stays.
  if (size < kMinFilesSegmentSize)
    return std::unexpected(Error{Error::ConfigTooSmallFileSegmentSize{kMinFilesSegmentSize, size}});
  if (size > kMaxFilesSegmentSize)
    return std::unexpected(Error{Error::ConfigTooHighFileSegmentSize{kMaxFilesSegmentSize, size}});
  files_segment_size = size;
  return {};
}

std::optional<std::filesystem::path> default_path() {
  auto home = zembu_grpc::platform::home_dir();
  if (!home) return std::nullopt;
  return *home / ".config" / "zembu" / "config.json";
}

}  // namespace zembu_common::config
