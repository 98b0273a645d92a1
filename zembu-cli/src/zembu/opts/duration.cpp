#include <fmt/format.h>

#include <optional>
#include <zembu/opts/duration.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu::opts::duration {
namespace {

using Kind = DurationError::Kind;

/// A unit and what one of it is worth: whole seconds, or nanoseconds for the units below a second.
struct Unit {
  std::string_view name;
  std::uint64_t seconds;
  std::uint64_t nanos;
};

constexpr std::uint64_t kDay = 86'400;

constexpr Unit kUnits[] = {
    {"nanos", 0, 1},
    {"nsec", 0, 1},
    {"ns", 0, 1},
    {"usec", 0, 1'000},
    {"us", 0, 1'000},
    {"millis", 0, 1'000'000},
    {"msec", 0, 1'000'000},
    {"ms", 0, 1'000'000},
    {"seconds", 1, 0},
    {"second", 1, 0},
    {"secs", 1, 0},
    {"sec", 1, 0},
    {"s", 1, 0},
    {"minutes", 60, 0},
    {"minute", 60, 0},
    {"min", 60, 0},
    {"mins", 60, 0},
    {"m", 60, 0},
    {"hours", 3'600, 0},
    {"hour", 3'600, 0},
    {"hr", 3'600, 0},
    {"hrs", 3'600, 0},
    {"h", 3'600, 0},
    {"days", kDay, 0},
    {"day", kDay, 0},
    {"d", kDay, 0},
    {"weeks", 7 * kDay, 0},
    {"week", 7 * kDay, 0},
    {"w", 7 * kDay, 0},
    {"months", 2'630'016, 0},  // 30.44 days
    {"month", 2'630'016, 0},
    {"M", 2'630'016, 0},
    {"years", 31'557'600, 0},  // 365.25 days
    {"year", 31'557'600, 0},
    {"y", 31'557'600, 0},
};

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

/// Unicode white space, which separates items as the ASCII blanks do.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}
constexpr bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool add(std::uint64_t& total, std::uint64_t more) {
  return !__builtin_add_overflow(total, more, &total);
}
bool multiply(std::uint64_t& value, std::uint64_t by) {
  return !__builtin_mul_overflow(value, by, &value);
}

/// Reads the text one character at a time; a byte that starts no UTF-8 character is read alone, as
/// a character that is neither a digit, a letter nor white space.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<Duration, DurationError> parse() {
    auto first = first_digit();
    if (!first) return std::unexpected(first.error());
    if (!*first) return std::unexpected(DurationError{.kind = Kind::Empty});
    std::uint64_t number = **first;
    for (;;) {
      // The rest of the number, blanks inside it ignored, up to the first letter of the unit.
      std::size_t unit_start = pos_;
      bool letter = false;
      while (pos_ < text_.size()) {
        const std::size_t at = pos_;
        const char32_t c = next();
        if (is_letter(c)) {
          unit_start = at;
          letter = true;
          break;
        }
        if (is_digit(c)) {
          if (!multiply(number, 10) || !add(number, c - '0'))
            return std::unexpected(DurationError{.kind = Kind::NumberOverflow});
        } else if (!is_white_space(c)) {
          return std::unexpected(DurationError{.kind = Kind::InvalidCharacter, .offset = at});
        }
      }
      if (!letter) unit_start = pos_;

      // The unit: letters up to white space, the next item's first digit or the end.
      std::size_t unit_end = pos_;
      std::optional<std::uint64_t> next_number;
      while (pos_ < text_.size()) {
        const std::size_t at = pos_;
        const char32_t c = next();
        if (is_digit(c)) {
          next_number = c - '0';
          unit_end = at;
          break;
        }
        if (is_white_space(c)) {
          unit_end = at;
          break;
        }
        if (!is_letter(c))
          return std::unexpected(DurationError{.kind = Kind::InvalidCharacter, .offset = at});
        unit_end = pos_;
      }
      if (auto added = add_item(number, text_.substr(unit_start, unit_end - unit_start)); !added)
        return std::unexpected(added.error());

      if (next_number) {
        number = *next_number;
        continue;
      }
      auto following = first_digit();
      if (!following) return std::unexpected(following.error());
      if (!*following) return total_;
      number = **following;
    }
  }

 private:
  /// The next character; advances past it.
  char32_t next() {
    const std::size_t length = zembu_grpc::char_length_at(text_, pos_);
    if (length == 0) {
      ++pos_;
      return 0xFFFD;
    }
    return zembu_grpc::next_code_point(text_, pos_);
  }

  /// The first digit of the next item after white space, nothing at the end of the text;
  /// NumberExpected, at the offset where the search began, when something else comes first.
  std::expected<std::optional<std::uint64_t>, DurationError> first_digit() {
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const char32_t c = next();
      if (is_digit(c)) return std::optional<std::uint64_t>(c - '0');
      if (!is_white_space(c))
        return std::unexpected(DurationError{.kind = Kind::NumberExpected, .offset = start});
    }
    return std::optional<std::uint64_t>();
  }

  /// Adds `number` of `unit` to the total.
  std::expected<void, DurationError> add_item(std::uint64_t number, std::string_view unit) {
    const Unit* found = nullptr;
    for (const auto& u : kUnits)
      if (u.name == unit) found = &u;
    if (!found)
      return std::unexpected(
          DurationError{.kind = Kind::UnknownUnit, .unit = std::string(unit), .value = number});
    const auto overflow = std::unexpected(DurationError{.kind = Kind::NumberOverflow});
    std::uint64_t seconds = number;
    std::uint64_t nanos = number;
    if (found->nanos != 0) {
      seconds = 0;
      if (!multiply(nanos, found->nanos)) return overflow;
    } else {
      nanos = 0;
      if (!multiply(seconds, found->seconds)) return overflow;
    }
    if (!add(nanos, total_.nanos)) return overflow;
    if (!add(seconds, nanos / kNanosPerSecond) || !add(seconds, total_.seconds)) return overflow;
    total_ = {.seconds = seconds, .nanos = static_cast<std::uint32_t>(nanos % kNanosPerSecond)};
    return {};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  Duration total_;
};

}  // namespace

std::string DurationError::text() const {
  switch (kind) {
    case Kind::Empty:
      return "value was empty";
    case Kind::InvalidCharacter:
      return fmt::format("invalid character at {}", offset);
    case Kind::NumberExpected:
      return fmt::format("expected number at {}", offset);
    case Kind::UnknownUnit:
      if (unit.empty()) return fmt::format("time unit needed, for example {0}sec or {0}ms", value);
      return fmt::format(
          "unknown time unit \"{}\", supported units: ns, us, ms, sec, min, hours, days, weeks, months, "
          "years "
          "(and few variations)",
          unit);
    case Kind::NumberOverflow:
      return "number is too large";
  }
  return {};
}

std::expected<Duration, DurationError> parse_duration(std::string_view text) {
  return Parser(text).parse();
}

}  // namespace zembu::opts::duration
