// The options of `zembu partner-admin qpu-flavor`: a partner's QPU flavors (list, get, create,
// update, delete). Texts are kept as typed, empty ones included; an option not given stays unset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <zembu/opts/utils.hpp>

namespace CLI {
class App;
}

namespace zembu::opts::qpu_flavor {

/// `qpu-flavor list [-o OUTPUT]`.
struct QPUFlavorListParams {
  utils::ListOutput output;
  bool operator==(const QPUFlavorListParams&) const = default;
};
/// `qpu-flavor get QPU_FLAVOR_ID [-o OUTPUT]`.
struct QPUFlavorGetParams {
  std::string id;
  std::optional<utils::OutputObject> output;
  bool operator==(const QPUFlavorGetParams&) const = default;
};
/// `qpu-flavor create -i ID -n NAME -d DESCRIPTION -q QUBITS [-o OUTPUT]`.
struct QPUFlavorCreateParams {
  std::string id;
  std::string name;
  std::string description;
  std::uint32_t qubits = 0;
  std::optional<utils::OutputObject> output;
  bool operator==(const QPUFlavorCreateParams&) const = default;
};
/// `qpu-flavor update QPU_FLAVOR_ID [-n NAME] [-d DESCRIPTION] [-q QUBITS]`.
struct QPUFlavorUpdateParams {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::uint32_t> qubits;
  bool operator==(const QPUFlavorUpdateParams&) const = default;
};
/// `qpu-flavor delete QPU_FLAVOR_ID`: at once, nothing asked.
struct QPUFlavorDeleteParams {
  std::string id;
  bool operator==(const QPUFlavorDeleteParams&) const = default;
};

struct QPUFlavorShim {
  std::variant<std::monostate, QPUFlavorListParams, QPUFlavorGetParams, QPUFlavorCreateParams,
               QPUFlavorUpdateParams, QPUFlavorDeleteParams>
      command;
  bool operator==(const QPUFlavorShim&) const = default;
};

/// Declares list, get, create, update and delete under `qpu-flavor`.
void add_qpu_flavor_commands(CLI::App& family, QPUFlavorShim& shim);

}  // namespace zembu::opts::qpu_flavor
