// Golden descriptions: alignment, nested records, lists, maps, nested tables, flattened members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "writers.hpp"

namespace description_fixture {

using fixture::Resources;

// Holds one member of each kind that can be empty or absent, so that a default Pool shows "~" for
// all four.
struct Pool {
  std::vector<Resources> members;
  std::vector<std::string> empty;
  std::optional<std::string> absent;
  std::map<std::string, std::uint32_t> quotas;
};
constexpr auto describe_view(const Pool*) {
  using namespace descriptor::view;
  return descriptor::record<Pool>(column<&Pool::members>("members"), column<&Pool::empty>("empty"),
                                  column<&Pool::absent>("absent"), column<&Pool::quotas>("quotas"));
}

struct Endpoint {
  std::string url;
  std::string region;
};
constexpr auto describe_view(const Endpoint*) {
  using namespace descriptor::view;
  return descriptor::record<Endpoint>(column<&Endpoint::url>("url"), column<&Endpoint::region>("region"));
}

/// A record whose endpoint's fields stand among its own.
struct Profile {
  std::string name;
  // Its title is the longest of the record at 19 characters, so it sets the column of the values,
  // including those of the flattened endpoint.
  std::uint64_t upload_segment_size = 0;
  Endpoint endpoint;
};
constexpr auto describe_view(const Profile*) {
  using namespace descriptor::view;
  return descriptor::record<Profile>(column<&Profile::name>("name"),
                                     column<&Profile::upload_segment_size>("upload_segment_size"),
                                     column<&Profile::endpoint>("endpoint").flatten());
}

// A single list, which keeps the sequence of writes short enough to count in the failed-write
// test.
struct Items {
  std::vector<std::string> items;
};
constexpr auto describe_view(const Items*) {
  using namespace descriptor::view;
  return descriptor::record<Items>(column<&Items::items>("items"));
}

/// A row type with a description written by hand.
struct Custom {
  std::string id;
};
inline descriptor::Result describe_custom(const Custom& c, descriptor::Writer& out,
                                          const descriptor::Context& ctx) {
  // The title has to be written before its value, and a failed write is returned at once so that
  // nothing follows it.
  if (auto written = ctx.write_title(out, "Identifier", true); !written) return written;
  // "Identifier" has 10 characters; the width of 11 is that plus one, the same relation the map
  // description keeps between its longest key and its width.
  return ctx.indent(11, 10).write_value(out, descriptor::to_field(c.id, ""));
}
constexpr auto describe_view(const Custom*) {
  using namespace descriptor::view;
  // The handwritten function replaces the description made from the columns, so the title is
  // "Identifier" and not "Id". The column still supplies the key "id" for cells.
  return descriptor::record<Custom>(column<&Custom::id>("id")).describe_with(describe_custom);
}

}  // namespace description_fixture

