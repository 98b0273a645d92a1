#include <sys/stat.h>

#include <chrono>
#include <cstdint>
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

namespace {

using zembu_common::data::dynamic_object::DynamicObject;
using zembu_common::model::object::S3Object;

/// Whether the source side of the transfer is newer than the other (the object for a download, the
/// local `file` for an upload), to the second. Stores date an object in whole seconds rounded up
/// (one put at 10:00:05.1 is dated 10:00:06), so both times are rounded up before they are
/// compared: a file written in the very second the object was stored is not older than it, nor is
/// an object newer than its copy downloaded in the second it was put. An object without a date is
/// taken as newer.
bool source_is_newer(const S3Object& object, const struct ::stat& file, bool upload) {
  using namespace std::chrono;
  if (!object.last_modified) return true;
  const sys_seconds stored = ceil<seconds>(object.last_modified->time);
  const sys_seconds local =
      ceil<seconds>(sys_time<nanoseconds>(seconds{file.st_mtim.tv_sec} + nanoseconds{file.st_mtim.tv_nsec}));
  return upload ? local > stored : stored > local;
}

}  // namespace

bool SyncState::are_synced(const zembu_common::data::event::Worker& worker, const Comparing& how) const {
  const DynamicObject* object = remote.object();
  if (!object) return false;
  const zembu_common::utils::local_file::LocalFile file(local.path);
  const auto metadata = file.metadata();
  if ((metadata ? static_cast<std::uint64_t>(metadata->st_size) : 0) != object->size()) return false;
  const auto hasher = file.hasher(worker);
  const bool same = std::visit(
      [&](const auto& entry) {
        if constexpr (requires { entry.is_sync_with(hasher); })
          return entry.is_sync_with(hasher);
        else
          return false;  // a git file: the store compares nothing
      },
      object->value);
  if (same) return true;
  const auto* s3 = std::get_if<S3Object>(&object->value);
  if (!s3 || !s3->maybe_e_tag || !how.store) return false;
  // The tag may be no MD5 of the bytes, which only the store can tell; it is asked only when the
  // dates would leave the pair alone.
  if (!metadata || source_is_newer(*s3, *metadata, how.upload)) return false;
  const auto encrypted = how.store->is_key_encrypted(how.container, s3->key);
  return encrypted && *encrypted;
}

}  // namespace zembu::transfer::sync_state
