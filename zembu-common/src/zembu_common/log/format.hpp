// The two forms of a log line: compact text and one JSON object.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/span.hpp>

namespace zembu_common::log {

using Clock = std::chrono::system_clock;

/// `time` in UTC as "2024-05-01T12:30:00.12Z": the nanoseconds with trailing zeros removed, no
/// fraction at a whole second.
std::string rfc3339_trimmed(Clock::time_point time);

/// The JSON line of `event` at `now` inside `span` (nullptr outside any), line feed included: the
/// keys msg, line, file, target, level and time, then the event's fields, then the span's stored
/// fields, none de-duplicated.
std::string json_line(const Event& event, const SpanNode* span, Clock::time_point now);

/// The compact text line of `event` at `now` inside `span`, line feed included: time to the
/// microsecond, level, the enclosing span names, the message, the event's fields and each enclosing
/// span's own fields; the target is not shown. With `color`, terminal colour codes mark the level.
std::string text_line(const Event& event, const SpanNode* span, Clock::time_point now, bool color);

/// `text` as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string json_quoted(std::string_view text);

}  // namespace zembu_common::log
