// The family rule of message views on small fixtures: keys from the field table, nested messages,
// enumerations as numbers, one-ofs, lists, maps, patched and dropped columns, widths and titles.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <zembu_grpc/view.hpp>

#include "view_testing.hpp"

namespace view_fixture {

using namespace zembu_grpc;

// The tests also cast 9 and 42 to this type, numbers without an enumerator: 9 in a list prints as
// 9, while 42 by itself prints as Unknown.
ZEMBU_ENUM(Phase, (UNKNOWN, 0), (SYNC_FAILED, 1), (RUNNING, 2))

struct Leaf {
  std::string url;
  // An unset name prints as ~, in a cell and in a description alike, which keeps it apart from an
  // empty text.
  std::optional<std::string> name;
  static constexpr std::string_view type_name = "Leaf";
  static constexpr auto fields() {
    return field_list(field<&Leaf::url>(1, "url"), field<&Leaf::name>(2, "name"));
  }
};
// The pointer is unnamed and not read: its type alone picks the overload, so no Leaf has to be
// built. Keep the function in Leaf's namespace, where argument-dependent lookup on the pointer can
// find it.
constexpr auto describe_view(const Leaf*) {
  return view::family<Leaf>();
}

// Shares no key with Leaf, so a lookup of bytes below the one-of tells which member is set: 7 with
// size_only, field not found with public_git.
struct Size {
  std::uint32_t bytes = 0;
  static constexpr std::string_view type_name = "Size";
  static constexpr auto fields() { return field_list(field<&Size::bytes>(1, "bytes")); }
};
constexpr auto describe_view(const Size*) {
  return view::family<Size>();
}

struct Source {
  using Settings = std::variant<OneOfMember<"public_git", 1, Leaf>, OneOfMember<"size_only", 2, Size>>;
  // A variant holds one alternative at a time, so the outer optional is what lets the one-of be
  // unset.
  std::optional<Settings> settings;
  static constexpr std::string_view type_name = "Source";
  // The one-of has a name but no number of its own here; 1 and 2 belong to the members listed in
  // Settings.
  static constexpr auto fields() { return field_list(oneof<&Source::settings>("settings")); }
};
constexpr auto describe_view(const Source*) {
  return view::family<Source>();
}

/// An empty message that only scopes an enumeration.
struct PhaseScope {
  static constexpr std::string_view type_name = "PhaseScope";
  static constexpr auto fields() { return field_list(); }
};
constexpr auto describe_view(const PhaseScope*) {
  return view::family<PhaseScope>();
}

struct Computed {
  std::string size_text;
};
constexpr auto describe_view(const Computed*) {
  using namespace descriptor::view;
  // This heading serves a table of Computed itself. Parent does not take it over: there the same
  // key is headed SIZE_TEXT.
  return descriptor::record<Computed>(column<&Computed::size_text>("size_text").heading("SIZE"));
}

struct Parent {
  std::string type;
  std::optional<Leaf> leaf;
  std::vector<Leaf> items;
  std::map<std::string, std::string> labels;
  // The braces start a fresh Parent at 0, UNKNOWN, instead of an indeterminate number.
  Phase phase{};
  std::optional<Phase> maybe_phase;
  std::vector<Phase> phases;
  std::optional<Source> source;
  std::string longest_hidden_name;
  std::vector<Leaf> history;
  std::string internal_id;
  std::uint32_t s3 = 0;

