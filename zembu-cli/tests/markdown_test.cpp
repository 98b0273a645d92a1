// Markdown rendering, element by element, against exact bytes.
#include <gtest/gtest.h>

#include <string>
#include <zembu/utils/ui/printer.hpp>

#include "capture.hpp"

namespace zembu::utils::ui::printer {
namespace {

const std::string kBold = "\x1b[1m", kNormal = "\x1b[22m", kBlue = "\x1b[38;5;12m", kCyan = "\x1b[38;5;14m",
                  kDefault = "\x1b[39m", kUnderline = "\x1b[4m", kNoUnderline = "\x1b[24m",
                  kBullet = "  \u2022 ";

TEST(Markdown, HelpStyleElements) {
  struct Case {
    std::string markdown, rendered;
  };
  for (const auto& c : {
           Case{"# Title", kBold + "Title" + kNormal + "\n\n"},
           Case{"## Section", kBlue + "Section" + kDefault + "\n"},
           Case{"one *two* three", "one " + kCyan + "two" + kDefault + " three\n\n"},
           Case{"**strong**", kBold + "strong" + kNormal + "\n\n"},
           Case{"[L](https://d.example/x)", kUnderline + "https://d.example/x" + kNoUnderline + "L\n\n"},
           Case{"- a\n- b", kBullet + "a\n" + kBullet + "b\n\n"},
           Case{"1. a\n2. b", kBullet + "a\n" + kBullet + "b\n\n"},
           Case{"- a\n\n- b", kBullet + "a\n\n\n" + kBullet + "b\n\n\n\n"},
           Case{"- a\n  - b", kBullet + "a" + kBullet + "b\n\n\n\n"},
           Case{"```\ncode line\n```", "code line\n\n"},
           Case{"    indented\n", "indented\n\n"},
           Case{"one `code` two", "one  two\n\n"},
           Case{"### Small\n\npara", "Smallpara\n\n"},
           Case{"first\nsecond", "firstsecond\n\n"},
           Case{"> quoted", "quoted\n\n"},
           Case{"a <b>html</b> c", "a html c\n\n"},
           Case{"<div>\nblock\n</div>", ""},
           Case{"![alt text](img.png)", "alt text\n\n"},
           Case{"---", ""},
           Case{"a &amp; b", "a & b\n\n"},
           Case{"", ""},
       })
    EXPECT_EQ(Printer::gen_help(c.markdown), c.rendered) << c.markdown;
}

TEST(Markdown, BannersPaintEveryLine) {
  const std::string erase = "\x1b[K", white = "\x1b[38;5;15m", yellow = "\x1b[38;5;11m",
                    dark_yellow = "\x1b[38;5;3m";
  EXPECT_EQ(Printer::render_markdown("# Hi\n\nText *x*", styles::info_banner),
            "\x1b[48;5;4m" + erase + "\n" + white + kBold + yellow + "Hi" + white + kNormal + erase + "\n" +
                erase + "\n" + "Text " + kCyan + "x" + white + erase + "\n" + erase + "\n" + erase + "\n" +
                "\x1b[49m" + kDefault + erase);
  EXPECT_EQ(Printer::render_markdown("## Warn", styles::warning_banner),
            "\x1b[48;5;208m" + erase + "\n" + white + dark_yellow + "Warn" + white + erase + "\n" + erase +
                "\n" + "\x1b[49m" + kDefault + erase);
}

TEST(Markdown, StyleWithoutHeadingColour) {
  MarkdownStyle plain{};
  EXPECT_EQ(Printer::render_markdown("## Section\n\ntext", plain), "Sectiontext\n\n");
  MarkdownStyle rgb{.text_color = descriptor::Colour::rgb(1, 2, 3)};
  EXPECT_EQ(Printer::render_markdown("x", rgb), "\x1b[38;2;1;2;3mx\n\n\x1b[39m");
}

TEST(Markdown, BannersGoToStandardErrorColouredOnlyWithItsColour) {
  for (const bool colour : {true, false}) {
    set_colours(true, colour);
    zembu::testing::CaptureFd err(2);
    ASSERT_TRUE(Printer::print_warning_banner("**x**"));
    EXPECT_EQ(err.text(), colour ? Printer::render_markdown("**x**", styles::warning_banner) : "\nx\n\n\n")
        << colour;
  }
  set_no_color(false);
}

}  // namespace
}  // namespace zembu::utils::ui::printer
