// Human-readable durations, as every --timeout of the workload commands takes them: "30s", "1h30m",
// "1h 30m", "2 days". A duration is one or more items, each a decimal integer and a unit, added up;
// white space may come before an item, inside its number and between the number and the unit, and
// ends the unit. There are no fractions and no signs, and units are case-sensitive ("m" is a
// minute, "M" a month).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zembu::opts::duration {

/// An exact duration: whole seconds and the nanoseconds below one second.
struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;  // below 1,000,000,000
  bool operator==(const Duration&) const = default;
};

/// Why a duration text was refused.
struct DurationError {
  enum class Kind {
    Empty,             // nothing but white space
    InvalidCharacter,  // neither a digit, a letter nor white space, at `offset`
    NumberExpected,    // an item that begins with something other than a digit, at `offset`
    UnknownUnit,       // `unit` after `value` is no unit; an empty unit: a number alone
    NumberOverflow,    // a number, or the total, beyond 64 bits of seconds
  };
  Kind kind = Kind::Empty;
  std::size_t offset = 0;  // a byte offset in the text
  std::string unit;
  std::uint64_t value = 0;

  /// "value was empty", "invalid character at 3", "expected number at 0", "unknown time unit
  /// \"x\", supported units: ...", "time unit needed, for example 10sec or 10ms", "number is too
  /// large".
  std::string text() const;
  bool operator==(const DurationError&) const = default;
};

/// The duration `text` spells.
std::expected<Duration, DurationError> parse_duration(std::string_view text);

}  // namespace zembu::opts::duration
