// Golden tables: widths, headings, padding, empty lists and write errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "writers.hpp"

namespace table_fixture {

struct Pair {
  std::string id;
  std::string name;
};
constexpr auto describe_view(const Pair*) {
  using namespace descriptor::view;
  return descriptor::record<Pair>(column<&Pair::id>("id"), column<&Pair::name>("name"));
}

/// Shows only the columns it is asked for, like the sync actions.
struct Bare {
  std::string id;
};
constexpr auto describe_view(const Bare*) {
  using namespace descriptor::view;
  // Called without keys, this makes the default set empty; "id" is still available when asked for
  // by name.
  return descriptor::record<Bare>(column<&Bare::id>("id")).default_columns();
}

}  // namespace table_fixture

namespace descriptor {
namespace {

using table_fixture::Bare;
using table_fixture::Pair;

// An empty field list means the type's default columns, so most calls leave it out.
template <class T>
std::string table(const std::vector<T>& items, std::vector<std::string> fields = {}) {
  StringWriter out;
  EXPECT_TRUE(Describer::describe_list_with_header(items, fields, out, Context{}));
  return out.text();
}

TEST(Table, ColumnsPadToTheirWidestCellAndTheLastIsNotPadded) {
  // "b22" makes the first column 3 wide, so "ID" and "a1" get one space of padding plus the
  // separator. The last column ends right at its text.
  EXPECT_EQ(table<Pair>({{"a1", "first"}, {"b22", "second"}}), "ID  NAME\na1  first\nb22 second\n");
  EXPECT_EQ(table<Pair>({{"a1", "x"}}), "ID NAME\na1 x\n");
  EXPECT_EQ(table<Pair>({{"long-id", "n"}}, {"name", "id"}), "NAME ID\nn    long-id\n");
}

TEST(Table, DefaultColumnsWithNestedHeadingsColoursAndAbsentParts) {
  // The escape sequences of the coloured state do not count: the column is 7 wide, from "RUNNING",
  // so "~" is followed by six spaces of padding and the separator.
  EXPECT_EQ(table<fixture::Job>({fixture::sample_job(), {.id = "j-20"}}),
            "ID   NAME  STATE   AGE\n"
            "j-1  train " +
                fixture::green("RUNNING").text +
                " 5m\n"
                "j-20 ~     ~       5m\n");
}

// The widest cell, at 6 bytes, sets the column, so "tea" gets three spaces of padding and "café"
// only one, before the separator.
TEST(Table, MultiByteTextIsMeasuredInBytes) {
  // "café" is 5 bytes and "日本" 6: they take more room than they show.
  EXPECT_EQ(table<Pair>({{"café", "a"}, {"日本", "b"}, {"tea", "c"}}),
            "ID     NAME\ncafé  a\n日本 b\ntea    c\n");
}

TEST(Table, ChosenFieldsUnknownAndRepeated) {
  // An unknown key is still a column: its heading is the key in upper case and its cell, "field
  // not found", sets a width of 15. A repeated key gives a repeated column, and the order is the
  // caller's.
  EXPECT_EQ(table<fixture::Job>({fixture::sample_job()},
                                {"spec.command", "nope", "id", "id", "spec.resources.cpu"}),
            "SPEC.COMMAND    NOPE            ID  ID  CPU\n"
            "python train.py field not found j-1 j-1 4\n");
}

TEST(Table, EmptyListsAndNoColumns) {
  EXPECT_EQ(table<Pair>({}), "ID NAMEEmpty list\n\n");
  // With no columns, the header and both rows are each reduced to their line end, which makes
  // three.
  EXPECT_EQ(table<Bare>({{"a"}, {"b"}}), "\n\n\n");
  EXPECT_EQ(table<Bare>({}), "Empty list\n\n");
  EXPECT_EQ(table<Bare>({{"a"}}, {"id"}), "ID\na\n");
}

TEST(Table, IndentationPrecedesEveryCell) {
  StringWriter out;
  // The indentation stands before each cell, not just at the start of a line: "  ID", the
  // separator, then "  NAME" leaves three spaces between the headings.
  ASSERT_TRUE(Describer::describe_list_with_header(std::vector<Pair>{{"a1", "first"}}, {}, out,
                                                   Context{.indentation = 2}));
  EXPECT_EQ(out.text(), "  ID   NAME\n  a1   first\n");
}

TEST(Table, FirstFailedWriteEndsTheTable) {
  // Writes: "ID", " ", "NAME", "\n", "a1" ... the fourth fails.
  testing::FailingWriter out(3);
  auto result =
      Describer::describe_list_with_header(std::vector<Pair>{{"a1", "x"}, {"b2", "y"}}, {}, out, Context{});
  ASSERT_FALSE(result);
  // The writer's own error comes back unchanged, and nothing after the failed line end is written.
  EXPECT_EQ(result.error(), std::make_error_code(std::errc::io_error));
  EXPECT_EQ(out.text(), "ID NAME");
}

}  // namespace
}  // namespace descriptor
