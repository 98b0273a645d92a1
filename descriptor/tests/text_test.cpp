// Key splitting, heading and title forms, display widths and the stripping of terminal sequences.
#include <gtest/gtest.h>

#include <descriptor/describe.hpp>
#include <string>

namespace descriptor {
namespace {

TEST(GetKeys, SplitsAtTheFirstDot) {
  struct Case {
    std::string_view key, head, rest;
  };
  for (auto c : {Case{"status.available_replicas", "status", "available_replicas"},
                 Case{"item.config.api_http_url", "item", "config.api_http_url"}, Case{"name", "name", ""},
                 Case{".name", "", "name"}, Case{"spec.", "spec", ""}, Case{"", "", ""}}) {
    auto [head, rest] = get_keys(c.key);
    EXPECT_EQ(head, c.head) << c.key;
    EXPECT_EQ(rest, c.rest) << c.key;
  }
}

TEST(Headings, UpperSnakeCaseOfKeys) {
  struct Case {
    std::string_view key, heading;
  };
  for (auto c :
       {Case{"item.config.api_http_url", "ITEM.CONFIG.API_HTTP_URL"}, Case{"registry.id", "REGISTRY.ID"},
        Case{"createdAt", "CREATED_AT"}, Case{"s3_bucket", "S_3_BUCKET"}, Case{"gpu2", "GPU_2"}, Case{"", ""},
        Case{"HTTPServer", "HTTP_SERVER"}, Case{"a-b c__d", "A_B_C_D"},
        Case{"status.available_replicas", "STATUS.AVAILABLE_REPLICAS"}, Case{"v1.2", "V_1.2"},
        Case{"spec.", "SPEC."}})
    EXPECT_EQ(upper_snake_case(c.key), c.heading) << c.key;
}

TEST(Titles, TitleCaseOfKeys) {
  struct Case {
    std::string_view key, title;
  };
  for (auto c :
       {Case{"volume_source_string", "Volume Source String"}, Case{"user_volume_id", "User Volume Id"},
        Case{"s3", "S 3"}, Case{"r#type", "Type"}, Case{"created_at", "Created At"}, Case{"id", "Id"}})
    EXPECT_EQ(title_case(c.key), c.title) << c.key;
}

TEST(DisplayWidth, CountsPrintedBytesAndLineFeeds) {
  struct Case {
    std::string text;
    std::size_t width;
  };
  for (const auto& c : {Case{"\x1b[38;5;10mRunning\x1b[39m", 7}, Case{"é", 2}, Case{"a\tb", 2},
                        Case{"a\nb", 3}, Case{"a\rb", 2}, Case{"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", 4},
                        Case{"a\x7f", 2}, Case{"\x1b[1m\x1b[0m", 0}, Case{"日本", 6}})
    EXPECT_EQ(Describer::compute_string_size(c.text), c.width) << c.text;
}

// A value stays on its line and out of the terminal's reach: every control is shown, escaped.
TEST(Sanitize, ShowsEveryControlAsAnEscape) {
  struct Case {
    std::string in, out;
  };
  for (const auto& c : {
           Case{"plain name, café 日本", "plain name, café 日本"},
           Case{"fake\nj-2     ok    DONE", "fake\\nj-2     ok    DONE"},
           Case{"tab\tcr\rnul" + std::string(1, '\0') + "bell\a", "tab\\tcr\\rnul\\x00bell\\x07"},
           Case{"\x1b[31mred\x1b]0;t\x07", "\\x1b[31mred\\x1b]0;t\\x07"}, Case{"del\x7f", "del\\x7f"},
           Case{"nel\xc2\x85 csi\xc2\x9b", "nel\\x85 csi\\x9b"},  // C1 controls, UTF-8 encoded
           Case{"raw\x9b \xff", "raw\\x9b \xff"},                 // bytes that are not UTF-8
           Case{"no\xc2\xa0"
                "break",
                "no\xc2\xa0"
                "break"},  // U+00A0 is printed
       })
    EXPECT_EQ(sanitize(c.in), c.out) << c.in;
}

TEST(StripAnsi, DropsSequencesKeepsPrintedTextTabAndLineFeed) {
  struct Case {
    std::string in, out;
  };
  for (const auto& c : {
           Case{"plain name", "plain name"},
           Case{"tab\tand\nline", "tab\tand\nline"},
           Case{"bell\a cr\r bs\b nul" + std::string(1, '\0'), "bell cr bs nul"},
           Case{"\x1b[2J\x1b[31mred\x1b[0m", "red"},  // CSI
           Case{"\x1b]0;title\x07"
                "after",
                "after"},                                   // OSC ended by BEL
           Case{"\x1b]52;c;ZXZpbA==\x1b\\after", "after"},  // OSC ended by ST
           Case{"\x1bP1$qm\x1b\\after", "after"},           // DCS
           Case{"\x1b"
                "7saved\x1b(B",
                "saved"},  // two-character sequences
           Case{"\xc2\x9b"
                "31mred",
                "red"},  // C1 CSI, UTF-8 encoded
           Case{"\xc2\x9d"
                "0;t\xc2\x9cx",
                "x"},  // C1 OSC ended by C1 ST
           Case{"a\xc2\x85"
                "b",
                "ab"},  // C1 NEL
           Case{"a\x9b"
                "b\xff",
                "ab\xff"},                        // bytes that are not UTF-8
           Case{"café 日本 \x7f", "café 日本 "},  // DEL is no printed character
           Case{"\x1b[31\nm", "\n"},              // a line feed inside CSI acts
           Case{"\x1b[31\x18not", "not"},         // CAN cancels a sequence
           Case{"cut\x1b[", "cut"},
       })
    EXPECT_EQ(strip_ansi(c.in, Keep::LineFeed | Keep::Tab), c.out) << c.in;
}

TEST(StripAnsi, ColourFilterKeepsOnlyLineFeeds) {
  EXPECT_EQ(strip_ansi("\x1b[1ma\tb\r\nc\x1b[0m", Keep::LineFeed), "ab\nc");
}

}  // namespace
}  // namespace descriptor
