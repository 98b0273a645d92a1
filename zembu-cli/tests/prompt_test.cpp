// Prompts without a terminal fail at once; the prompts on a terminal are driven in tests/e2e.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu/utils/ui/printer.hpp>

#include "capture.hpp"

namespace zembu::utils::ui::printer {
namespace {

TEST(Prompt, WithoutATerminalEveryPromptFails) {
  zembu::testing::CaptureFd err(2, "/dev/null");
  const std::vector<std::string> labels{"a", "b"};
  const PromptError invalid{PromptError::Kind::UserInput, ""};
  EXPECT_EQ(Printer::ask_select("Pick", labels), std::unexpected(invalid));
  EXPECT_EQ(Printer::ask_input("Name"), std::unexpected(invalid));
  EXPECT_EQ(Printer::ask_password("Password"), std::unexpected(invalid));
  auto confirmed = Printer::confirm("Sure?");
  ASSERT_FALSE(confirmed);
  EXPECT_EQ(confirmed.error().text(), "Dialogue error: IO error: not a terminal");
}

TEST(Prompt, AMenuNeedsItems) {
  EXPECT_EQ(Printer::ask_select("Pick", {}), std::unexpected(PromptError{PromptError::Kind::UserInput, ""}));
}

TEST(Prompt, ErrorTexts) {
  EXPECT_EQ((PromptError{PromptError::Kind::UserInput, ""}).text(), "Invalid user input");
  EXPECT_EQ((PromptError{PromptError::Kind::Custom, "Operation cancelled by user"}).text(),
            "Operation cancelled by user");
  EXPECT_EQ((PromptError{PromptError::Kind::Dialogue, "IO error: read interrupted"}).text(),
            "Dialogue error: IO error: read interrupted");
}

}  // namespace
}  // namespace zembu::utils::ui::printer
