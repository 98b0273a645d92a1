// How the registry commands print a registry: one row pairing the platform's record with its kind,
// the project's shared registry or a private one the user added.
#pragma once

#include <descriptor/declared.hpp>
#include <zembu_common/model/registry.hpp>
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/display.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu::command::registry {

using zembu_common::model::registry::RegistryKind;

/// One printed registry. Tables show ID, KIND and URL by default; descriptions show the record's
/// texts (never its password) and the kind; JSON and YAML show the record's non-empty texts at the
/// top level, then "kind".
struct Registry {
  zembu_grpc::ai::v1::Registry registry;
  RegistryKind kind = RegistryKind::Private;
  bool operator==(const Registry&) const = default;
};

/// "SHARED" in yellow or "PRIVATE" in blue: the kind as tables and descriptions show it. Without
/// colours the bare word remains.
zembu_grpc::display::DescribedStyledContent registry_kind_map(RegistryKind kind);

/// The row's JSON and YAML form.
void json_write(zembu_grpc::json::Emitter& e, const Registry& row);
/// Rows are only ever written: reading one is refused.
bool json_read(zembu_grpc::json::Reader& r, Registry& row);

}  // namespace zembu::command::registry

DESCRIPTOR_DECLARE_VIEW(zembu::command::registry::Registry)  // compiled in row.cpp
