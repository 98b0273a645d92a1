// Instants as the platform writes them: RFC 3339 texts.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace zembu_grpc::time {

/// An instant in UTC, to the microsecond.
using Time = std::chrono::sys_time<std::chrono::microseconds>;

/// An RFC 3339 date-time ("2024-05-01T12:30:00.25+02:00") as a UTC instant; nothing for any other
/// text. Fractions finer than a microsecond are dropped; a leap second (:60) reads as the first
/// second of the next minute.
std::optional<Time> parse_rfc3339(std::string_view text);

}  // namespace zembu_grpc::time