namespace descriptor {
namespace {

using namespace description_fixture;

// Describes an item from a fresh context and returns the whole text. The check inside does not
// stop the test, so the caller's comparison still runs after a failure.
template <class T>
std::string description(const T& item) {
  StringWriter out;
  EXPECT_TRUE(Describer::describe_object(item, out, Context{}));
  return out.text();
}

TEST(Description, NestedRecordsMapsListsAndHistoryTable) {
  const std::string running = fixture::green("RUNNING").text, queued = fixture::green("QUEUED").text;
  // Labels come in byte order, so "Owner" precedes "a" although the fixture lists "team" first.
  // The command is one line because its column joins the words, while ssh_keys is a true list with
  // one item a line. In the history table the 4 columns of indentation stand before each cell, so
  // DATE is followed by 13 of padding, 1 separator and 4 of indentation.
  EXPECT_EQ(description(fixture::sample_job()),
            "\n"
            "Id:         j-1\n"
            "Created At: 01-02-24 10:00:00\n"
            "Spec:\n"
            "  Name:      train\n"
            "  Command:   python train.py\n"
            "  Labels:\n"
            "    Owner: ana\n"
            "    a:     1\n"
            "    team:  ml\n"
            "  Resources:\n"
            "    Cpu:    4\n"
            "    Memory: 2048\n"
            "  Ssh Keys:\n"
            "  - ssh-ed25519 AAA\n"
            "  - ssh-rsa BBB\n"
            "Status:\n"
            // the hidden "Last Transition Date" sets the status's width to 21
            "  State:                " +
                running +
                "\n"
                "  History:\n"
                "    DATE                  STATE\n"
                "    01-02-24 10:00:00     " +
                queued +
                "\n"
                "    01-02-24 10:01:00     " +
                running + "\n");
}

TEST(Description, AbsentPartsAndEmptyHistory) {
  // An empty text is not an absent value: created_at shows nothing after its title, while the
  // unset spec shows "~".
  EXPECT_EQ(description(fixture::Job{.id = "j-2", .status = fixture::Status{.state = "x"}}),
            "\n"
            "Id:         j-2\n"
            "Created At: \n"
            "Spec:       ~\n"
            "Status:\n"
            "  State:                " +
                fixture::green("x").text +
                "\n"
                "  History:\n"
                "    DATE     STATEEmpty list\n\n");
}

TEST(Description, ListsOfRecordsEmptyListsAndMaps) {
  // The quotas are given out of order and come out sorted. "bcdef" makes the width 6, so "a:" is
  // followed by five spaces to bring both numbers into the same column. In the list of records, "-
  // " stands before the first title of each item and two spaces before the others.
  Pool pool{.members = {{.cpu = 1}, {.cpu = 2, .memory = 8}}, .quotas = {{"bcdef", 2}, {"a", 1}}};
  EXPECT_EQ(description(pool),
            "\n"
            "Members:\n"
            "- Cpu:    1\n"
            "  Memory: ~\n"
            "- Cpu:    2\n"
            "  Memory: 8\n"
            "Empty:   ~\n"
            "Absent:  ~\n"
            "Quotas:\n"
            "  a:     1\n"
            "  bcdef: 2\n");
  EXPECT_EQ(description(Pool{}), "\nMembers: ~\nEmpty:   ~\nAbsent:  ~\nQuotas:  ~\n");
}

TEST(Description, FlattenedMemberAlignsWithItsParent) {
  // The flattened endpoint gets no title or indentation of its own; Url and Region align as if
  // they were fields of Profile.
  Profile p{.name = "dev", .upload_segment_size = 104857600, .endpoint = {"https://x", "eu"}};
  EXPECT_EQ(description(p),
            "\n"
            "Name:                dev\n"
            "Upload Segment Size: 104857600\n"
            "Url:                 https://x\n"
            "Region:              eu\n");
}

TEST(Description, PlainValuesAndHandMadeDescriptions) {
  EXPECT_EQ(description(std::uint32_t{7}), "7\n");
  EXPECT_EQ(description(Custom{"c-1"}), "\nIdentifier: c-1\n");
  // History opts out of a record description, so it shows the cell of the empty key, which names
  // none of its fields.
  EXPECT_EQ(description(fixture::History{"d", "s"}), "field not found\n");
}

// A value or a key from the platform stays on its line: its controls are shown as escapes.
TEST(Description, PlatformTextShowsItsControlsAsEscapes) {
  // The map key is measured as shown: the escape byte becomes four characters, so the title has 8
  // characters where the raw key has 5 bytes.
  Pool pool{.members = {}, .empty = {"evil\x1b]0;t\x07name\nx"}, .quotas = {{"k\x1b[2J", 1}}};
  EXPECT_EQ(description(pool),
            "\nMembers: ~\nEmpty:\n- evil\\x1b]0;t\\x07name\\nx\nAbsent:  ~\nQuotas:\n  k\\x1b[2J: 1\n");
}

TEST(Description, FirstFailedWriteEndsTheDescription) {
  // Writes: the title, the first item, the second item (fails).
  testing::FailingWriter out(2);
  auto result = Describer::describe_object(Items{{"one", "two", "three"}}, out, Context{});
  ASSERT_FALSE(result);
  // The text stops right after "one", without a line feed, and the third item is never tried.
  EXPECT_EQ(out.text(), "\nItems:\n- one");
}

}  // namespace
}  // namespace descriptor
