// Objects, lists and streams in every output form, byte for byte, as printed into a pipe.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <descriptor/describe.hpp>
#include <descriptor/record_impl.hpp>  // for the test records below
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_grpc/codec_impl.hpp>  // for the test records below
#include <zembu_grpc/message.hpp>

#include "capture.hpp"

namespace fixture {

namespace state {
ZEMBU_ENUM(State, (UNKNOWN, 0), (RUNNING, 1), (DONE, 2))
}
using state::State;

/// A record shaped like the platform's: texts, an enumeration shown in colour, an optional number
/// under a heading of its own and a list.
struct Task {
  std::string id;
  std::string name;
  State state = State::UNKNOWN;
  std::optional<std::uint32_t> gpus;
  std::vector<std::string> tags;

  static constexpr std::string_view type_name = "Task";
  static constexpr std::string_view package = "";
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(field<&Task::id>(0, "id"), field<&Task::name>(0, "name"),
                                  field<&Task::state>(0, "state"), field<&Task::gpus>(0, "gpus"),
                                  field<&Task::tags>(0, "tags"));
  }
};

inline descriptor::Styled state_cell(State state) {
  return descriptor::styled(zembu_grpc::as_str_name(state), {.foreground = descriptor::colour::green});
}

constexpr auto describe_view(const Task*) {
  using namespace descriptor::view;
  return descriptor::record<Task>(column<&Task::id>("id"), column<&Task::name>("name"),
                                  column<&Task::state>("state").as(state_cell),
                                  column<&Task::gpus>("gpus").heading("GPU"), column<&Task::tags>("tags"))
      .default_columns("id", "name", "state");
}

}  // namespace fixture

