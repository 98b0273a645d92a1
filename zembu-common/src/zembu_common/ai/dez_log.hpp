// The log target of the platform client. The client's own events, those of its gRPC channel and
// service clients, and those of its WebSocket roads all go out under this one name, so that a
// filter on the target takes them together.
#pragma once

#include <zembu_common/log/event.hpp>

namespace zembu_common::ai::dez {

inline constexpr log::Logger logger("zembu_common::ai::dez");

}  // namespace zembu_common::ai::dez
