// The options of `zembu capabilities`: read-only views of the platform's catalogue (the project's
// quotas, flavors, notebook frameworks and editors, the images offered to apps, QPU flavors).
//
// The catalogue's groups (`flavor`, `framework`, ...) each need a `get` or `list` of their own;
// their leaf records all sit in the one family variant, so the handler is picked by the record alone.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <zembu/opts/utils.hpp>

namespace CLI {
class App;
}

namespace zembu::opts::capabilities {

/// `zembu capabilities quota [-o OUTPUT]`.
struct Quota {
  std::optional<utils::OutputObject> output;
  bool operator==(const Quota&) const = default;
};

/// `zembu capabilities flavor get ID [-o OUTPUT]`.
struct FlavorGet {
  std::string id;
  std::optional<utils::OutputObject> output;
  bool operator==(const FlavorGet&) const = default;
};
/// `zembu capabilities flavor list [-o OUTPUT]` (also `ls`).
struct FlavorList {
  utils::ListOutput output;
  bool operator==(const FlavorList&) const = default;
};

/// `zembu capabilities framework get ID [-o OUTPUT]`.
struct CapabilitiesFrameworkGet {
  std::string id;
  std::optional<utils::OutputObject> output;
  bool operator==(const CapabilitiesFrameworkGet&) const = default;
};
/// `zembu capabilities framework list [--compatible-with-editor E] [-t TYPE] [-o OUTPUT]` (also `ls`).
struct CapabilitiesFrameworkList {
  std::optional<std::string> compatible_with_editor;
  std::optional<std::string> framework_type;  // never empty; ASCII letters in lower case
  utils::ListOutput output;
  bool operator==(const CapabilitiesFrameworkList&) const = default;
};

/// `zembu capabilities editor get ID [-o OUTPUT]`.
struct EditorGet {
  std::string id;
  std::optional<utils::OutputObject> output;
  bool operator==(const EditorGet&) const = default;
};
/// `zembu capabilities editor list [--compatible-with-framework F] [-o OUTPUT]` (also `ls`).
struct EditorList {
  std::optional<std::string> compatible_with_framework;
  utils::ListOutput output;
  bool operator==(const EditorList&) const = default;
};

/// `zembu capabilities app list [-o OUTPUT]` (also `ls`). Not the record of the `app` family.
struct AppList {
  utils::ListOutput output;
  bool operator==(const AppList&) const = default;
};

/// `zembu capabilities qpu-flavor get ID [-o OUTPUT]`.
struct CapabilitiesQPUFlavorGet {
  std::string id;
  std::optional<utils::OutputObject> output;
  bool operator==(const CapabilitiesQPUFlavorGet&) const = default;
};
/// `zembu capabilities qpu-flavor list [--compatible-with-framework F] [-o OUTPUT]` (also `ls`).
struct CapabilitiesQPUFlavorList {
  std::optional<std::string> compatible_with_framework;
  utils::ListOutput output;
  bool operator==(const CapabilitiesQPUFlavorList&) const = default;
};

/// The chosen `zembu capabilities` command, in the order of the help listing.
struct CapabilitiesShim {
  std::variant<std::monostate, Quota, FlavorGet, FlavorList, CapabilitiesFrameworkGet,
               CapabilitiesFrameworkList, EditorGet, EditorList, AppList, CapabilitiesQPUFlavorGet,
               CapabilitiesQPUFlavorList>
      command;
  bool operator==(const CapabilitiesShim&) const = default;
};

/// Declares quota and the flavor, framework, editor, app and qpu-flavor groups under `capabilities`.
void add_capabilities_commands(CLI::App& family, CapabilitiesShim& shim);

}  // namespace zembu::opts::capabilities
