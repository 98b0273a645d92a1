// Markdown rendered for the terminal: help pages, and banners on a coloured background.
//
// CommonMark without extensions. Headings of level 1 are bold, level 2 coloured, emphasis coloured,
// strong text bold, links their underlined destination followed by their label, list items "  • "
// at any depth (ordered lists too), code blocks verbatim; inline code, HTML and line breaks are
// dropped. With a background, every line is painted to the right edge of the terminal.
#pragma once

#include <cstdint>
#include <descriptor/style.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zembu::utils::ui::printer {

struct MarkdownStyle {
  std::uint64_t top_margin = 0;     // line feeds before the text, inside the background
  std::uint64_t bottom_margin = 0;  // line feeds after the text, inside the background
  std::optional<descriptor::Colour> heading1_color;
  std::optional<descriptor::Colour> heading2_color;
  std::optional<descriptor::Colour> emphasis_color;
  std::optional<descriptor::Colour> text_color;  // everything else; headings and emphasis return to it
  std::optional<descriptor::Colour> background_color;
};

namespace styles {
namespace colour = descriptor::colour;
inline const MarkdownStyle help{.heading2_color = colour::blue, .emphasis_color = colour::cyan};
inline const MarkdownStyle info_banner{
    1, 1, colour::yellow, colour::dark_yellow, colour::cyan, colour::white, colour::dark_blue};
inline const MarkdownStyle warning_banner{
    1, 1, colour::yellow, colour::dark_yellow, colour::cyan, colour::white, descriptor::Colour::palette(208)};
}  // namespace styles

/// `markdown` as terminal text in `style`; never fails.
std::string render_markdown(std::string_view markdown, const MarkdownStyle& style);

}  // namespace zembu::utils::ui::printer
