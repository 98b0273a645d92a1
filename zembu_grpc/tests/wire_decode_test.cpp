/*
 * Feeds hand-built bytes to the decoder and checks both the values it accepts and the exact error
 * it reports for what it refuses. The usual path is decode_message, which returns a message or an
 * error; where a chosen recursion budget or a half-merged message matters, a wire::Decoder is set
 * up over raw bytes and read_value or merge_fields is called directly. Expected error texts list
 * the context pairs, innermost first, before the description.
 */
#include <gtest/gtest.h>

#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/wire.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::testing {
namespace {

using fixture::Leaf;
using fixture::Node;
using fixture::Sample;
using WT = WireType;

template <class T>
std::string decode_error(const std::string& input) {
  auto result = decode_message<T>(input);
  if (result) return "decoded";
  return result.error().text();
}

struct ErrorCase {
  const char* what;
  std::string input;
  const char* text;
};

TEST(WireDecode, ErrorTextsAndContexts) {
  // 0xc3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so the text is
  // refused although its length is right.
  const std::string bad_utf8 = "\xc3\x28";
  // Byte 07 is tag 0 with wire type 7, and the wire type is what gets reported, so it is checked
  // before the tag. A varint has at most ten bytes, and the tenth has room for just bit 63, so a 2
  // there is refused. The leaf that runs past its end declares length 2 but contains a five-byte
  // field; the bytes exist, so the error is the exceeded length, not an underflow. Errors in a key
  // or an unknown field add no pair of their own, as no known field is involved.
  const ErrorCase cases[] = {
      {"tag 0", bytes("00 01"), "failed to decode Protobuf message: invalid tag value: 0"},
      {"wire type 7", bytes("07"), "failed to decode Protobuf message: invalid wire type value: 7"},
      {"wire type 6", bytes("0e"), "failed to decode Protobuf message: invalid wire type value: 6"},
      {"key above 32 bits", varint(0x100000000ull),
       "failed to decode Protobuf message: invalid key value: 4294967296"},
      {"eleven-byte varint", vint(1, 0).substr(0, 1) + bytes("ff ff ff ff ff ff ff ff ff ff 01"),
       "failed to decode Protobuf message: Sample.i32: invalid varint"},
      {"tenth byte 2", key(1, WT::Varint) + bytes("ff ff ff ff ff ff ff ff ff 02"),
       "failed to decode Protobuf message: Sample.i32: invalid varint"},
      {"varint cut short", key(1, WT::Varint) + bytes("ff"),
       "failed to decode Protobuf message: Sample.i32: invalid varint"},
      {"string as varint", vint(7, 1),
       "failed to decode Protobuf message: Sample.r#type: invalid wire type: Varint (expected "
       "LengthDelimited)"},
      {"integer as delimited", delimited(1, ""),
       "failed to decode Protobuf message: Sample.i32: invalid wire type: LengthDelimited (expected Varint)"},
      {"float as varint", vint(6, 1),
       "failed to decode Protobuf message: Sample.ratio: invalid wire type: Varint (expected ThirtyTwoBit)"},
      {"float cut short", key(6, WT::ThirtyTwoBit) + bytes("00 00"),
       "failed to decode Protobuf message: Sample.ratio: buffer underflow"},
      {"string longer than input", key(7, WT::LengthDelimited) + bytes("05 61"),
       "failed to decode Protobuf message: Sample.r#type: buffer underflow"},
      {"string not UTF-8", delimited(7, bad_utf8),
       "failed to decode Protobuf message: Sample.r#type: invalid string value: data is not UTF-8 encoded"},
      {"known field as group", group(12, ""),
       "failed to decode Protobuf message: Sample.leaf: invalid wire type: StartGroup (expected "
       "LengthDelimited)"},
      {"sub-message field runs past its end",
       key(12, WT::LengthDelimited) + bytes("02") + delimited(1, "abc"),
       "failed to decode Protobuf message: Sample.leaf: delimited length exceeded"},
      {"nested error, innermost pair first", delimited(14, vint(1, 5)),
       "failed to decode Protobuf message: Leaf.text: Sample.leaves: invalid wire type: Varint (expected "
       "LengthDelimited)"},
      {"key error inside sub-message", delimited(12, bytes("00")),
       "failed to decode Protobuf message: Sample.leaf: invalid tag value: 0"},
      {"map entry value of wrong kind", delimited(16, vint(2, 1)),
       "failed to decode Protobuf message: Sample.labels: invalid wire type: Varint (expected "
       "LengthDelimited)"},
      {"one-of reported by its own name", vint(20, 1),
       "failed to decode Protobuf message: Sample.choice: invalid wire type: Varint (expected "
       "LengthDelimited)"},
      {"unknown 64-bit field cut short", key(99, WT::SixtyFourBit) + bytes("01 02 03"),
       "failed to decode Protobuf message: buffer underflow"},
      {"unknown 32-bit field cut short", key(99, WT::ThirtyTwoBit) + bytes("01"),
       "failed to decode Protobuf message: buffer underflow"},
      {"unknown delimited field cut short", key(99, WT::LengthDelimited) + bytes("04 01"),
       "failed to decode Protobuf message: buffer underflow"},
      {"stray end group", key(99, WT::EndGroup),
       "failed to decode Protobuf message: unexpected end group tag"},
      {"end group of another tag", key(99, WT::StartGroup) + key(98, WT::EndGroup),
       "failed to decode Protobuf message: unexpected end group tag"},
      {"group without end", key(99, WT::StartGroup) + vint(1, 1),
       "failed to decode Protobuf message: invalid varint"},
  };
  // In the last row the input ends inside the group, so reading the next key fails, and that is
  // reported as an invalid varint.
  for (const auto& c : cases) EXPECT_EQ(decode_error<Sample>(c.input), c.text) << c.what;
}

struct Store {
  std::int32_t type = 0;
  // Error text uses this name, not the C++ type name, so a failure in Store reads DataStore.
  static constexpr std::string_view type_name = "DataStore";
  // The field is declared as "type" but error text shows it as r#type, which the test below
  // expects.
  static constexpr auto fields() { return field_list(field<&Store::type>(1, "type")); }
  bool operator==(const Store&) const = default;
};
struct StoreList {
  std::vector<Store> items;
  static constexpr std::string_view type_name = "DataStoreList";
  static constexpr auto fields() { return field_list(field<&StoreList::items>(1, "items")); }
  bool operator==(const StoreList&) const = default;
};

TEST(WireDecode, ErrorInsideListElementNamesElementThenList) {
  // An element of a list whose `type` arrives length-delimited: the element's pair comes first.
  EXPECT_EQ(decode_error<StoreList>(delimited(1, delimited(1, ""))),
            "failed to decode Protobuf message: DataStore.r#type: DataStoreList.items: invalid wire type: "
            "LengthDelimited (expected Varint)");
  auto error = decode_message<StoreList>(delimited(1, delimited(1, ""))).error();
  ASSERT_EQ(error.context().size(), 2u);
  EXPECT_EQ(error.context()[0], (std::pair<std::string_view, std::string_view>{"DataStore", "r#type"}));
  EXPECT_EQ(error.description(), "invalid wire type: LengthDelimited (expected Varint)");
}

// Wraps a Node of value 7 in depth child fields, so depth + 1 messages are nested; the outermost
// is the one handed to decode_message.
std::string nested_nodes(int depth) {
  std::string inner = vint(2, 7);
  for (int i = 0; i < depth; ++i) inner = delimited(1, inner);
  return inner;
}

std::string nested_groups(int depth) {
  std::string inner = vint(5, 1);
  // Neighbouring levels get different tags, from 90 to 94, so an end key matched to the wrong
  // level would fail the decode.
  for (int i = 0; i < depth; ++i) inner = group(90 + i % 5, inner);
  return inner;
}

TEST(WireDecode, RecursionBudget) {
  EXPECT_TRUE(decode_message<Node>(nested_nodes(100)));
  auto error = decode_message<Node>(nested_nodes(101)).error();
  EXPECT_EQ(error.description(), "recursion limit reached");
  // Each of the 101 child fields adds its own Node.child pair as the error travels outwards.
  EXPECT_EQ(error.context().size(), 101u);
  // A field inside 99 nested unknown groups is skipped; inside 100 the budget runs out.
  EXPECT_TRUE(decode_message<Node>(nested_groups(99)));
  EXPECT_EQ(decode_error<Node>(nested_groups(100)),
            "failed to decode Protobuf message: recursion limit reached");
}

TEST(WireDecode, NestedMessageBudgetIsCheckedBeforeTheLength) {
  Leaf leaf;
  // Length 2 covers just part of the three-byte field after it. Past the budget check the read
  // would fail with a different error, so the description shows which check comes first.
  const std::string input = bytes("02") + delimited(1, "x");  // no bytes for the declared length anyway
  // The decoder points into input without owning it, so the string must outlive it. A failed read
  // leaves its reason in d.error.
  wire::Decoder d{reinterpret_cast<const std::uint8_t*>(input.data()),
                  reinterpret_cast<const std::uint8_t*>(input.data()) + input.size(), std::nullopt};
  EXPECT_FALSE(wire::read_value(d, leaf, WT::LengthDelimited, 0));
  EXPECT_EQ(d.error->description(), "recursion limit reached");

  // With a budget of 1 the scalars inside are read, but nothing deeper.
  Node node;
  const std::string one_level = varint(2) + vint(2, 3);
  wire::Decoder ok{reinterpret_cast<const std::uint8_t*>(one_level.data()),
                   reinterpret_cast<const std::uint8_t*>(one_level.data()) + one_level.size(), std::nullopt};
  EXPECT_TRUE(wire::read_value(ok, node, WT::LengthDelimited, 1));
  EXPECT_EQ(node.value, 3);
  // Even an empty child needs a level of its own: the outer Node takes the budget of 1, which
  // leaves 0 for the child.
  const std::string two_levels = varint(2) + delimited(1, "");
  wire::Decoder deep{reinterpret_cast<const std::uint8_t*>(two_levels.data()),
                     reinterpret_cast<const std::uint8_t*>(two_levels.data()) + two_levels.size(),
                     std::nullopt};
  EXPECT_FALSE(wire::read_value(deep, node, WT::LengthDelimited, 1));
  EXPECT_EQ(deep.error->text(), "failed to decode Protobuf message: Node.child: recursion limit reached");
}

TEST(WireDecode, EmptyInputIsTheDefaultMessage) {
  EXPECT_EQ(decode_message<Sample>(std::string_view{}).value(), Sample{});
  EXPECT_EQ(decode_message<Empty>(vint(1, 5) + delimited(2, "x")).value(), Empty{});
}

TEST(WireDecode, ScalarsTakeTheirWidthAndLastOccurrenceWins) {
  // A bool sent as 7 is true, since it is not zero. The -5 travels as a 64-bit number whose low 32
  // bits give back the int32.
  auto s = decode_message<Sample>(key(1, WT::Varint) + varint(static_cast<std::uint64_t>(-5)) +  // ten bytes
                                  vint(2, 0x1'0000'0007ull) +  // uint32 keeps the low 32 bits
                                  vint(3, 1) + vint(3, static_cast<std::uint64_t>(-2)) +  // last wins
                                  vint(4, ~0ull) + vint(5, 7) + fixed32(6, 0.25f) + vint(8, 42))
               .value();
  EXPECT_EQ(s.i32, -5);
  EXPECT_EQ(s.u32, 7u);
  EXPECT_EQ(s.i64, -2);
  EXPECT_EQ(s.u64, ~0ull);
  EXPECT_TRUE(s.flag);
  EXPECT_EQ(s.ratio, 0.25f);
  EXPECT_EQ(static_cast<int>(s.color), 42);  // a number the enumeration does not define is kept
}

TEST(WireDecode, PresenceListsAndMerging) {
  // The leaf arrives as {"a", 1} and then as a lone 2, and the merge keeps the text: {"a", 2}.
  // Lists append across both encodings, so colors gets 1 and 2 from single fields, then 3 and 4
  // from the packed one. Tags 9 and 10 carry a zero and an empty text, which must stay distinct
  // from opt_flag, which is not sent.
  auto s = decode_message<Sample>(vint(9, 0) + delimited(10, "") +                 // present defaults
                                  delimited(12, delimited(1, "a") + vint(2, 1)) +  // sub-message ...
                                  delimited(12, vint(2, 2)) +                      // ... merged
                                  delimited(13, "") + delimited(13, "b") +         // empty element kept
                                  delimited(14, "") + vint(15, 1) + vint(15, 2) +  // unpacked enums
                                  delimited(15, bytes("03 04")))                   // packed from others
               .value();
  EXPECT_EQ(s.opt_u32, 0u);
  EXPECT_EQ(s.opt_text, "");
  EXPECT_FALSE(s.opt_flag.has_value());
  EXPECT_EQ(s.leaf, (Leaf{"a", 2}));
  EXPECT_EQ(s.names, (std::vector<std::string>{"", "b"}));
  EXPECT_EQ(s.leaves, (std::vector<Leaf>{Leaf{}}));
  EXPECT_EQ(s.colors.size(), 4u);
  EXPECT_EQ(static_cast<int>(s.colors[3]), 4);
}

TEST(WireDecode, MapEntries) {
  // An entry is a small message with the key at tag 1 and the value at tag 2; whichever is missing
  // takes its default, so "no key" is stored under "". In the "vt" entry the field key says
  // varint, yet the 4 after it is read as the entry's length, covering 0a 02 and the two letters.
  auto s =
      decode_message<Sample>(delimited(16, delimited(1, "k") + delimited(2, "v1")) +
                             delimited(16, delimited(2, "v2") + delimited(1, "k")) +  // any order, last wins
                             delimited(16, delimited(1, "no value")) + delimited(16, delimited(2, "no key")) +
                             delimited(16, vint(3, 1) + delimited(1, "extra")) +     // unknown tag skipped
                             key(16, WT::Varint) + varint(4) + delimited(1, "vt") +  // wire type unchecked
                             delimited(17, delimited(1, "m") + delimited(2, vint(2, 9))))
          .value();
  EXPECT_EQ(s.labels, (std::map<std::string, std::string>{
                          {"k", "v2"}, {"no value", ""}, {"", "no key"}, {"extra", ""}, {"vt", ""}}));
  EXPECT_EQ(s.leaf_map.at("m"), (Leaf{"", 9}));
}

TEST(WireDecode, OneOf) {
  auto s = decode_message<Sample>(delimited(20, "first") + delimited(20, "second")).value();
  EXPECT_EQ(s.choice, (fixture::sample::Choice{fixture::sample::Text{"second"}}));

  // The same member merges in place; another member replaces it.
  s = decode_message<Sample>(delimited(21, delimited(1, "a")) + delimited(21, vint(2, 3))).value();
  EXPECT_EQ(s.choice, (fixture::sample::Choice{fixture::sample::LeafChoice{Leaf{"a", 3}}}));
  s = decode_message<Sample>(delimited(21, delimited(1, "a")) + delimited(20, "t")).value();
  EXPECT_EQ(s.choice, (fixture::sample::Choice{fixture::sample::Text{"t"}}));

  // A malformed member leaves the one-of as it was (and fails the decode).
  Sample held;
  held.choice = fixture::sample::Text{"kept"};
  // Tag 21 selects the leaf member, but the text inside it is sent as a varint, so the read fails
  // after the member has been chosen.
  const std::string malformed = delimited(21, vint(1, 1));
  wire::Decoder d{reinterpret_cast<const std::uint8_t*>(malformed.data()),
                  reinterpret_cast<const std::uint8_t*>(malformed.data()) + malformed.size(), std::nullopt};
  // Called directly because decode_message gives back an error in place of a message, which would
  // hide what became of held. The new member must be read in full before it replaces the old one.
  EXPECT_FALSE(wire::merge_fields(d, held, d.end, kRecursionLimit));
  EXPECT_EQ(held.choice, (fixture::sample::Choice{fixture::sample::Text{"kept"}}));
}

TEST(WireDecode, UnknownFieldsOfEveryWireTypeAreSkipped) {
  // The group at tag 95 contains a field with tag 1, which must not land in i32, and a nested
  // group closed by its own end key. The i32 of 5 comes last, so a wrong skip length before it
  // would spoil it.
  auto s = decode_message<Sample>(vint(99, 1) + key(98, WT::SixtyFourBit) + bytes("0102030405060708") +
                                  delimited(97, "junk") + key(96, WT::ThirtyTwoBit) + bytes("01020304") +
                                  group(95, vint(1, 1) + group(94, delimited(2, "x"))) + vint(1, 5))
               .value();
  EXPECT_EQ(s, (Sample{.i32 = 5}));
}

TEST(WireDecode, CommonMessages) {
  using namespace ai::v1;
  // An empty sub-message at tag 4 is enough to make links present, while next inside it stays
  // unset.
  auto meta = decode_message<PaginatedMetadata>(delimited(4, "")).value();
  ASSERT_TRUE(meta.links.has_value());
  EXPECT_FALSE(meta.links->next.has_value());
  EXPECT_FALSE(decode_message<PaginatedMetadata>(std::string_view{})->links.has_value());

  // known_code falls back to UNKNOWN for a number without an enumerator, but code still holds the
  // raw 99.
  auto info = decode_message<Info>(vint(2, 99)).value();
  EXPECT_EQ(to_i32(info.code), 99);
  EXPECT_EQ(info.known_code(), code::Code::UNKNOWN);
  EXPECT_EQ(decode_message<Info>(vint(2, 4))->known_code(), code::Code::JOB_RUNNING);

  // The key "b" is sent twice and keeps its later value, so it ends as "3", not "1".
  auto auth = decode_message<AuthInfo>(delimited(1, delimited(1, "b") + delimited(2, "1")) +
                                       delimited(1, delimited(1, "a") + delimited(2, "2")) +
                                       delimited(1, delimited(1, "b") + delimited(2, "3")))
                  .value();
  EXPECT_EQ(auth.auth_info, (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}}));
  EXPECT_EQ(
      decode_error<Env>(vint(2, 1)),
      "failed to decode Protobuf message: Env.value: invalid wire type: Varint (expected LengthDelimited)");
}

}  // namespace
}  // namespace zembu_grpc::testing
