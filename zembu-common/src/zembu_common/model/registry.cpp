/*
 * Turns a registry kind into its two spellings, capitalised for JSON and description cells and
 * upper case for registry rows, and reads the JSON one back.
 */
#include <zembu_common/model/registry.hpp>

namespace zembu_common::model::registry {
namespace {

std::string_view json_name(RegistryKind kind) {
  return kind == RegistryKind::Shared ? "Shared" : "Private";
}

}  // namespace

std::string_view text(RegistryKind kind) {
  return kind == RegistryKind::Shared ? "SHARED" : "PRIVATE";
}

void json_write(zembu_grpc::json::Emitter& e, RegistryKind kind) {
  e.string(json_name(kind));
}

bool json_read(zembu_grpc::json::Reader& r, RegistryKind& kind) {
  constexpr std::string_view expected = "a registry kind";
  std::string name;
  if (!zembu_grpc::json::read_text(r, name, expected)) return false;
  // Candidates are compared through json_name, so the reader accepts exactly what json_write
  // emits. The match is case-sensitive: "SHARED" falls through to the failure and leaves `kind`
  // untouched.
  for (const RegistryKind k : {RegistryKind::Shared, RegistryKind::Private}) {
    if (name == json_name(k)) {
      kind = k;
      return true;
    }
  }
  return r.fail(zembu_grpc::json::unknown_variant(name, {"Shared", "Private"}));
}

}  // namespace zembu_common::model::registry

std::string descriptor::Describe<zembu_common::model::registry::RegistryKind>::to_field(
    zembu_common::model::registry::RegistryKind kind, std::string_view) {
  return std::string(zembu_common::model::registry::json_name(kind));
}