  static constexpr std::string_view type_name = "Parent";
  static constexpr auto fields() {
    // The order of this list is also the order of the columns and of the description's lines, so
    // moving an entry changes the expected results below.
    return field_list(field<&Parent::type>(1, "type"), field<&Parent::leaf>(2, "leaf"),
                      field<&Parent::items>(3, "items"), field<&Parent::labels>(4, "labels"),
                      field<&Parent::phase>(5, "phase"), field<&Parent::maybe_phase>(6, "maybe_phase"),
                      field<&Parent::phases>(7, "phases"), field<&Parent::source>(8, "source"),
                      field<&Parent::longest_hidden_name>(9, "longest_hidden_name"),
                      field<&Parent::history>(10, "history"), field<&Parent::internal_id>(11, "internal_id"),
                      field<&Parent::s3>(12, "s3"));
  }
};
// Adds a mark the raw text lacks: a cell of h! instead of h proves that the as() conversion ran.
inline std::string shout(const std::string& text) {
  return text + "!";
}
constexpr auto describe_view(const Parent*) {
  using namespace view;
  // The heading on leaf covers the keys below it too. A hidden member keeps its key and its share
  // of the width but gets no description line, while a member taken out with without() loses its
  // key as well. The appended record is computed from the parent: two items give the cell "2
  // items".
  return family<Parent>()
      .with<&Parent::leaf>(heading("LEAF"))
      .with<&Parent::longest_hidden_name>(as(shout), hidden())
      .with<&Parent::history>(table())
      .without<&Parent::internal_id>()
      .append(extra([](const Parent& p) { return Computed{std::to_string(p.items.size()) + " items"}; }));
}

}  // namespace view_fixture

