// The registry rows as the registry commands print them: the kind in its colour (the bare word
// without colours), the shared row's address and dates.
#include <gtest/gtest.h>

#include <chrono>
#include <zembu/command/registry/registry.hpp>
#include <zembu/utils/ui/printer.hpp>

#include "capture.hpp"

namespace zembu::command::registry {
namespace {

using utils::ui::printer::Output;
using utils::ui::printer::Printer;

std::string printed(bool colour, const Registry& row, const Output& output) {
  utils::ui::printer::set_no_color(!colour);
  zembu::testing::CaptureFd out(1);
  EXPECT_TRUE(Printer::print_object(row, output));
  std::string text = out.text();
  utils::ui::printer::set_no_color(false);
  return text;
}

TEST(RegistryRow, KindInItsColourOrBare) {
  const Registry shared{.registry = {.url = "reg/x"}, .kind = RegistryKind::Shared};
  const Registry mine{.registry = {.id = "r1", .password = "hunter2", .url = "reg.example"}};
  EXPECT_EQ(printed(true, shared, Output::table()), "ID KIND   URL\n   \x1b[38;5;11mSHARED\x1b[39m reg/x\n");
  EXPECT_EQ(printed(false, shared, Output::table()), "ID KIND   URL\n   SHARED reg/x\n");
  EXPECT_EQ(printed(false, mine, Output::table()), "ID KIND    URL\nr1 PRIVATE reg.example\n");
  const std::string description = printed(true, mine, Output::description());
  EXPECT_TRUE(description.ends_with("\nKind:       \x1b[38;5;12mPRIVATE\x1b[39m\n")) << description;
  EXPECT_EQ(description.find("hunter2"), std::string::npos);
}

TEST(RegistryRow, SharedRowNamesTheTenantHyphenatedInLowerCase) {
  using namespace std::chrono;
  const auto at = sys_days{2024y / 5 / 6} + 7h + 8min + 9s;
  for (const char* tenant : {"67E5504410B1426F9247BB680E5FE0C8", "{67e55044-10b1-426f-9247-bb680e5fe0c8}"}) {
    const auto row = shared_row("reg.example", tenant, at + 123456700ns);
    ASSERT_TRUE(row) << row.error().text();
    EXPECT_EQ(row->registry.url, "reg.example/67e55044-10b1-426f-9247-bb680e5fe0c8");
    EXPECT_EQ(row->kind, RegistryKind::Shared);
  }
  EXPECT_EQ(shared_row("r", "67e55044-10b1-426f-9247-bb680e5fe0c8", at + 123456700ns)->registry.created_at,
            "2024-05-06 07:08:09.123456700 UTC");
  EXPECT_EQ(shared_row("r", "67e55044-10b1-426f-9247-bb680e5fe0c8", at)->registry.updated_at,
            "2024-05-06 07:08:09 UTC");
  // A tenant that is no UUID is named, escaped, in the error.
  const auto unreadable = shared_row("r", "acme\x1b[2J", at);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(
      unreadable.error().text(),
      "deserialize error: the tenant in the platform's answer to /me is not a UUID: \"acme\\u{1b}[2J\"");
}

}  // namespace
}  // namespace zembu::command::registry
