// The remote side of a transfer pair: an object as its listing gave it, or the name one would have.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <zembu_common/data/dynamic_object.hpp>

namespace zembu::transfer::sync_remote_object {

using zembu_common::data::dynamic_object::DynamicObject;

struct MaybeRemoteObject {
  struct Missing {
    std::string name;
    bool operator==(const Missing&) const = default;
  };
  std::variant<Missing, DynamicObject> value;

  static MaybeRemoteObject missing(std::string name) { return {Missing{std::move(name)}}; }
  static MaybeRemoteObject present(DynamicObject object) { return {std::move(object)}; }
  /// Present with `found` when there is one, else missing with `name`.
  static MaybeRemoteObject guess(std::string name, std::optional<DynamicObject> found) {
    return found ? present(std::move(*found)) : missing(std::move(name));
  }

  /// The listed object, nullptr when missing.
  const DynamicObject* object() const { return std::get_if<DynamicObject>(&value); }
  /// The missing name, or the listed object's name.
  const std::string& name() const {
    if (const auto* o = object()) return o->name();
    return std::get<Missing>(value).name;
  }
  bool operator==(const MaybeRemoteObject&) const = default;
};

/// {"Missing":"name"} or {"Present":<the listing entry>}.
void json_write(zembu_grpc::json::Emitter& e, const MaybeRemoteObject& side);
bool json_read(zembu_grpc::json::Reader& r, MaybeRemoteObject& side);

}  // namespace zembu::transfer::sync_remote_object
