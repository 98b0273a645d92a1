// The options of `zembu registry`: add, update, delete, get and list the user's registries.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <zembu/opts/secret.hpp>
#include <zembu/opts/utils.hpp>

namespace CLI {
class App;
}

namespace zembu::opts::registry {

/// `zembu registry add URL [-u USERNAME] [password options] [-o OUTPUT]`.
struct RegistryAdd {
  std::string url;
  std::optional<std::string> username;
  secret::PasswordOptions password;
  std::optional<utils::OutputObject> output;
  bool operator==(const RegistryAdd&) const = default;
};
/// `zembu registry update ID [--url URL] [-u USERNAME] [password options]`.
struct RegistryUpdate {
  std::string id;
  std::optional<std::string> url;
  std::optional<std::string> username;
  secret::PasswordOptions password;
  bool operator==(const RegistryUpdate&) const = default;
};
/// `zembu registry delete ID`.
struct RegistryDelete {
  std::string id;
  bool operator==(const RegistryDelete&) const = default;
};
/// `zembu registry get ID [-o OUTPUT]`.
struct RegistryGet {
  std::string id;
  std::optional<utils::OutputObject> output;
  bool operator==(const RegistryGet&) const = default;
};
/// `zembu registry list [-o OUTPUT]` (also `ls`).
struct RegistryList {
  utils::ListOutput output;
  bool operator==(const RegistryList&) const = default;
};

struct RegistryShim {
  std::variant<std::monostate, RegistryAdd, RegistryUpdate, RegistryDelete, RegistryGet, RegistryList>
      command;
  bool operator==(const RegistryShim&) const = default;
};

/// Declares add, update, delete, get and list (alias ls) under the `registry` command.
void add_registry_commands(CLI::App& family, RegistryShim& shim);

}  // namespace zembu::opts::registry
