/*
 * Builds SGR escape sequences and wraps text in them. Every sequence goes through append_sgr,
 * which frames whatever parameters its callback appends. styled() opens the colours and
 * attributes, adds the text once it has been sanitised or stripped, and then closes what it
 * opened. It alone looks at NO_COLOR, reading it anew on each call.
 */
#include <fmt/format.h>

#include <cstdlib>
#include <descriptor/ansi.hpp>
#include <descriptor/style.hpp>
#include <iterator>

namespace descriptor {
namespace {

bool colour_disabled() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

/// Appends ESC "[" params "m", the parameters written by `params(out)`.
template <class Params>
void append_sgr(std::string& out, Params&& params) {
  out += "\x1b[";
  params(out);
  out += 'm';
}

// Palette entry 9 as foreground gives "38;5;9"; the triple 1, 2, 3 as background gives
// "48;2;1;2;3".
void append_colour_params(std::string& out, Colour colour, Ground ground) {
  if (colour.kind == Colour::Kind::Rgb)
    fmt::format_to(std::back_inserter(out), "{};2;{};{};{}", int(ground), colour.r, colour.g, colour.b);
  else
    fmt::format_to(std::back_inserter(out), "{};5;{}", int(ground), colour.index);
}

void append_number(std::string& out, int number) {
  fmt::format_to(std::back_inserter(out), "{}", number);
}

}  // namespace

std::string sgr(std::string_view params) {
  std::string out;
  append_sgr(out, [&](std::string& o) { o += params; });
  return out;
}

std::string colour_sgr(Colour colour, Ground ground) {
  std::string out;
  append_sgr(out, [&](std::string& o) { append_colour_params(o, colour, ground); });
  return out;
}

// Built in one string: tables style a cell or more per row.
Styled styled(std::string_view text, const Style& style, Safe safe) {
  const bool plain = colour_disabled();
  std::string out;
  out.reserve(text.size() + 32);
  auto colour = [&](Colour c, Ground g) {
    append_sgr(out, [&](std::string& o) {
      if (!plain) append_colour_params(o, c, g);
    });
  };
  // Each ground's default code is one above its selecting code, as 38 and 39 for the foreground.
  auto reset = [&](Ground g) {
    append_sgr(out, [&](std::string& o) {
      if (!plain) append_number(o, int(g) + 1);
    });
  };
  if (style.background) colour(*style.background, Ground::Back);
  if (style.foreground) colour(*style.foreground, Ground::Fore);
  if (style.underline) colour(*style.underline, Ground::Underline);
  // Attributes must open after the colours: under NO_COLOR a colour sequence has no parameters,
  // which terminals read as a full reset, and it would cancel an attribute set earlier.
  for (auto attribute : style.attributes)
    append_sgr(out, [&](std::string& o) { append_number(o, int(attribute)); });
  if (safe == Safe::OneLine)
    out += sanitize(text);
  else
    append_stripped(out, text, Keep::LineFeed | Keep::Tab);
  // SGR 0 clears colours as well as attributes, so the separate colour resets are needed only
  // without attributes.
  if (!style.attributes.empty()) {
    append_sgr(out, [](std::string& o) { o += '0'; });
  } else {
    if (style.foreground) reset(Ground::Fore);
    if (style.background) reset(Ground::Back);
    if (style.underline) reset(Ground::Underline);
  }
  return {std::move(out)};
}

}  // namespace descriptor
