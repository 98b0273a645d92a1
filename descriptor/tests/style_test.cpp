// The SGR form of styled texts, and the NO_COLOR environment variable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <descriptor/style.hpp>
#include <optional>
#include <string>

namespace descriptor {
namespace {

/// Sets NO_COLOR for the life of the object and puts back what was there.
class ScopedNoColorEnv {
 public:
  // A null value removes the variable, which differs from setting it to "".
  explicit ScopedNoColorEnv(const char* value) {
    // The old value is copied before the change, since the pointer from getenv may no longer be
    // valid after setenv or unsetenv.
    if (const char* old = std::getenv("NO_COLOR")) saved_ = old;
    if (value)
      setenv("NO_COLOR", value, 1);
    else
      unsetenv("NO_COLOR");
  }
  ~ScopedNoColorEnv() {
    if (saved_)
      setenv("NO_COLOR", saved_->c_str(), 1);
    else
      unsetenv("NO_COLOR");
  }

 private:
  // Empty when the variable was not set, so that the destructor removes it again instead of
  // leaving an empty one.
  std::optional<std::string> saved_;
};

TEST(Styled, SequencesAroundTheText) {
  ScopedNoColorEnv env(nullptr);
  struct Case {
    Style style;
    std::string out;
  };
  // Colours alone are closed one by one with 39 and 49, in the reverse of their opening order. As
  // soon as there is an attribute, a single full reset (0) closes everything, colour included.
  for (const auto& c : {
           Case{{.foreground = colour::dark_green}, "\x1b[38;5;2mx\x1b[39m"},
           Case{{.attributes = {Attribute::Bold}}, "\x1b[1mx\x1b[0m"},
           Case{{.foreground = colour::dark_red, .attributes = {Attribute::Bold}},
                "\x1b[38;5;1m\x1b[1mx\x1b[0m"},
           Case{{.attributes = {Attribute::Underlined}}, "\x1b[4mx\x1b[0m"},
           Case{{.attributes = {Attribute::Reset}}, "\x1b[0mx\x1b[0m"},
           Case{{.foreground = colour::white, .background = Colour::palette(208)},
                "\x1b[48;5;208m\x1b[38;5;15mx\x1b[39m\x1b[49m"},
           Case{{.foreground = Colour::rgb(1, 2, 3)}, "\x1b[38;2;1;2;3mx\x1b[39m"},
           Case{{}, "x"},
       })
    EXPECT_EQ(styled("x", c.style).text, c.out);
}

TEST(Styled, TheStyledTextIsSanitized) {
  ScopedNoColorEnv env(nullptr);
  // By default a control sequence stays visible as an escape; only the sequences of the style
  // itself remain active.
  EXPECT_EQ(styled("a\x1b[2Jb\n", {.attributes = {Attribute::Bold}}).text, "\x1b[1ma\\x1b[2Jb\\n\x1b[0m");
  // Lines of a message: sequences removed, line feeds and tabs kept.
  EXPECT_EQ(styled("a\x1b[2Jb\n\tc", {.attributes = {Attribute::Bold}}, Safe::Lines).text,
            "\x1b[1mab\n\tc\x1b[0m");
}

TEST(Styled, NoColorEnvironmentEmptiesColourSequences) {
  {
    ScopedNoColorEnv env("1");
    // The emptied colour sequence is itself a full reset in SGR, so it has to come before the bold
    // one or it would cancel it.
    EXPECT_EQ(styled("x", {.foreground = colour::dark_red, .attributes = {Attribute::Bold}}).text,
              "\x1b[m\x1b[1mx\x1b[0m");
    EXPECT_EQ(styled("x", {.foreground = colour::green}).text, "\x1b[mx\x1b[m");
  }
  // The block above has ended, so the earlier guard has already restored the variable before this
  // one saves it. An empty NO_COLOR leaves colours on.
  ScopedNoColorEnv empty("");
  EXPECT_EQ(styled("x", {.foreground = colour::green}).text, "\x1b[38;5;10mx\x1b[39m");
}

}  // namespace
}  // namespace descriptor
