// Status lines and the filtering writers, byte for byte, with colour on and off.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <descriptor/describe.hpp>
#include <descriptor/record_impl.hpp>  // for the test records below
#include <string>
#include <vector>
#include <zembu/utils/ui/printer.hpp>

#include "capture.hpp"

namespace zembu::utils::ui::printer {
namespace {

using zembu::testing::CaptureFd;

/// Runs each test with the run's colour flag and the NO_COLOR variable in a known state.
class Printing : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("NO_COLOR");
    set_no_color(false);
  }
  void TearDown() override { set_no_color(false); }
};

TEST_F(Printing, StatusLinesWithColourOnAndOff) {
  struct Case {
    void (*print)(std::string_view);
    std::string coloured;
  };
  const std::vector<Case> cases = {
      {Printer::eprintln_fail, "\x1b[38;5;1m\x1b[39m\x1b[38;5;1m\x1b[1mboom\x1b[0m\n"},
      {Printer::println_warn, "\x1b[38;5;3m\x1b[39m\x1b[38;5;3m\x1b[1mboom\x1b[0m\n"},
  };
  for (const auto& c : cases) {
    CaptureFd err(2);
    c.print("boom");
    EXPECT_EQ(err.text(), c.coloured);
  }
  set_no_color(true);
  for (const auto& c : cases) {
    CaptureFd err(2);
    c.print("boom");
    EXPECT_EQ(err.text(), "boom\n");
  }
  CaptureFd err(2);
  Printer::eprintln_fail("");
  EXPECT_EQ(err.text(), "\n");
}

TEST_F(Printing, SuccessLinesKeepTheirColourOnStandardOutput) {
  set_no_color(true);
  CaptureFd out(1);
  Printer::println_success("Image x updated.");
  EXPECT_EQ(out.text(), "\x1b[38;5;2m\x1b[39m\x1b[1mImage x updated.\x1b[0m\n");
  // The upgrade check writes its success line through the filtering standard-error writer.
  CaptureFd err(2);
  auto filtered = stderr_();
  Printer::println_success(filtered, "up to date");
  EXPECT_EQ(err.text(), "up to date\n");
}

TEST_F(Printing, PlatformTextInAStatusLineLosesItsSequences) {
  CaptureFd err(2);
  Printer::eprintln_fail("not found: \x1b]0;owned\x07job\x1b[2J\r");
  EXPECT_EQ(err.text(), "\x1b[38;5;1m\x1b[39m\x1b[38;5;1m\x1b[1mnot found: job\x1b[0m\n");
}

TEST_F(Printing, NoColorVariableEmptiesColourSequencesButKeepsBold) {
  setenv("NO_COLOR", "1", 1);
  CaptureFd err(2);
  Printer::eprintln_fail("x");
  EXPECT_EQ(err.text(), "\x1b[m\x1b[m\x1b[m\x1b[1mx\x1b[0m\n");
}

TEST_F(Printing, UnwritableStatusLineStopsTheProgram) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  PrinterStream out(full, true);
  EXPECT_EXIT(Printer::println_success(out, "x"), ::testing::ExitedWithCode(101), "can't write on stdout");
  std::fclose(full);
}

struct Row {
  std::string state;
  std::string name;
};
constexpr auto describe_view(const Row*) {
  using namespace descriptor::view;
  return descriptor::record<Row>(column<&Row::state>("state").as([](const std::string& s) {
    return descriptor::styled(s, {.foreground = descriptor::colour::green});
  }),
                                 column<&Row::name>("name"));
}

TEST_F(Printing, FilteredTableStillLinesUp) {
  std::FILE* file = std::tmpfile();
  PrinterStream out(file, false);
  std::vector<Row> rows{{"RUNNING", "a\tb"}, {"DONE", "c\rd"}};
  ASSERT_TRUE(descriptor::Describer::describe_list_with_header(rows, {}, out, {}));
  std::rewind(file);
  char buffer[256] = {};
  std::string text(buffer, std::fread(buffer, 1, sizeof buffer, file));
  std::fclose(file);
  EXPECT_EQ(text, "STATE   NAME\nRUNNING ab\nDONE    cd\n");
}

TEST_F(Printing, WriterErrorsAreReturned) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  PrinterStream out(full, false);
  auto written = out.write("line\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::error_code(ENOSPC, std::system_category()));
  std::fclose(full);
}

}  // namespace
}  // namespace zembu::utils::ui::printer
