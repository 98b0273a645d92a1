// The codecs of every message of inventory.hpp, compiled once.
#include <chrono>
#include <string>
#include <zembu_grpc/ai/v1_admin/inventory.hpp>
#include <zembu_grpc/codec_impl.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/time.hpp>

ZEMBU_V1_ADMIN_INVENTORY_MESSAGES(ZEMBU_DEFINE_CODECS)

namespace zembu_grpc {

void json_write(json::Emitter& e, const Timestamp& timestamp) {
  // The protocol's text form: nanoseconds beyond the second are carried into it, as the
  // protocol's own writer normalises them.
  const auto instant = std::chrono::sys_seconds(std::chrono::seconds(timestamp.seconds)) +
                       std::chrono::nanoseconds(timestamp.nanos);
  e.string(time::format_rfc3339(std::chrono::time_point_cast<std::chrono::nanoseconds>(instant)));
}

bool json_read(json::Reader& r, Timestamp& timestamp) {
  std::string_view text;
  if (!json::read_text(r, text, "an RFC 3339 date and time")) return false;
  const auto instant = time::parse_rfc3339_nanos(text);
  if (!instant)
    return r.fail("invalid value: \"" + std::string(text) + "\", expected an RFC 3339 date and time");
  const auto seconds = std::chrono::floor<std::chrono::seconds>(*instant);
  timestamp.seconds = seconds.time_since_epoch().count();
  timestamp.nanos = static_cast<std::int32_t>((*instant - seconds).count());
  return true;
}

}  // namespace zembu_grpc
