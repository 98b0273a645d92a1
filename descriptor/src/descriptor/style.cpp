#include <fmt/format.h>

#include <cstdlib>
#include <descriptor/ansi.hpp>
#include <descriptor/style.hpp>

namespace descriptor {
namespace {

bool colour_disabled() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

}  // namespace

std::string sgr(std::string_view params) {
  return fmt::format("\x1b[{}m", params);
}

std::string colour_sgr(Colour colour, Ground ground) {
  if (colour.kind == Colour::Kind::Rgb)
    return sgr(fmt::format("{};2;{};{};{}", int(ground), colour.r, colour.g, colour.b));
  return sgr(fmt::format("{};5;{}", int(ground), colour.index));
}

Styled styled(std::string_view text, const Style& style) {
  const bool plain = colour_disabled();
  auto colour = [&](Colour c, Ground g) { return plain ? sgr("") : colour_sgr(c, g); };
  auto reset = [&](Ground g) { return plain ? sgr("") : sgr(std::to_string(int(g) + 1)); };
  std::string out;
  if (style.background) out += colour(*style.background, Ground::Back);
  if (style.foreground) out += colour(*style.foreground, Ground::Fore);
  if (style.underline) out += colour(*style.underline, Ground::Underline);
  for (auto attribute : style.attributes) out += sgr(std::to_string(int(attribute)));
  out += sanitize(text);
  if (!style.attributes.empty()) {
    out += sgr("0");
  } else {
    if (style.foreground) out += reset(Ground::Fore);
    if (style.background) out += reset(Ground::Back);
    if (style.underline) out += reset(Ground::Underline);
  }
  return {out};
}

}  // namespace descriptor
