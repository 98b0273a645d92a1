#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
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

/// The fields of an RFC 3339 date-time: its local date and time of day, the fraction of a second in
/// nanoseconds (finer digits dropped) and its offset from UTC.
struct Parsed {
  std::chrono::sys_days date;
  std::chrono::seconds time_of_day;
  std::chrono::nanoseconds fraction;
  std::chrono::minutes offset;
};

std::optional<Parsed> parse_fields(std::string_view text) {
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
  return Parsed{std::chrono::sys_days{date},
                std::chrono::hours{*hour} + std::chrono::minutes{*minute} + std::chrono::seconds{*second},
                fraction, offset};
}

/// "2024-05-17T09:12:44" for the whole second of `time`, and the nanoseconds past it.
std::pair<std::string, std::int64_t> whole_second(NanoTime time) {
  const auto second = std::chrono::floor<std::chrono::seconds>(time);
  const auto day = std::chrono::floor<std::chrono::days>(second);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{second - day};
  return {fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                      unsigned(date.month()), unsigned(date.day()), clock.hours().count(),
                      clock.minutes().count(), clock.seconds().count()),
          (time - second).count()};
}

}  // namespace

std::optional<Time> parse_rfc3339(std::string_view text) {
  auto parsed = parse_fields(text);
  if (!parsed) return std::nullopt;
  const auto local =
      parsed->date + parsed->time_of_day + std::chrono::floor<std::chrono::microseconds>(parsed->fraction);
  return local - parsed->offset;
}

std::optional<NanoTime> parse_rfc3339_nanos(std::string_view text) {
  auto parsed = parse_fields(text);
  if (!parsed) return std::nullopt;
  // Whole seconds first, which hold any date of the four-digit years; then the nanoseconds, checked.
  // Before the epoch a fraction is taken from the next second up, so that the earliest instants,
  // whose whole second alone would be out of range, still read.
  std::int64_t seconds = (std::chrono::sys_seconds{parsed->date} + parsed->time_of_day - parsed->offset)
                             .time_since_epoch()
                             .count();
  std::int64_t fraction = parsed->fraction.count();
  if (seconds < 0 && fraction > 0) {
    ++seconds;
    fraction -= 1'000'000'000;
  }
  std::int64_t nanos = 0;
  if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &nanos) ||
      __builtin_add_overflow(nanos, fraction, &nanos))
    return std::nullopt;
  return NanoTime{std::chrono::nanoseconds{nanos}};
}

std::string format_rfc3339(NanoTime time) {
  auto [text, nanos] = whole_second(time);
  if (nanos % 1'000'000 == 0) {
    if (nanos != 0) text += fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    text += fmt::format(".{:06}", nanos / 1'000);
  } else {
    text += fmt::format(".{:09}", nanos);
  }
  return text + 'Z';
}

std::string format_rfc3339_millis(NanoTime time) {
  auto [text, nanos] = whole_second(time);
  return text + fmt::format(".{:03}Z", nanos / 1'000'000);
}

}  // namespace zembu_grpc::time