namespace zembu::utils::ui::printer {
namespace {

using fixture::State;
using fixture::Task;
using zembu::testing::CaptureFd;

const Task kTrain{.id = "r-1", .name = "train", .state = State::RUNNING, .gpus = 2, .tags = {"a", "b"}};
// A name from the platform carrying a control sequence: tables lose it, JSON and YAML escape it.
const Task kEval{.id = "r-22", .name = "ev\x1b[31mal", .state = State::DONE};

/// Every test prints into a pipe: colour off for the run.
class Print : public ::testing::Test {
 protected:
  void SetUp() override { set_no_color(true); }
  void TearDown() override { set_no_color(false); }
};

/// What `print` writes on standard output, and its error text ("ok" on success).
template <class Fn>
std::pair<std::string, std::string> printed(Fn print) {
  CaptureFd out(1);
  auto result = print();
  std::string error = result ? "ok" : result.error().text();
  return {out.text(), error};
}

struct Case {
  const char* name;
  Output output;
  std::string out;
  std::string error = "ok";
};

/// Checks what `print(output)` writes and returns, for every case.
template <class Print>
void expect_printed(const std::vector<Case>& cases, Print print) {
  for (const auto& c : cases) {
    auto [out, error] = printed([&] { return print(c.output); });
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST_F(Print, ObjectInEveryForm) {
  const std::vector<Case> cases = {
      {"default columns", Output::table(), "ID  NAME  STATE\nr-1 train RUNNING\n"},
      {"chosen columns", Output::table({"gpus", "id", "nope"}), "GPU ID  NOPE\n2   r-1 field not found\n"},
      {"description", Output::description(),
       "\nId:    r-1\nName:  train\nState: RUNNING\nGpus:  2\nTags:\n- a\n- b\n"},
      {"json", Output::json(),
       R"({"id":"r-1","name":"train","state":"RUNNING","gpus":2,"tags":["a","b"]})"
       "\n"},
      {"yaml", Output::yaml(), "id: r-1\nname: train\nstate: RUNNING\ngpus: 2\ntags:\n- a\n- b\n"},
  };
  expect_printed(cases, [](const Output& o) { return Printer::print_object(kTrain, o); });
}

TEST_F(Print, ListInEveryForm) {
  const std::vector<Task> runs{kTrain, kEval};
  const std::vector<Case> cases = {
      {"table", Output::table(),
       "ID   NAME         STATE\nr-1  train        RUNNING\nr-22 ev\\x1b[31mal DONE\n"},
      {"json", Output::json(),
       R"([{"id":"r-1","name":"train","state":"RUNNING","gpus":2,"tags":["a","b"]},)"
       R"({"id":"r-22","name":"ev\u001b[31mal","state":"DONE"}])"
       "\n"},
      {"yaml", Output::yaml(),
       "- id: r-1\n  name: train\n  state: RUNNING\n  gpus: 2\n  tags:\n  - a\n  - b\n"
       "- id: r-22\n  name: \"ev\\x1B[31mal\"\n  state: DONE\n"},
      {"description", Output::description(), "", "not implemented"},
  };
  expect_printed(cases, [&](const Output& o) { return Printer::print_list(runs, o); });
}

/// A value that JSON and YAML cannot write stops the writer; what it wrote before stays, and no
/// line end follows.
TEST_F(Print, UnwritableValueKeepsWhatWasWritten) {
  const Task bad{.id = "r-9", .state = State{7}, .tags = {"later"}};
  const std::vector<Task> runs{kEval, bad};
  using Pair = std::pair<std::string, std::string>;
  auto object = [&](Output o) { return printed([&] { return Printer::print_object(bad, o); }); };
  EXPECT_EQ(object(Output::json()), Pair(R"({"id":"r-9","state":)", "Invalid variant 7"));
  EXPECT_EQ(object(Output::yaml()), Pair("id: r-9\nstate:", "Invalid variant 7"));
  EXPECT_EQ(printed([&] { return Printer::print_list(runs, Output::json()); }),
            Pair(R"([{"id":"r-22","name":"ev\u001b[31mal","state":"DONE"},{"id":"r-9","state":)",
                 "Invalid variant 7"));
}

/// A stream source over `count` generated runs, with an error in place of the element at
/// `error_at`; it records how many elements were asked for, and how much was printed before each.
struct Source {
  int count;
  int error_at = -1;
  int asked = 0;
  std::vector<long> printed_before;

  std::optional<std::expected<Task, PrintError>> operator()() {
    std::fflush(stdout);
    struct stat st {};
    fstat(1, &st);
    printed_before.push_back(static_cast<long>(st.st_size));
    int i = asked++;
    if (i == error_at) return std::unexpected(PrintError::custom("page 2 failed"));
    if (i >= count) return std::nullopt;
    // One long name in the second batch widens that batch's first column only.
    return Task{.id = std::to_string(i), .name = i == 150 ? "wide-name" : "job"};
  }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
  }
  return out;
}

TEST_F(Print, StreamTablePrintsEachBatchOfAHundredAsItFills) {
  Source source{.count = 250};
  auto [out, error] = printed([&] { return Printer::print_stream(source, Output::table({"name", "id"})); });
  EXPECT_EQ(error, "ok");
  auto rows = lines(out);
  ASSERT_EQ(rows.size(), 253u);  // three tables of 100, 100 and 50 rows, each with its heading
  EXPECT_EQ(rows[0], "NAME ID");
  EXPECT_EQ(rows[1], "job  0");
  EXPECT_EQ(rows[100], "job  99");
  EXPECT_EQ(rows[101], "NAME      ID");
  EXPECT_EQ(rows[102], "job       100");
  EXPECT_EQ(rows[152], "wide-name 150");
  EXPECT_EQ(rows[202], "NAME ID");
  EXPECT_EQ(rows[252], "job  249");
  // Nothing is printed while a batch fills; the first table is out as soon as it holds 100 items.
  std::size_t first_table = 0;
  for (int i = 0; i <= 100; ++i) first_table += rows[i].size() + 1;
  EXPECT_EQ(source.printed_before[99], 0);
  EXPECT_EQ(source.printed_before[100], static_cast<long>(first_table));
}

TEST_F(Print, StreamDocumentsArePrintedOnceAtTheEnd) {
  std::string json = "[", yaml;
  for (int i = 0; i < 120; ++i) {
    json += fmt::format(R"({}{{"id":"{}","name":"job"}})", i ? "," : "", i);
    yaml += fmt::format("- id: '{}'\n  name: job\n", i);
  }
  json += "]\n";
  const std::vector<Case> cases = {
      {"json", Output::json(), json},
      {"yaml", Output::yaml(), yaml},
  };
  std::vector<long> printed_before_end;
  expect_printed(cases, [&](const Output& o) {
    Source source{.count = 120};
    auto result = Printer::print_stream(source, o);
    printed_before_end.push_back(source.printed_before.back());
    return result;
  });
  EXPECT_EQ(printed_before_end, std::vector<long>(2, 0));
}

TEST_F(Print, StreamEndsAtItsFirstError) {
  struct ErrorCase {
    const char* name;
    Output output;
    int count;
    int error_at;
    std::size_t lines_printed;
    int asked;
  };
  const std::vector<ErrorCase> cases = {
      // The first batch is out; the second, holding the error, is dropped; nothing more is read.
      {"table after 150", Output::table(), 300, 150, 101, 151},
      {"json at the end", Output::json(), 40, 40, 0, 41},
      {"yaml at the start", Output::yaml(), 40, 0, 0, 1},
  };
  for (const auto& c : cases) {
    Source source{.count = c.count, .error_at = c.error_at};
    auto [out, error] = printed([&] { return Printer::print_stream(source, c.output); });
    EXPECT_EQ(error, "page 2 failed") << c.name;
    EXPECT_EQ(lines(out).size(), c.lines_printed) << c.name;
    EXPECT_EQ(source.asked, c.asked) << c.name;
  }
}

/// An empty list or stream prints no table at all, not even a heading.
TEST_F(Print, EmptyListAndStream) {
  const std::vector<Case> cases = {
      {"table", Output::table(), ""},
      {"json", Output::json(), "[]\n"},
      {"yaml", Output::yaml(), "[]\n"},
  };
  expect_printed(cases, [](const Output& o) { return Printer::print_list(std::vector<Task>{}, o); });
  expect_printed(cases, [](const Output& o) { return Printer::print_stream(Source{.count = 0}, o); });
}

TEST_F(Print, StreamRefusesTheDescriptionUnread) {
  Source untouched{.count = 5};
  auto [out, error] = printed([&] { return Printer::print_stream(untouched, Output::description()); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(error, "not implemented");
  EXPECT_EQ(untouched.asked, 0);
}

/// Standard output on a full device. Each case runs in a child process, which reports the result
/// on standard error.
TEST_F(Print, FailedWritesOfStandardOutput) {
  const std::vector<Task> many(300, kTrain);
  struct FullCase {
    const char* name;
    std::function<Printed()> print;
    int status;
    const char* message;
  };
  const std::vector<FullCase> cases = {
      {"description", [&] { return Printer::print_object(kTrain, Output::description()); }, 0,
       "IO error: No space left on device"},
      {"table", [&] { return Printer::print_list(many, Output::table()); }, 0,
       "IO error: No space left on device"},
      // A JSON text larger than the stream's buffer fails while it is written...
      {"long json", [&] { return Printer::print_list(many, Output::json()); }, 0, "^No space left on device"},
      // ...a short one only when its line end flushes it, which stops the program.
      {"short json", [&] { return Printer::print_object(kTrain, Output::json()); }, 101,
       "failed printing to stdout"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          CaptureFd full(1, "/dev/full");
          auto result = c.print();
          std::fputs(result ? "ok" : result.error().text().c_str(), stderr);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(c.status), c.message)
        << c.name;
  }
}

TEST_F(Print, HelpPageFollowsStandardOutputsColourUnlessHidden) {
  for (const bool colour : {true, false}) {
    set_colours(colour, !colour);
    CaptureFd shown(1);
    Printer::print_help("## Next\n", false);
    EXPECT_EQ(shown.text(), colour ? "\x1b[38;5;12mNext\x1b[39m\n" : "Next\n");
  }
  CaptureFd hidden(1);
  Printer::print_help("## Next\n", true);
  EXPECT_EQ(hidden.text(), "");
}

TEST(PrintErrors, TextsAndDebugForms) {
  auto io = PrintError::io(std::make_error_code(std::errc::io_error));
  EXPECT_EQ(io.text(), "IO error: Input/output error");
  EXPECT_EQ(io.debug(), R"(Io("Input/output error"))");
  EXPECT_EQ(PrintError::custom("Invalid variant 7").debug(), R"(Custom("Invalid variant 7"))");
}

}  // namespace
}  // namespace zembu::utils::ui::printer
