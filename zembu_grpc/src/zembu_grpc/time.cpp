#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <zembu_grpc/time.hpp>

namespace zembu_grpc::time {

namespace {

/// A forward scan over a date-time text: each step looks at the next bytes only.
class Scan {
 public:
  explicit Scan(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  /// Reads `count` decimal digits; false when any of them is missing or not a digit.
  [[gnu::always_inline]] bool digits(int count, int& value) {
    if (end_ - at_ < count) return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
      const unsigned d = static_cast<unsigned char>(at_[i]) - '0';
      if (d > 9) return false;
      value = value * 10 + static_cast<int>(d);
    }
    at_ += count;
    return true;
  }
  /// Two digits of at most `most`.
  [[gnu::always_inline]] bool two_digits(int most, int& value) { return digits(2, value) && value <= most; }
  /// Consumes `c` (or `other`) when it comes next.
  [[gnu::always_inline]] bool take(char c, char other = '\0') {
    if (at_ == end_ || (*at_ != c && (other == '\0' || *at_ != other))) return false;
    ++at_;
    return true;
  }
  bool digit_next() const { return at_ != end_ && static_cast<unsigned char>(*at_ - '0') <= 9; }
  char next() { return *at_++; }
  bool at_end() const { return at_ == end_; }
  /// The next byte, consumed ('\0' at the end).
  char take_any() { return at_ == end_ ? '\0' : *at_++; }

 private:
  const char* at_;
  const char* end_;
};

/// The fields of an RFC 3339 date-time: its local date and time of day, the fraction of a second in
/// nanoseconds (finer digits dropped) and its offset from UTC.
struct Parsed {
  std::chrono::sys_days date;
  std::chrono::seconds time_of_day;
  std::chrono::nanoseconds fraction;
  std::chrono::minutes offset;
};

std::optional<Parsed> parse_fields(std::string_view text) {
  Scan in(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!in.digits(4, year) || !in.take('-') || !in.two_digits(99, month) || !in.take('-') ||
      !in.two_digits(99, day))
    return std::nullopt;
  if (!in.take('T', 't') && !in.take(' ')) return std::nullopt;
  if (!in.two_digits(23, hour) || !in.take(':') || !in.two_digits(59, minute) || !in.take(':') ||
      !in.two_digits(60, second))
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;

  std::int64_t nanos = 0;
  if (in.take('.')) {
    if (!in.digit_next()) return std::nullopt;
    int count = 0;
    for (; in.digit_next(); ++count) {
      const char c = in.next();
      if (count < 9) nanos = nanos * 10 + (c - '0');
    }
    for (; count < 9; ++count) nanos *= 10;
  }

  std::chrono::minutes offset{0};
  if (!in.take('Z', 'z')) {
    const char sign = in.take_any();
    if (sign != '+' && sign != '-') return std::nullopt;
    int offset_hours = 0, offset_minutes = 0;
    if (!in.two_digits(23, offset_hours) || !in.take(':') || !in.two_digits(59, offset_minutes))
      return std::nullopt;
    offset = std::chrono::hours{offset_hours} + std::chrono::minutes{offset_minutes};
    if (sign == '-') offset = -offset;
  }
  if (!in.at_end()) return std::nullopt;
  return Parsed{std::chrono::sys_days{date},
                std::chrono::hours{hour} + std::chrono::minutes{minute} + std::chrono::seconds{second},
                std::chrono::nanoseconds{nanos}, offset};
}

/// "2024-05-17T09:12:44" for the whole second of `time`, and the nanoseconds past it. A year
/// outside 0 to 9999 is written with its sign and at least four digits ("+10000", "-0001").
template <class Duration>
std::pair<std::string, std::int64_t> whole_second(std::chrono::sys_time<Duration> time) {
  const auto second = std::chrono::floor<std::chrono::seconds>(time);
  const auto day = std::chrono::floor<std::chrono::days>(second);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{second - day};
  // Taken from the instant itself: `time - second` would count the earliest second back in the
  // instant's unit, past what it can hold.
  auto fraction = time.time_since_epoch() % std::chrono::seconds(1);
  if (fraction < Duration::zero()) fraction += std::chrono::seconds(1);
  const int year = static_cast<int>(date.year());
  return {fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}",
                      year >= 0 && year <= 9999 ? fmt::format("{:04}", year) : fmt::format("{:+05}", year),
                      unsigned(date.month()), unsigned(date.day()), clock.hours().count(),
                      clock.minutes().count(), clock.seconds().count()),
          std::chrono::duration_cast<std::chrono::nanoseconds>(fraction).count()};
}

/// `text` followed by the fraction `nanos` in the fewest of 3, 6 or 9 digits; nothing when it is 0.
std::string with_fraction(std::string text, std::int64_t nanos) {
  if (nanos % 1'000'000 == 0) {
    if (nanos != 0) text += fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    text += fmt::format(".{:06}", nanos / 1'000);
  } else {
    text += fmt::format(".{:09}", nanos);
  }
  return text;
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
  return with_fraction(std::move(text), nanos) + 'Z';
}

std::string format_rfc3339_offset(Time time) {
  auto [text, nanos] = whole_second(time);
  return with_fraction(std::move(text), nanos) + "+00:00";
}

std::string format_rfc3339_millis(NanoTime time) {
  auto [text, nanos] = whole_second(time);
  return text + fmt::format(".{:03}Z", nanos / 1'000'000);
}

}  // namespace zembu_grpc::time
