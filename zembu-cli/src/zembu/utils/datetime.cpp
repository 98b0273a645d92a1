/*
 * Reads a date typed as text, trying whole epoch seconds first and RFC 3339 second. A count whose
 * year cannot be represented is not rejected at once: it falls through to the second parser, so
 * one error covers both failures.
 */
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <zembu/utils/datetime.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu::utils::datetime {
namespace {

namespace chrono = std::chrono;

constexpr std::int64_t kSecondsPerDay = 86400;

/// The instant `seconds` after the epoch, when its date can be represented.
std::optional<zembu_grpc::time::Time> from_timestamp(std::int64_t seconds) {
  // Floor division, so that negative counts go back from the epoch.
  std::int64_t days = seconds / kSecondsPerDay;
  // Division truncates toward zero, so -1 gives day 0 with remainder -1; stepping back to day -1
  // leaves second_of_day at 86399, the last second of 1969.
  if (seconds % kSecondsPerDay < 0) --days;
  const std::int64_t second_of_day = seconds - days * kSecondsPerDay;
  static constexpr chrono::sys_days kFirst{chrono::year::min() / chrono::January / 1};
  static constexpr chrono::sys_days kLast{chrono::year::max() / chrono::December / 31};
  const chrono::sys_days date{chrono::days{days}};
  // Compared as whole days, so every second of the last day passes.
  if (date < kFirst || date > kLast) return std::nullopt;
  return date + chrono::seconds{second_of_day};
}

}  // namespace

std::expected<zembu_grpc::time::Time, error::Error> timestamp_or_iso_to_datetime(std::string_view text) {
  if (auto seconds = zembu_grpc::json::parse_integer<std::int64_t>(text))
    if (auto instant = from_timestamp(*seconds)) return *instant;
  if (auto instant = zembu_grpc::time::parse_rfc3339(text)) return *instant;
  return std::unexpected(error::Error::custom("failed to parse date from input " + std::string(text)));
}

}  // namespace zembu::utils::datetime
