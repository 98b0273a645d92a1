#include <utility>
#include <variant>
#include <zembu/transfer/sync_state.hpp>
#include <zembu_common/utils/local_file.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu::transfer::sync_local_file {

void json_write(zembu_grpc::json::Emitter& e, const MaybeLocalFile& side) {
  e.begin_variant(side.is_present() ? "Present" : "Missing");
  e.string(side.path);
  e.end_variant();
}

bool json_read(zembu_grpc::json::Reader& r, MaybeLocalFile&) {
  return r.skip_value() && r.fail("transfer pairs are written, never read");
}

}  // namespace zembu::transfer::sync_local_file

namespace zembu::transfer::sync_remote_object {

void json_write(zembu_grpc::json::Emitter& e, const MaybeRemoteObject& side) {
  if (const auto* object = side.object()) {
    e.begin_variant("Present");
    json_write(e, *object);
  } else {
    e.begin_variant("Missing");
    e.string(side.name());
  }
  e.end_variant();
}

bool json_read(zembu_grpc::json::Reader& r, MaybeRemoteObject&) {
  return r.skip_value() && r.fail("transfer pairs are written, never read");
}

}  // namespace zembu::transfer::sync_remote_object

namespace zembu::transfer::sync_state {

using zembu_common::data::dynamic_object::DynamicObject;

bool SyncState::are_synced(const zembu_common::data::event::Worker& worker) const {
  const DynamicObject* object = remote.object();
  if (!object) return false;
  const zembu_common::utils::local_file::LocalFile file(local.path);
  if (file.get_file_size() != object->size()) return false;
  const auto hasher = file.hasher(worker);
  return std::visit(
      [&](const auto& entry) {
        if constexpr (requires { entry.is_sync_with(hasher); })
          return entry.is_sync_with(hasher);
        else
          return false;  // a git file: the store compares nothing
      },
      object->value);
}

}  // namespace zembu::transfer::sync_state
