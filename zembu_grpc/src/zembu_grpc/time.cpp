#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <zembu_grpc/time.hpp>

namespace zembu_grpc::time {

namespace {

/// Reads `count` decimal digits at `pos`, advancing it; nothing when any of them is not a digit.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t count) {
  if (text.size() - pos < count) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return value;
}

bool expect(std::string_view text, std::size_t& pos, std::string_view one_of) {
  if (pos >= text.size() || one_of.find(text[pos]) == std::string_view::npos) return false;
  ++pos;
  return true;
}

/// An instant read to the nanosecond: whole seconds and the fraction, kept apart so that the whole
/// range of four-digit years fits.
struct Instant {
  std::chrono::sys_seconds seconds;
  std::chrono::nanoseconds fraction;
};

std::optional<Instant> parse(std::string_view text) {
  std::size_t pos = 0;
  auto year = digits(text, pos, 4);
  if (!year || !expect(text, pos, "-")) return std::nullopt;
  auto month = digits(text, pos, 2);
  if (!month || !expect(text, pos, "-")) return std::nullopt;
  auto day = digits(text, pos, 2);
  if (!day || !expect(text, pos, "Tt ")) return std::nullopt;
  auto hour = digits(text, pos, 2);
  if (!hour || *hour > 23 || !expect(text, pos, ":")) return std::nullopt;
  auto minute = digits(text, pos, 2);
  if (!minute || *minute > 59 || !expect(text, pos, ":")) return std::nullopt;
  auto second = digits(text, pos, 2);
  if (!second || *second > 60) return std::nullopt;

  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;

  std::chrono::nanoseconds fraction{0};
  if (expect(text, pos, ".")) {
    std::size_t start = pos;
    std::int64_t nanos = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (pos - start < 9) nanos = nanos * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    for (std::size_t n = pos - start; n < 9; ++n) nanos *= 10;
    fraction = std::chrono::nanoseconds{nanos};
  }

  std::chrono::minutes offset{0};
  if (!expect(text, pos, "Zz")) {
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
    const bool negative = text[pos++] == '-';
    auto offset_hours = digits(text, pos, 2);
    if (!offset_hours || *offset_hours > 23 || !expect(text, pos, ":")) return std::nullopt;
    auto offset_minutes = digits(text, pos, 2);
    if (!offset_minutes || *offset_minutes > 59) return std::nullopt;
    offset = std::chrono::hours{*offset_hours} + std::chrono::minutes{*offset_minutes};
    if (negative) offset = -offset;
  }
  if (pos != text.size()) return std::nullopt;

  const auto local = std::chrono::sys_days{date} + std::chrono::hours{*hour} + std::chrono::minutes{*minute} +
                     std::chrono::seconds{*second};
  return Instant{local - offset, fraction};
}

}  // namespace

std::optional<Time> parse_rfc3339(std::string_view text) {
  auto instant = parse(text);
  if (!instant) return std::nullopt;
  return instant->seconds + std::chrono::floor<std::chrono::microseconds>(instant->fraction);
}

std::optional<NanoTime> parse_rfc3339_nanos(std::string_view text) {
  auto instant = parse(text);
  if (!instant) return std::nullopt;
  // Nanoseconds since the epoch in 64 bits reach from 1677 to 2262.
  using Limits = std::chrono::duration_values<std::chrono::nanoseconds::rep>;
  const auto limit = std::chrono::seconds{Limits::max() / 1'000'000'000 - 1};
  if (instant->seconds.time_since_epoch() > limit || instant->seconds.time_since_epoch() < -limit)
    return std::nullopt;
  return NanoTime{instant->seconds} + instant->fraction;
}

std::string format_rfc3339(NanoTime time) {
  const auto days = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{days};
  const std::chrono::hh_mm_ss clock{time - days};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  const auto nanos = clock.subseconds().count();
  if (nanos % 1'000'000 == 0) {
    if (nanos) text += fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    text += fmt::format(".{:06}", nanos / 1'000);
  } else {
    text += fmt::format(".{:09}", nanos);
  }
  return text + 'Z';
}

}  // namespace zembu_grpc::time
