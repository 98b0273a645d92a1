// Terminal styling: colours and attributes written as ECMA-48 SGR sequences (ESC "[" params "m").
//
// A styled text is: the background, foreground and underline colour sequences of those set, one
// sequence per attribute, the text, then SGR 0 when any attribute is set, otherwise the default
// sequence of each colour set (39 foreground, 49 background, 59 underline). When the environment
// variable NO_COLOR is not empty, every colour sequence is written without parameters ("ESC [ m")
// while the attributes stay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace descriptor {

/// A colour of the terminal's 256-colour palette, or an RGB triple.
struct Colour {
  enum class Kind : std::uint8_t { Palette, Rgb } kind = Kind::Palette;
  std::uint8_t index = 0;            // Palette
  std::uint8_t r = 0, g = 0, b = 0;  // Rgb

  static constexpr Colour palette(std::uint8_t index) { return {Kind::Palette, index}; }
  static constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {Kind::Rgb, 0, r, g, b};
  }
  bool operator==(const Colour&) const = default;
};

/// The sixteen named colours, as palette entries.
namespace colour {
inline constexpr Colour black = Colour::palette(0), dark_red = Colour::palette(1),
                        dark_green = Colour::palette(2), dark_yellow = Colour::palette(3),
                        dark_blue = Colour::palette(4), dark_magenta = Colour::palette(5),
                        dark_cyan = Colour::palette(6), grey = Colour::palette(7),
                        dark_grey = Colour::palette(8), red = Colour::palette(9), green = Colour::palette(10),
                        yellow = Colour::palette(11), blue = Colour::palette(12),
                        magenta = Colour::palette(13), cyan = Colour::palette(14),
                        white = Colour::palette(15);
}  // namespace colour

/// Where a colour applies: its SGR parameters are 38 / 48 / 58, then ";5;index" or ";2;r;g;b".
enum class Ground : std::uint8_t { Fore = 38, Back = 48, Underline = 58 };

/// SGR attribute codes.
enum class Attribute : std::uint8_t { Reset = 0, Bold = 1, Underlined = 4 };

struct Style {
  std::optional<Colour> foreground, background, underline;
  std::vector<Attribute> attributes;
};

/// Text that is safe to show as it is: the program's own styling around sanitised text. Cells of
/// this type pass the table and description writers unchanged, while plain texts are sanitised.
struct Styled {
  std::string text;
  bool operator==(const Styled&) const = default;
};

/// The SGR sequence that selects `colour` (no NO_COLOR handling).
std::string colour_sgr(Colour colour, Ground ground);
/// The SGR sequence with the given parameters: ESC "[" params "m".
std::string sgr(std::string_view params);

/// How styled() makes its text safe.
enum class Safe : std::uint8_t {
  OneLine,  ///< sanitize(): every control shown as an escape; for cells and values
  Lines,    ///< sequences and controls removed but line feeds and tabs; for messages of several lines
};

/// `text`, made safe as `safe` says, wrapped in the sequences of `style`.
Styled styled(std::string_view text, const Style& style, Safe safe = Safe::OneLine);

}  // namespace descriptor
