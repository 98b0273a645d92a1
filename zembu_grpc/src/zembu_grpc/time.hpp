// Instants as the platform writes them: RFC 3339 texts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zembu_grpc::time {

/// An instant in UTC, to the microsecond.
using Time = std::chrono::sys_time<std::chrono::microseconds>;

/// An RFC 3339 date-time ("2024-05-01T12:30:00.25+02:00") as a UTC instant; nothing for any other
/// text. Fractions finer than a microsecond are dropped; a leap second (:60) reads as the first
/// second of the next minute.
std::optional<Time> parse_rfc3339(std::string_view text);

/// An instant in UTC, to the nanosecond: what the platform's REST dates carry.
using NanoTime = std::chrono::sys_time<std::chrono::nanoseconds>;

/// The same to the nanosecond; nothing as well for an instant outside the years 1678 to 2261, which
/// nanoseconds since the epoch cannot hold.
std::optional<NanoTime> parse_rfc3339_nanos(std::string_view text);

/// "2024-05-06T07:08:09Z": UTC, with a fraction only when it is not zero, in 3, 6 or 9 digits.
std::string format_rfc3339(NanoTime time);

}  // namespace zembu_grpc::time
