// The kind of a container registry, and a registry named with the region it serves.
#pragma once

#include <descriptor/trait.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_common::model::registry {

/// The platform's shared registry, or one the user declared.
enum class RegistryKind { Shared, Private };

/// "SHARED" or "PRIVATE": how registry rows show the kind.
std::string_view text(RegistryKind kind);

/// "Shared" or "Private" in JSON and YAML.
void json_write(zembu_grpc::json::Emitter& e, RegistryKind kind);
/// Reads the JSON form back; any other value is refused. Registry rows only write the kind, but a
/// record that holds one is read as well as written.
bool json_read(zembu_grpc::json::Reader& r, RegistryKind& kind);

/// A registry of one region.
struct RegionalizedRegistry {
  std::string region;
  zembu_grpc::ai::v1::Registry registry;

  static constexpr std::string_view type_name = "RegionalizedRegistry";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(field<&RegionalizedRegistry::region>(0, "region"),
                                  field<&RegionalizedRegistry::registry>(0, "registry"));
  }
  bool operator==(const RegionalizedRegistry&) const = default;
};

}  // namespace zembu_common::model::registry

/// Its cell is its JSON name ("Shared"), whatever the key; registry rows show text() instead.
template <>
struct descriptor::Describe<zembu_common::model::registry::RegistryKind>
    : descriptor::DescribeDefaults<zembu_common::model::registry::RegistryKind> {
  static std::string to_field(zembu_common::model::registry::RegistryKind kind, std::string_view);
};

/// The registry records. Their codecs are compiled in codecs.cpp only.
#define ZEMBU_COMMON_REGISTRY_RECORDS(X) X(zembu_common::model::registry::RegionalizedRegistry)
ZEMBU_COMMON_REGISTRY_RECORDS(ZEMBU_DECLARE_CODECS)
