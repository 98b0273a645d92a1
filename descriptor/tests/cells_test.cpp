// Cells of the library's values and of records declared through views.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace descriptor {
namespace {

using fixture::Job;

// A plain value ignores the key it is given, so "any.key" and "x" give the same cells as "". The
// smallest std::int64_t is included because its magnitude does not fit its own type: a conversion
// that negated first would overflow.
TEST(Cells, Numbers) {
  EXPECT_EQ(to_field(std::int32_t{-5}, ""), "-5");
  EXPECT_EQ(to_field(std::int16_t{-7}, ""), "-7");
  EXPECT_EQ(to_field(std::numeric_limits<std::uint64_t>::max(), ""), "18446744073709551615");
  EXPECT_EQ(to_field(std::numeric_limits<std::int64_t>::min(), ""), "-9223372036854775808");
  EXPECT_EQ(to_field(std::size_t{42}, "any.key"), "42");
  EXPECT_EQ(to_field(true, ""), "true");
  EXPECT_EQ(to_field(false, "x"), "false");
}

TEST(Cells, FloatsInShortestPositionalForm) {
  struct Case {
    double value;
    // Chooses the overload under test: true narrows the value to float before asking for its cell.
    bool single;
    std::string cell;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // 0.1 is checked in both widths because the float nearest to it, once widened to double, needs
  // many more digits to read back. 1e21 and 1e-7 must not turn into exponent form, and -0.0 keeps
  // its sign although it compares equal to 0.
  for (const auto& c :
       {Case{0.1, true, "0.1"}, Case{0.1, false, "0.1"}, Case{1.0, false, "1"}, Case{0.5, true, "0.5"},
        Case{80, true, "80"}, Case{1e21, false, "1000000000000000000000"}, Case{-0.0, false, "-0"},
        Case{-2.5, true, "-2.5"}, Case{inf, false, "inf"}, Case{-inf, true, "-inf"},
        Case{std::nan(""), false, "NaN"}, Case{1e-7, false, "0.0000001"}}) {
    std::string cell = c.single ? to_field(static_cast<float>(c.value), "") : to_field(c.value, "");
    EXPECT_EQ(cell, c.cell) << c.value;
  }
}

TEST(Cells, OptionalsAndLists) {
  EXPECT_EQ(to_field(std::optional<std::uint32_t>{}, ""), "~");
  EXPECT_EQ(to_field(std::optional<std::uint32_t>{5}, ""), "5");
  // An absent optional answers before the key is looked at, so the cell is "~" whatever column was
  // asked for.
  EXPECT_EQ(to_field(std::optional<fixture::Resources>{}, "cpu"), "~");
  EXPECT_EQ(to_field(std::vector<std::string>{"a", "b"}, ""), "a,b");
  // An empty list has an empty cell; the "~" for it appears only in descriptions.
  EXPECT_EQ(to_field(std::vector<std::string>{}, ""), "");
  // The list hands the key on to each item, so "cpu" picks one field from both records and the two
  // cells are joined.
  EXPECT_EQ(to_field(std::vector<fixture::Resources>{{.cpu = 1}, {.cpu = 2}}, "cpu"), "1,2");
  EXPECT_EQ(to_field(std::map<std::string, std::string>{{"k", "v"}}, ""), "todo");
}

TEST(Cells, TextFromThePlatformShowsItsControlsAsEscapes) {
  EXPECT_EQ(to_field(std::string("\x1b]0;pwned\x07name\x1b[2J"), ""), "\\x1b]0;pwned\\x07name\\x1b[2J");
  // Each item is sanitized before joining, so the separating comma is the list's own, and the line
  // feed in the second item shows as a backslash and an "n".
  EXPECT_EQ(to_field(std::vector<std::string>{"a\x1b[31m", "\nb"}, ""), "a\\x1b[31m,\\nb");
}

TEST(Record, Headers) {
  // Optionals pass on the keys of what they hold, so spec and resources expand into dotted paths.
  // Lists and maps have no keys of their own and stay one column each, even status.history with
  // its records. The hidden last_transition_date is still listed, and the computed Age adds its
  // key without a prefix.
  EXPECT_EQ(headers<Job>(), (std::vector<std::string>{
                                "id", "created_at", "spec.name", "spec.command", "spec.labels",
                                "spec.resources.cpu", "spec.resources.memory", "spec.ssh_keys",
                                "status.state", "status.history", "status.last_transition_date", "age"}));
  EXPECT_EQ(default_headers<Job>(), (std::vector<std::string>{"id", "spec.name", "status.state", "age"}));
  // Without a choice of default columns, a record's defaults are all of its headers.
  EXPECT_EQ(default_headers<fixture::Resources>(), (std::vector<std::string>{"cpu", "memory"}));
}

/// A record whose default columns leave out a map, held by one that takes only those columns.
struct Lean {
  std::string name;
  std::map<std::string, std::string> labels;
  // Begins with the excluded key "labels" but must stay a default column: the exclusion has to
  // match the whole key, not a prefix.
  bool labels_shown = false;
  fixture::Resources resources;
};
constexpr auto describe_view(const Lean*) {
  using namespace descriptor::view;
  return record<Lean>(column<&Lean::name>("name"), column<&Lean::labels>("labels"),
                      column<&Lean::labels_shown>("labels_shown"), column<&Lean::resources>("resources"))
      .default_columns_except("labels");
}
struct Holder {
  Lean lean;
};
constexpr auto describe_view(const Holder*) {
  using namespace descriptor::view;
  // Holder's headers are built from Lean's default columns instead of all its headers, so
  // "lean.labels" is missing from them.
  return record<Holder>(column<&Holder::lean>("lean").keys_from_default_columns());
}

TEST(Record, NestedKeysFromDefaultColumns) {
  using Keys = std::vector<std::string>;
  EXPECT_EQ(headers<Lean>(), (Keys{"name", "labels", "labels_shown", "resources.cpu", "resources.memory"}));
  EXPECT_EQ(default_headers<Lean>(), (Keys{"name", "labels_shown", "resources.cpu", "resources.memory"}));
  EXPECT_EQ(headers<Holder>(),
            (Keys{"lean.name", "lean.labels_shown", "lean.resources.cpu", "lean.resources.memory"}));
  EXPECT_EQ(to_field(Holder{}, "lean.labels"), "todo");  // no column of its own, still a cell
}

// Each record resolves only the head of the key and leaves the rest to the field.
// "spec.name.deeper" goes to Spec as "name.deeper", where the field "name" answers with its
// heading and the remainder has no effect. A field without a heading gives none, and the table
// then upper-cases the full key.
TEST(Record, HeadingsComeFromTheFieldThatOwnsTheHead) {
  struct Case {
    std::string_view key;
    std::optional<std::string> heading;
  };
  for (const auto& c :
       {Case{"spec.name", "NAME"}, Case{"spec.name.deeper", "NAME"}, Case{"status.state", "STATE"},
        Case{"spec.resources.cpu", "CPU"}, Case{"spec.command", std::nullopt}, Case{"age", std::nullopt},
        Case{"id", std::nullopt}, Case{"nope", std::nullopt}, Case{"", std::nullopt}})
    EXPECT_EQ(header_name<Job>(c.key), c.heading) << c.key;
}

TEST(Record, CellsFollowDottedKeys) {
  const Job job = fixture::sample_job();
  // Neither spec nor status is set, so each key that leads into them ends at an absent optional.
  const Job bare{.id = "j-2"};
  const std::string green_queued = fixture::green("QUEUED").text,
                    green_running = fixture::green("RUNNING").text;
  struct Case {
    // A reference, so the jobs must outlive the cases; both are locals of the test.
    const Job& job;
    std::string_view key;
    std::string cell;
  };
  // "status.history.state" loses "status" and then "history"; the list passes "state" to both
  // entries and joins their cells with a comma. "status.history" leaves an empty key, which no
  // field of History answers, hence the message once per entry. "spec" likewise reaches Spec with
  // an empty key, but for the bare job the absent optional answers "~" first.
  for (const auto& c : {
           Case{job, "id", "j-1"},
           Case{job, "id.anything", "j-1"},
           Case{job, "spec", "field not found"},
           Case{job, "spec.", "field not found"},
           Case{job, "spec.nope", "field not found"},
           Case{job, "spec.command", "python train.py"},
           Case{job, "spec.labels", "todo"},
           Case{job, "spec.ssh_keys", "ssh-ed25519 AAA,ssh-rsa BBB"},
           Case{job, "spec.resources.memory", "2048"},
           Case{job, "status.history.state", green_queued + "," + green_running},
           Case{job, "status.history", "field not found,field not found"},
           Case{job, "status.last_transition_date", "~"},
           Case{job, "age", "5m"},
           Case{job, "nope", "field not found"},
           Case{job, "", "field not found"},
           Case{bare, "spec", "~"},
           Case{bare, "spec.name", "~"},
           Case{bare, "status.history.state", "~"},
           Case{bare, "age", "5m"},
       })
    EXPECT_EQ(to_field(c.job, c.key), c.cell) << c.key;
}

// The braces list the context's fields in order, starting with the indentation. indent adds 2 to
// it and records the width and title size. A pad of 18 wins over the later, smaller 11 and is used
// up by that indent, while a later pad of 7 leaves the 18 in place. item keeps the indentation and
// width, clears the title size and sets the last flag.
TEST(Context, Derivations) {
  Context top;
  EXPECT_EQ(top.indent(11, 4), (Context{2, 11, 0, 4, false}));
  EXPECT_EQ(top.pad(18).indent(11, 2), (Context{2, 18, 0, 2, false}));
  EXPECT_EQ(top.pad(18).pad(7), (Context{0, 0, 18, 0, false}));
  EXPECT_EQ(top.indent(11, 4).item(), (Context{2, 11, 0, 0, true}));
}

}  // namespace
}  // namespace descriptor
