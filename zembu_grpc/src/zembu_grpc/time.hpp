// Instants as the platform writes them: RFC 3339 texts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zembu_grpc::time {

/// An instant in UTC, to the microsecond.
using Time = std::chrono::sys_time<std::chrono::microseconds>;
/// An instant in UTC, to the nanosecond: a signed 64-bit count of nanoseconds since the Unix epoch,
/// so from 1677 to 2262.
using NanoTime = std::chrono::sys_time<std::chrono::nanoseconds>;

/// An RFC 3339 date-time ("2024-05-01T12:30:00.25+02:00") as a UTC instant; nothing for any other
/// text. Fractions finer than a microsecond are dropped; a leap second (:60) reads as the first
/// second of the next minute.
std::optional<Time> parse_rfc3339(std::string_view text);
/// The same to the nanosecond (finer fractions dropped); nothing as well for an instant outside the
/// range of NanoTime.
std::optional<NanoTime> parse_rfc3339_nanos(std::string_view text);

/// RFC 3339 in UTC ending in "Z" ("2024-05-17T09:12:44.5Z" is written "2024-05-17T09:12:44.500Z"):
/// no fraction when it is zero, else the fewest of 3, 6 or 9 digits that hold it.
std::string format_rfc3339(NanoTime time);
/// The same with exactly three fraction digits, finer ones dropped ("2024-05-17T09:12:44.000Z").
std::string format_rfc3339_millis(NanoTime time);
/// RFC 3339 in UTC with the offset written "+00:00" ("2024-03-14T21:20:00+00:00"), the fraction as
/// format_rfc3339 writes it; any year of Time (one outside 0 to 9999 with its sign, "+10000").
std::string format_rfc3339_offset(Time time);

}  // namespace zembu_grpc::time
