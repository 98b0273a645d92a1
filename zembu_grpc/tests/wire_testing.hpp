// Wire input described logically (key and value) rather than as hex, and a fixture message with
// one field of every kind the codec supports.
#pragma once

#include <cstring>
#include <string>
#include <zembu_grpc/codec_impl.hpp>  // the test messages below have no codec file of their own
#include <zembu_grpc/message.hpp>
#include <zembu_grpc/wire.hpp>

namespace zembu_grpc::testing {

// Seven bits go out at a time, lowest first, with the top bit set on each byte but the last. 300
// gives ac 02: its low seven bits are 2c, plus 80, and 2 remains. Zero skips the loop and still
// gives one byte.
inline std::string varint(std::uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    // The cast keeps the low eight bits; v itself is unchanged, so the bit covered by 80 goes out
    // in the next round.
    out += static_cast<char>(v | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
  return out;
}
// The tag is widened before the shift so that a large one keeps its top three bits. Tags are not
// checked, so a test can also build keys that no valid message has.
inline std::string key(std::uint32_t tag, WireType type) {
  return varint((std::uint64_t{tag} << 3) | static_cast<std::uint8_t>(type));
}
// Writes zero as well, where the encoder would omit a plain field. A negative number passed as v
// converts to 64 bits first, so -1 takes ten bytes.
inline std::string vint(std::uint32_t tag, std::uint64_t v) {
  return key(tag, WireType::Varint) + varint(v);
}
// The length is taken from the body, so results can be nested: delimited(7, "ab") gives 3a 02 61
// 62.
inline std::string delimited(std::uint32_t tag, std::string_view body) {
  return key(tag, WireType::LengthDelimited) + varint(body.size()) + std::string(body);
}
inline std::string fixed32(std::uint32_t tag, float v) {
  std::string out = key(tag, WireType::ThirtyTwoBit);
  char b[4];
  std::memcpy(b, &v, 4);
  // The count is passed because the bytes may hold zeros: 1.0f is 00 00 80 3f on a little-endian
  // machine, which is also the wire's order.
  return out.append(b, 4);
}
// A group has no length; it ends at the end key with the same tag. An empty group 1 is 0b 0c.
inline std::string group(std::uint32_t tag, std::string_view body) {
  return key(tag, WireType::StartGroup) + std::string(body) + key(tag, WireType::EndGroup);
}
/// Bytes from hex digits ("0a 01 61" or "0a0161").
inline std::string bytes(std::string_view hex) {
  std::string out;
  // Holds the first digit of a pair, or -1 between pairs; spaces do not reset it.
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    // Digits sort before letters in ASCII, and setting bit 20 hex folds case, so F and f both give
    // 15. Other characters are not rejected.
    int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  return out;
}
inline std::string hex(std::string_view data) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // Unsigned, so that bytes from 80 up do not become negative indexes into digits.
  for (unsigned char c : data) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

namespace fixture {

namespace color {
ZEMBU_ENUM(Color, (UNKNOWN, 0), (DARK_RED, 1), (s3, 2), (MoveToTrash, 3))
}

// Tests fill this by position, as in Leaf{"l", 1}, so the member order matters. The type and field
// names given here appear in error texts such as "Leaf.text: ".
struct Leaf {
  std::string text;
  std::int32_t number = 0;
  static constexpr std::string_view type_name = "Leaf";
  static constexpr auto fields() {
    return field_list(field<&Leaf::text>(1, "text"), field<&Leaf::number>(2, "number"));
  }
  bool operator==(const Leaf&) const = default;
};

/// A chain of sub-messages, for the recursion budget.
struct Node {
  // A vector may be declared with the still incomplete Node, which lets the type contain itself
  // without pointers.
  std::vector<Node> child;
  std::int32_t value = 0;
  static constexpr std::string_view type_name = "Node";
  static constexpr auto fields() {
    return field_list(field<&Node::child>(1, "child"), field<&Node::value>(2, "value"));
  }
  bool operator==(const Node&) const = default;
};

namespace sample {
using Text = OneOfMember<"text_choice", 20, std::string>;
using LeafChoice = OneOfMember<"leaf_choice", 21, Leaf>;
using Choice = std::variant<Text, LeafChoice>;
}  // namespace sample

/// One field of every kind.
struct Sample {
  // Designated initializers must follow declaration order, so moving a member breaks the tests
  // that name it.
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  bool flag = false;
  float ratio = 0;
  std::string type;
  color::Color color{};
  // Empty means absent, while a set optional holding 0, "" or false is present and gets written.
  std::optional<std::uint32_t> opt_u32;
  std::optional<std::string> opt_text;
  std::optional<bool> opt_flag;
  std::optional<Leaf> leaf;
  std::vector<std::string> names;
  std::vector<Leaf> leaves;
  std::vector<color::Color> colors;
  // The map walks its pairs in key order, whatever order they were inserted in.
  std::map<std::string, std::string> labels;
  std::map<std::string, Leaf> leaf_map;
  std::optional<std::string> password;
  // Empty when no member is chosen; otherwise exactly one of Text and LeafChoice.
  std::optional<sample::Choice> choice;

  static constexpr std::string_view type_name = "Sample";
  // Ties each member to its tag and name. Tags up to 15 fit a one-byte key, and from 16 on keys
  // take two, so both sizes are covered. The one-of entry has no tag here, since its alternatives
  // carry 20 and 21.
  static constexpr auto fields() {
    return field_list(field<&Sample::i32>(1, "i32"), field<&Sample::u32>(2, "u32"),
                      field<&Sample::i64>(3, "i64"), field<&Sample::u64>(4, "u64"),
                      field<&Sample::flag>(5, "flag"), field<&Sample::ratio>(6, "ratio"),
                      field<&Sample::type>(7, "type"), field<&Sample::color>(8, "color"),
                      field<&Sample::opt_u32>(9, "opt_u32"), field<&Sample::opt_text>(10, "opt_text"),
                      field<&Sample::opt_flag>(11, "opt_flag"), field<&Sample::leaf>(12, "leaf"),
                      field<&Sample::names>(13, "names"), field<&Sample::leaves>(14, "leaves"),
                      field<&Sample::colors>(15, "colors"), field<&Sample::labels>(16, "labels"),
                      field<&Sample::leaf_map>(17, "leaf_map"),
                      field<&Sample::password>(18, "password").secret(), oneof<&Sample::choice>("choice"));
  }
  // Compares floats by value: 0.0 equals -0.0, and a Sample whose ratio is NaN is unequal even to
  // itself.
  bool operator==(const Sample&) const = default;
};

}  // namespace fixture
}  // namespace zembu_grpc::testing
