// The options of `zembu partner-admin framework`: a partner's catalogue frameworks (list, get,
// create, update, delete). Texts are kept as typed, empty ones included; an option not given stays
// unset, and a repeatable option not given at all is none rather than an empty list.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <zembu/opts/utils.hpp>

namespace CLI {
class App;
}

namespace zembu::opts::framework {

/// `framework list [-t TYPE] [-o OUTPUT]`; `type` is never empty and has no ASCII capitals.
struct FrameworkListParams {
  std::optional<std::string> type;
  utils::ListOutput output;
  bool operator==(const FrameworkListParams&) const = default;
};
/// `framework get FRAMEWORK_ID [-o OUTPUT]`.
struct FrameworkGetParams {
  std::string id;
  std::optional<utils::OutputObject> output;
  bool operator==(const FrameworkGetParams&) const = default;
};
/// `framework create -i ID -n NAME -D DESCRIPTION [...]`.
struct FrameworkCreateParams {
  std::string id;
  std::string name;
  std::string description;
  std::optional<std::string> doc_url;
  std::optional<std::string> logo_url;
  std::optional<std::vector<std::string>> saved_paths;
  std::optional<std::string> type;
  std::optional<std::vector<std::string>> qpu_flavors;
  std::optional<utils::OutputObject> output;
  bool operator==(const FrameworkCreateParams&) const = default;
};
/// `framework update FRAMEWORK_ID [...]`.
struct FrameworkUpdateParams {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> doc_url;
  std::optional<std::string> logo_url;
  std::optional<std::vector<std::string>> saved_paths;
  std::optional<std::string> type;
  std::optional<std::vector<std::string>> qpu_flavors;
  bool operator==(const FrameworkUpdateParams&) const = default;
};
/// `framework delete FRAMEWORK_ID`: at once, nothing asked.
struct FrameworkDeleteParams {
  std::string id;
  bool operator==(const FrameworkDeleteParams&) const = default;
};

struct FrameworkShim {
  std::variant<std::monostate, FrameworkListParams, FrameworkGetParams, FrameworkCreateParams,
               FrameworkUpdateParams, FrameworkDeleteParams>
      command;
  bool operator==(const FrameworkShim&) const = default;
};

/// Declares list, get, create, update and delete under `framework`.
void add_framework_commands(CLI::App& family, FrameworkShim& shim);

}  // namespace zembu::opts::framework
