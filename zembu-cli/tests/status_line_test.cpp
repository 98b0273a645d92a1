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

// A success line follows standard output's colour, and the ids it echoes cannot break it in two.
TEST_F(Printing, SuccessLinesFollowStandardOutputsColourAndStayOneLine) {
  for (const bool colour : {true, false}) {
    set_colours(colour, !colour);
    CaptureFd out(1);
    Printer::println_success("Image a\nb\x1b[2J deleted.");
    EXPECT_EQ(out.text(), colour ? "\x1b[38;5;2m\x1b[39m\x1b[1mImage a\\nb\\x1b[2J deleted.\x1b[0m\n"
                                 : "Image a\\nb\\x1b[2J deleted.\n");
  }
  set_no_color(true);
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
  EXPECT_EQ(text, "STATE   NAME\nRUNNING a\\tb\nDONE    c\\rd\n");
}

/// What `write` puts into a temporary file.
template <class Write>
std::string written_to_file(Write&& write) {
  std::FILE* file = std::tmpfile();
  write(file);
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// A table in one batch is the very text the stream writes piece by piece: each cell is still
// filtered on its own (the control string left open in a cell must not swallow the cells after
// it), also across the chunks a long table is handed on in.
TEST_F(Printing, BatchedTableIsTheStreamsTextByteForByte) {
  std::vector<Row> rows{{"RUNNING", "a\x1b"}, {"DONE", "b\x1b[31"}, {"\x1b]0;t", "c"}};
  for (int i = 0; i < 5000; ++i) rows.push_back({i % 2 ? "RUNNING" : "DONE", "name-" + std::to_string(i)});
  for (const bool colour : {false, true}) {
    auto piece_by_piece = written_to_file([&](std::FILE* file) {
      PrinterStream out(file, colour);
      ASSERT_TRUE(descriptor::Describer::describe_list_with_header(rows, {}, out, {}));
    });
    auto batched = written_to_file([&](std::FILE* file) {
      PrinterStream out(file, colour);
      BatchedStream batch(out);
      ASSERT_TRUE(descriptor::Describer::describe_list_with_header(rows, {}, batch, {}));
      ASSERT_TRUE(batch.finish());
    });
    EXPECT_GT(batched.size(), 64u * 1024) << "the table spans more than one chunk";
    EXPECT_EQ(batched, piece_by_piece) << "colour " << colour;
  }
}

TEST_F(Printing, BatchedWriterErrorsAreReturnedAtTheLatestByFinish) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  PrinterStream out(full, false);
  BatchedStream batch(out);
  ASSERT_TRUE(batch.write("line\n"));
  const auto finished = batch.finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), std::error_code(ENOSPC, std::system_category()));
  // A chunk that cannot be handed on fails the write itself, and every later one.
  BatchedStream big(out);
  const std::string chunk(64 * 1024, 'x');
  EXPECT_FALSE(big.write(chunk));
  EXPECT_FALSE(big.write("more"));
  EXPECT_FALSE(big.finish());
  std::fclose(full);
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
