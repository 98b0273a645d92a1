/*
 * Turns Markdown into text with terminal escape sequences and prints it as help or banners. cmark
 * parses the input into a tree, and one walk over its enter and exit events appends text and
 * colour switches to a single string; on a background, a last pass adds line erases. Colours do
 * not nest: a closing heading or emphasis goes back to the text colour, not to the colour that
 * surrounded it.
 */
#include <cmark.h>

#include <cstdio>
#include <memory>
#include <zembu/utils/fatal.hpp>
#include <zembu/utils/ui/markdown.hpp>
#include <zembu/utils/ui/printer.hpp>

namespace zembu::utils::ui::printer {
namespace {

using descriptor::Ground;
using descriptor::sgr;

struct DocumentFree {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterFree {
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

/// Whether a paragraph stands directly in an item of a tight list, which shows no paragraphs.
bool in_tight_list(cmark_node* paragraph) {
  // Only the direct parent counts: a paragraph in a block quote inside the item still gets its
  // blank line.
  cmark_node* item = cmark_node_parent(paragraph);
  if (item == nullptr || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
  cmark_node* list = cmark_node_parent(item);
  return list != nullptr && cmark_node_get_list_tight(list);
}

/// The literal text of a leaf node.
std::string_view literal(cmark_node* node) {
  const char* text = cmark_node_get_literal(node);
  return text ? text : "";
}

std::string foreground(const std::optional<descriptor::Colour>& colour) {
  return colour ? descriptor::colour_sgr(*colour, Ground::Fore) : std::string();
}

/// Paints the background to the right edge: erase to the end of every line.
std::string paint_lines(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 64);
  for (char c : text) {
    // The erase fills with the background in force, so it has to come before the line feed, while
    // the cursor is still on the line.
    if (c == '\n') out += "\x1b[K";
    out += c;
  }
  // The text after the last line feed has nothing to trigger its erase. render_markdown has reset
  // the background by then, so this part clears in the terminal's default.
  out += "\x1b[K";
  return out;
}

}  // namespace

std::string render_markdown(std::string_view markdown, const MarkdownStyle& style) {
  std::string out;
  if (style.background_color) {
    out += descriptor::colour_sgr(*style.background_color, Ground::Back);
    out.append(style.top_margin, '\n');
  }
  out += foreground(style.text_color);
  // Where coloured headings and emphasis return to.
  const std::string back = style.text_color ? foreground(style.text_color) : sgr("39");
  auto back_if = [&](const std::optional<descriptor::Colour>& colour) {
    return colour ? back : std::string();
  };

  std::unique_ptr<cmark_node, DocumentFree> document(
      cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT));
  // Declared after the document so that it is destroyed first; the iterator refers to the tree.
  std::unique_ptr<cmark_iter, IterFree> iter(cmark_iter_new(document.get()));
  for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    const bool enter = event == CMARK_EVENT_ENTER;
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_PARAGRAPH:
        if (!enter && !in_tight_list(node)) out += "\n\n";
        break;
      case CMARK_NODE_HEADING:
        // Level 1 closes with a blank line, level 2 with a single line feed and only when it has a
        // colour; deeper levels add nothing around their text.
        if (cmark_node_get_heading_level(node) == 1)
          out += enter ? sgr("1") + foreground(style.heading1_color)
                       : back_if(style.heading1_color) + sgr("22") + "\n\n";
        else if (cmark_node_get_heading_level(node) == 2)
          out +=
              enter ? foreground(style.heading2_color) : (style.heading2_color ? back + "\n" : std::string());
        break;
      case CMARK_NODE_EMPH:
        out += enter ? foreground(style.emphasis_color) : back_if(style.emphasis_color);
        break;
      case CMARK_NODE_STRONG:
        out += sgr(enter ? "1" : "22");
        break;
      case CMARK_NODE_LINK:
        if (enter) {
          // The label follows by itself, as text nodes visited between enter and exit.
          const char* url = cmark_node_get_url(node);
          out += sgr("4") + (url ? url : "") + sgr("24");
        }
        break;
      case CMARK_NODE_LIST:
        // Two tight items a and b give "  • a" and "  • b" on lines of their own, then this one
        // blank line.
        if (!enter) out += '\n';
        break;
      case CMARK_NODE_ITEM:
        out += enter ? "  \u2022 " : "\n";
        break;
      case CMARK_NODE_CODE_BLOCK:
        // cmark visits a leaf node once, on enter, so no check is needed to avoid writing it
        // twice.
        out += literal(node);
        out += '\n';
        break;
      case CMARK_NODE_TEXT:
        out += literal(node);
        break;
      default:  // block quotes, HTML, images, inline code, line breaks, thematic breaks
        break;
    }
  }

  if (style.background_color) {
    // The bottom margin goes out before the background is reset, so that its lines are painted
    // too.
    out.append(style.bottom_margin, '\n');
    out += sgr("49");
  }
  if (style.text_color) out += sgr("39");
  return style.background_color ? paint_lines(out) : out;
}

std::string Printer::render_markdown(std::string_view markdown, const MarkdownStyle& style) {
  return printer::render_markdown(markdown, style);
}

std::string Printer::gen_help(std::string_view markdown) {
  return printer::render_markdown(markdown, styles::help);
}

void Printer::print_help(std::string_view markdown, bool hidden) {
  if (hidden) return;
  auto out = stdout_();
  if (!out.write(gen_help(markdown)) || !out.flush()) fatal("failed printing to stdout");
}

namespace {

/// Writes the banner to standard error, then flushes standard output.
std::expected<void, std::error_code> print_banner(std::string_view markdown, const MarkdownStyle& style) {
  auto err = stderr_();
  // A failed banner write stops the program, but a failed flush of standard output goes back to
  // the caller.
  if (!err.write(render_markdown(markdown, style)) || !err.flush()) fatal("failed printing to stderr");
  return PrinterStream(stdout, true).flush();
}

}  // namespace

std::expected<void, std::error_code> Printer::print_info_banner(std::string_view markdown) {
  return print_banner(markdown, styles::info_banner);
}

std::expected<void, std::error_code> Printer::print_warning_banner(std::string_view markdown) {
  return print_banner(markdown, styles::warning_banner);
}

}  // namespace zembu::utils::ui::printer