namespace {

using namespace view_fixture;
using zembu_grpc::testing::description;
using zembu_grpc::testing::heading;
using zembu_grpc::testing::shape;
using zembu_grpc::testing::Shape;

// Leaves maybe_phase and history out, so they show as ~ and as an empty list. The labels are given
// b first on purpose of order: std::map sorts them, and the description lists a before b.
Parent sample() {
  return {.type = "t",
          .leaf = Leaf{"u", std::nullopt},
          .items = {{"a", "x"}, {"b", std::nullopt}},
          .labels = {{"b", "2"}, {"a", "1"}},
          .phase = Phase::SYNC_FAILED,
          .phases = {Phase::SYNC_FAILED, static_cast<Phase>(9)},
          .source = Source{Source::Settings{OneOfMember<"public_git", 1, Leaf>{Leaf{"g", "n"}}}},
          .longest_hidden_name = "h",
          .internal_id = "secret-id",
          .s3 = 3};
}

TEST(FamilyView, KeysHeadingsAndWidthFollowTheFieldTable) {
  // `type` keeps its protocol spelling, a nested message gives its own keys, a one-of one column,
  // a dropped member none, and the extra record's keys come last. The hidden "Longest Hidden Name"
  // counts for the width; the extra's and the dropped member's titles do not.
  EXPECT_EQ(shape<Parent>(),
            (Shape{{"r#type", "leaf.url", "leaf.name", "items", "labels", "phase", "maybe_phase", "phases",
                    "source.settings", "longest_hidden_name", "history", "s3", "size_text"},
                   {"r#type", "leaf.url", "leaf.name", "items", "labels", "phase", "maybe_phase", "phases",
                    "source.settings", "longest_hidden_name", "history", "s3", "size_text"},
                   20}));
  EXPECT_EQ(heading<Parent>("leaf.url"), "LEAF");
  // The override matches on the leading leaf part and does not check that the rest names a field.
  EXPECT_EQ(heading<Parent>("leaf.anything.else"), "LEAF");
  // Without an override the heading is the key in upper case, with its dots and the r# prefix
  // kept.
  EXPECT_EQ(heading<Parent>("source.settings"), "SOURCE.SETTINGS");
  EXPECT_EQ(heading<Parent>("size_text"), "SIZE_TEXT");  // no heading of the parent's for an extra key
  EXPECT_EQ(heading<Parent>("r#type"), "R#TYPE");

  // The width is the longest title plus one: 0 + 1 here, and 19 + 1 = 20 for Longest Hidden Name
  // above.
  EXPECT_EQ(shape<PhaseScope>(), (Shape{{}, {}, 1}));
  EXPECT_EQ(descriptor::to_field(PhaseScope{}, "anything"), "field not found");
}

TEST(FamilyView, Cells) {
  Parent full = sample();
  Parent bare;
  Source unset;
  struct Case {
    // A reference, so the records must outlive the table; full and bare are locals of the test for
    // that reason.
    const Parent& record;
    std::string key;
    std::string cell;
  };
  // An unset optional answers ~ before the rest of the key is read, so bare gives ~ for leaf where
  // full gives field not found. A list asks its items one by one and joins the answers with
  // commas, which is why items alone repeats the message twice and an empty list gives an empty
  // cell.
  const Case cases[] = {
      {full, "r#type", "t"},
      {full, "r#type.more", "t"},  // a text ignores the rest of its key
      {full, "type", "field not found"},
      {full, "", "field not found"},
      {full, "leaf", "field not found"},  // the nested message's answer to an empty key
      {full, "leaf.", "field not found"},
      {full, "leaf.url", "u"},
      {full, "leaf.name", "~"},
      {full, "leaf.nope", "field not found"},
      {bare, "leaf", "~"},
      {bare, "leaf.url", "~"},
      {full, "items.url", "a,b"},
      {full, "items.name", "x,~"},
      {full, "items", "field not found,field not found"},
      {bare, "items.url", ""},
      {full, "labels", "todo"},
      {bare, "labels", "todo"},
      {full, "phase", "1"},  // enumerations held in a message show their number
      {full, "maybe_phase", "~"},
      {full, "phases", "1,9"},
      {full, "source.settings", "PublicGit"},
      {full, "source.settings.url", "g"},
      {full, "source.settings.bytes", "field not found"},
      {full, "source", "field not found"},
      {bare, "source.settings", "~"},
      {full, "longest_hidden_name", "h!"},
      {full, "internal_id", "field not found"},  // a dropped member is no key at all
      {full, "size_text", "2 items"},
      {full, "size_text.more", "2 items"},
      {full, "nope", "field not found"},
      {full, "s3", "3"},
  };
  for (const auto& c : cases) EXPECT_EQ(descriptor::to_field(c.record, c.key), c.cell) << c.key;
  Parent with_size = bare;
  with_size.source = Source{Source::Settings{OneOfMember<"size_only", 2, Size>{Size{7}}}};
  // The cell of a one-of is the set member's name in camel case, size_only becoming SizeOnly; a
  // longer key goes on into that member.
  EXPECT_EQ(descriptor::to_field(with_size, "source.settings"), "SizeOnly");
  EXPECT_EQ(descriptor::to_field(with_size, "source.settings.bytes"), "7");
  // Here source is present but its settings are not, one level deeper than in bare, and the cell
  // is the same ~.
  with_size.source = unset;
  EXPECT_EQ(descriptor::to_field(with_size, "source.settings"), "~");
}

TEST(FamilyView, EnumerationsByThemselvesShowTheirName) {
  using D = descriptor::Describe<Phase>;
  // The key plays no part for a bare enumeration: "any" and an empty key both give the name.
  EXPECT_EQ(D::to_field(Phase::SYNC_FAILED, "any"), "SyncFailed");
  EXPECT_EQ(D::to_field(Phase::UNKNOWN, ""), "Unknown");
  EXPECT_EQ(D::to_field(static_cast<Phase>(42), ""), "Unknown");
  EXPECT_TRUE(D::default_headers().empty());
}

TEST(FamilyView, Description) {
  // Values start after 21 characters, the width of 20 and a space, although the title that sets
  // this width is hidden. The set one-of member is not named: its fields stand directly under
  // Settings.
  EXPECT_EQ(description(sample()),
            "\n"
            "Type:                t\n"
            "Leaf:\n"
            "  Url:  u\n"
            "  Name: ~\n"
            "Items:\n"
            "- Url:  a\n"
            "  Name: x\n"
            "- Url:  b\n"
            "  Name: ~\n"
            "Labels:\n"
            "  a: 1\n"
            "  b: 2\n"
            "Phase:               1\n"
            "Maybe Phase:         ~\n"
            "Phases:\n"
            "- 1\n"
            "- 9\n"
            "Source:\n"
            "  Settings:\n"
            "    Url:  g\n"
            "    Name: n\n"
            "History:\n"
            "  URL   NAMEEmpty list\n"  // the nested table's own line end, then the next title's
            "\n"
            "S 3:                 3\n");
}

}  // namespace
