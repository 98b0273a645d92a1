/*
 * Pins down what the Protobuf encoder writes, mostly by comparing exact bytes spelled as hex.
 * Tables of messages go through encoded_hex, which also holds the length computed beforehand
 * against the bytes produced. Where the bytes would be too long to spell out, the message is
 * decoded again and compared as a whole. The refusal tests check both the error text and that the
 * destination keeps what it held, while success appends to it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/wire.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::testing {
namespace {

using fixture::Leaf;
using fixture::Sample;
namespace color = fixture::color;

// EXPECT rather than ASSERT lets a wrong length still return the bytes, so the caller's comparison
// reports its own mismatch too.
template <class T>
std::string encoded_hex(const T& msg) {
  std::string out = encode_to_string(msg);
  EXPECT_EQ(out.size(), encoded_length(msg)) << "length and writer disagree";
  return hex(out);
}

// One row of the byte table; an empty hex means that the message takes no bytes at all.
struct EncodeCase {
  const char* what;
  Sample message;
  const char* hex;
};

TEST(WireEncode, BytesOfEachKind) {
  // A key is the tag shifted left by three, plus the wire type: tag 8 as a varint gives 40, and
  // tag 16 with a length gives 130, written as 82 01. A negative 32-bit number is sign-extended to
  // 64 bits, and at seven bits a byte that takes ten bytes. Plain fields at their default are left
  // out, but list elements, map pairs, set optionals and the chosen one-of member are written even
  // when empty.
  const EncodeCase cases[] = {
      {"all defaults", Sample{}, ""},
      {"small varint", Sample{.i32 = 2}, "08 02"},
      {"negative int32 takes ten bytes", Sample{.i32 = -1}, "08 ff ff ff ff ff ff ff ff ff 01"},
      {"negative enumeration takes ten bytes", Sample{.color = color::Color{-1}},
       "40 ff ff ff ff ff ff ff ff ff 01"},
      {"uint32 max is zero-extended", Sample{.u32 = 0xffffffffu}, "10 ff ff ff ff 0f"},
      {"uint64 max", Sample{.u64 = ~0ull}, "20 ff ff ff ff ff ff ff ff ff 01"},
      {"bool", Sample{.flag = true}, "28 01"},
      {"float", Sample{.ratio = 1.0f}, "35 00 00 80 3f"},
      {"negative zero is not written", Sample{.ratio = -0.0f}, ""},
      {"NaN is written", Sample{.ratio = std::numeric_limits<float>::quiet_NaN()}, "35 00 00 c0 7f"},
      {"string", Sample{.type = "ab"}, "3a 02 61 62"},
      {"optional present at default", Sample{.opt_u32 = 0, .opt_text = "", .opt_flag = false},
       "48 00 52 00 58 00"},
      {"present empty sub-message", Sample{.leaf = Leaf{}}, "62 00"},
      {"repeated strings with an empty one", Sample{.names = {"", "x"}}, "6a 00 6a 01 78"},
      {"repeated default sub-messages", Sample{.leaves = {Leaf{}, Leaf{}}}, "72 00 72 00"},
      {"enumerations unpacked, zeros included", Sample{.colors = {color::Color{1}, color::Color{0}}},
       "78 01 78 00"},
      {"map pair of key a and empty value", Sample{.labels = {{"a", ""}}}, "82 01 03 0a 01 61"},
      {"map pair with both empty", Sample{.labels = {{"", ""}}}, "82 01 00"},
      {"map pair with both set", Sample{.labels = {{"k", "v"}}}, "82 01 06 0a 01 6b 12 01 76"},
      {"map of messages", Sample{.leaf_map = {{"m", Leaf{.number = 1}}}}, "8a 01 07 0a 01 6d 12 02 10 01"},
      {"one-of empty string is written", Sample{.choice = fixture::sample::Text{}}, "a2 01 00"},
      {"one-of default message is written", Sample{.choice = fixture::sample::LeafChoice{}}, "aa 01 00"},
      {"ascending tags", Sample{.i32 = 1, .type = "t", .choice = fixture::sample::Text{"c"}},
       "08 01 3a 01 74 a2 01 01 63"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded_hex(c.message), c.hex) << c.what;
}

TEST(WireEncode, NestedLengthsAtEveryLevel) {
  // Lengths of 200 bytes take two-byte varints, so a wrong nested length shows in the bytes.
  Sample s;
  s.leaves = {Leaf{std::string(200, 'x'), 1}, Leaf{"y", 0}};
  // The lengths nest here: the leaf takes 133 bytes of text field and 11 of number, 144 in all;
  // the pair around it adds 3 for the key and 3 for the value's own key and length, making 150.
  // Both lengths need two bytes.
  s.leaf_map = {{"k", Leaf{std::string(130, 'z'), -1}}};
  std::string out = encode_to_string(s);
  EXPECT_EQ(out.size(), encoded_length(s));
  EXPECT_EQ(decode_message<Sample>(out).value(), s);
}

TEST(WireEncode, InsufficientRoomLeavesDestinationUnchanged) {
  Sample s{.type = "four"};  // 6 bytes
  // One byte short of the message, which is key, length and four letters.
  BoundedBuffer small(5);
  auto result = encode_message(s, small);
  ASSERT_FALSE(result);
  // The required size comes first, then the room that was left.
  EXPECT_EQ(result.error(), (WireEncodeError{6, 5}));
  EXPECT_EQ(result.error().text(),
            "failed to encode Protobuf message; insufficient buffer capacity (required: 6, remaining: 5)");
  EXPECT_TRUE(small.bytes().empty());

  // A message that fills the room to the last byte still fits.
  BoundedBuffer exact(6);
  EXPECT_TRUE(encode_message(s, exact));
  EXPECT_EQ(exact.bytes().size(), 6u);
}

// A peer refuses a string field that is not UTF-8, so such a message is never written; the error
// names the field by the pairs a decoding error would give, innermost first.
TEST(WireEncode, TextsThatAreNotUtf8AreRefusedWhereverTheyAre) {
  // The byte ff occurs nowhere in UTF-8. The escape ends there because N is not a hex digit.
  const std::string bad = "DO\xffNE";
  struct Case {
    const char* what;
    Sample message;
    const char* at;  // the pairs of the error text; empty: the message is written
  };
  // In the surrogate row, ed a0 80 would be U+D800, which UTF-8 forbids; c3 opens a two-byte
  // character that has no second byte. With two bad texts the lower tag is reported, type (7)
  // before leaf (12). The last row has characters of one, two, three and four bytes.
  const Case cases[] = {
      {"plain field", Sample{.i32 = 1, .type = bad}, "Sample.type: "},
      {"optional field", Sample{.opt_text = bad}, "Sample.opt_text: "},
      {"list element", Sample{.names = {"a", bad}}, "Sample.names: "},
      {"nested message", Sample{.leaves = {Leaf{"fine"}, Leaf{bad}}}, "Leaf.text: Sample.leaves: "},
      {"map key", Sample{.labels = {{bad, "v"}}}, "Sample.labels: "},
      {"map value", Sample{.labels = {{"k", bad}}}, "Sample.labels: "},
      {"message in a map", Sample{.leaf_map = {{"k", Leaf{bad}}}}, "Leaf.text: Sample.leaf_map: "},
      {"one-of text", Sample{.choice = fixture::sample::Text{bad}}, "Sample.choice: "},
      {"a surrogate", Sample{.type = "\xed\xa0\x80"}, "Sample.type: "},
      {"a cut character", Sample{.type = "\xc3"}, "Sample.type: "},
      {"the first of two", Sample{.type = bad, .leaf = Leaf{bad}}, "Sample.type: "},
      {"characters of every length", Sample{.type = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\x8d"}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Filled beforehand so that a refusal which cleared the string or left partial output would
    // show.
    std::string out = "kept";
    auto written = encode_message(k.message, out);
    if (*k.at == '\0') {
      EXPECT_TRUE(written);
      continue;
    }
    // ASSERT, as the error is read next and exists only when encoding failed.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), std::string("failed to encode Protobuf message: ") + k.at +
                                          "invalid string value: data is not UTF-8 encoded");
    EXPECT_EQ(out, "kept");
    // The variant that returns its result must refuse with an equal error.
    EXPECT_EQ(encode_checked(k.message).error(), written.error());
  }
}

TEST(WireEncode, AppendsToWhatTheDestinationHolds) {
  // The five zeros must survive in front of the two message bytes, 08 02.
  std::vector<std::uint8_t> frame{0, 0, 0, 0, 0};  // room for a frame header
  ASSERT_TRUE(encode_message(Sample{.i32 = 2}, frame));
  EXPECT_EQ(frame, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0x08, 0x02}));
}

TEST(WireEncode, CommonMessages) {
  using namespace ai::v1;
  EXPECT_EQ(encoded_hex(Resources{}), "");
  EXPECT_EQ(encoded_hex(Env{}), "");
  EXPECT_EQ(encoded_hex(Empty{}), "");
  // Set optionals are written even at zero: 30 is tag 6 and 58 is tag 11, each followed by a zero
  // byte.
  EXPECT_EQ(encoded_hex(Resources{.gpu_memory = 0, .flavor_count = 0}), "30 00 58 00");
  EXPECT_EQ(encoded_hex(Resources{.gpu_brand = "", .gpu_model = ""}), "2a 00 3a 00");
  EXPECT_EQ(encoded_hex(Resources{.cpu = 4294967295u}), "08 ff ff ff ff 0f");
  EXPECT_EQ(encoded_hex(LabelUpdate{.name = "a"}), "0a 01 61");
  // Differs from the line above only in that value is set, which adds 12 00.
  EXPECT_EQ(encoded_hex(LabelUpdate{.name = "a", .value = ""}), "0a 01 61 12 00");
  // A field with a two-byte key.
  EXPECT_EQ(hex(encode_to_string(Sample{.labels = {{"", ""}}})).substr(0, 5), "82 01");
}

TEST(WireEncode, RoundTripKeepsPresenceAndUnknownEnumerationNumbers) {
  // Color 77 and -3 have no enumerator and must come back as the same numbers. opt_u32 and leaf
  // are set to their defaults, so losing presence would turn them into empty optionals and break
  // the equality. The ratio must not be NaN, which is unequal to itself even after a faithful
  // round trip.
  Sample s{.i32 = -7,
           .u64 = 1ull << 63,
           .ratio = 1e-30f,
           .type = "héllo 🌍",
           .color = color::Color{77},
           .opt_u32 = 0,
           .leaf = Leaf{},
           .names = {"", "a"},
           .colors = {color::Color{-3}},
           .labels = {{"x", "y"}},
           .password = "p",
           .choice = fixture::sample::LeafChoice{Leaf{"l", 1}}};
  EXPECT_EQ(decode_message<Sample>(encode_to_string(s)).value(), s);
}

}  // namespace
}  // namespace zembu_grpc::testing
