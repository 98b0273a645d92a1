#include <charconv>
#include <cmath>
#include <descriptor/values.hpp>

namespace descriptor {
namespace {

template <class F>
std::string float_text(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation with no precision gives the shortest digits that read back as the same value;
  // the smallest subnormal double needs 325 characters.
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, error == std::errc{} ? end : buffer);
  if (std::signbit(value) && text.front() != '-') text.insert(text.begin(), '-');
  return text;
}

}  // namespace

std::string integer_cell(std::int64_t value) {
  return std::to_string(value);
}
std::string unsigned_cell(std::uint64_t value) {
  return std::to_string(value);
}
std::string float_cell(float value) {
  return float_text(value);
}
std::string float_cell(double value) {
  return float_text(value);
}

}  // namespace descriptor
