/*
 * Reads the primitive pieces of the Protobuf wire format and words the errors of decoding and
 * encoding. The readers share one Decoder: each advances its cursor past what it consumed, or
 * records an error and returns false, which callers pass straight up. A field starts with
 * read_key, whose tag and wire type then select a value reader or skip_unknown_field. Lengths are
 * compared with the remaining bytes before the cursor moves, so it never passes the end.
 */
#include <fmt/format.h>

#include <zembu_grpc/utf8.hpp>
#include <zembu_grpc/wire.hpp>

namespace zembu_grpc {

std::string_view wire_type_name(WireType type) {
  switch (type) {
    case WireType::Varint:
      return "Varint";
    case WireType::SixtyFourBit:
      return "SixtyFourBit";
    case WireType::LengthDelimited:
      return "LengthDelimited";
    case WireType::StartGroup:
      return "StartGroup";
    case WireType::EndGroup:
      return "EndGroup";
    case WireType::ThirtyTwoBit:
      return "ThirtyTwoBit";
  }
  return "?";
}

std::string WireDecodeError::text() const {
  std::string out = "failed to decode Protobuf message: ";
  for (const auto& [message, field] : context_)
    fmt::format_to(std::back_inserter(out), "{}.{}: ", message, field);
  out += description_;
  return out;
}

std::string WireEncodeError::text() const {
  // A non-empty path selects the UTF-8 failure; otherwise the two capacity numbers are reported.
  if (!invalid_text.empty()) {
    std::string out = "failed to encode Protobuf message: ";
    // The pairs as a decoding error gives them, innermost first.
    for (const auto& [message, field] : invalid_text)
      fmt::format_to(std::back_inserter(out), "{}.{}: ", message, field);
    return out + "invalid string value: data is not UTF-8 encoded";
  }
  return fmt::format(
      "failed to encode Protobuf message; insufficient buffer capacity (required: {}, remaining: {})",
      required, remaining);
}

namespace wire {

// Takes over from read_varint for multi-byte values and empty input. Each byte adds seven bits,
// lowest group first: AC 02 gives 0x2c + (2 << 7) = 300. Running out of input and exceeding 64
// bits end in the same error, and out is then left unset.
bool read_varint_slow(Decoder& d, std::uint64_t& out) {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    if (d.cur == d.end) break;
    std::uint8_t byte = *d.cur++;
    // Nine bytes fill bits 0 to 62, so the tenth can only supply bit 63.
    if (i == 9 && byte > 1) break;  // more than 64 bits
    value |= std::uint64_t{byte & 0x7fu} << (7 * i);
    if (byte < 0x80) {
      out = value;
      return true;
    }
  }
  return d.fail("invalid varint");
}

bool read_key(Decoder& d, std::uint32_t& tag, WireType& type) {
  std::uint64_t key;
  if (!read_varint(d, key)) return false;
  if (key > 0xffffffffu) return d.fail(fmt::format("invalid key value: {}", key));
  // The low three bits are the wire type and the rest is the tag: key 18 is tag 2,
  // LengthDelimited. The wire type is checked first, so key 6 reports a bad wire type, not tag 0.
  unsigned wire = key & 7;
  if (wire > 5) return d.fail(fmt::format("invalid wire type value: {}", wire));
  if (key < 8) return d.fail("invalid tag value: 0");
  tag = static_cast<std::uint32_t>(key >> 3);
  type = static_cast<WireType>(wire);
  return true;
}

bool wire_type_mismatch(Decoder& d, WireType actual, WireType expected) {
  return d.fail(
      fmt::format("invalid wire type: {} (expected {})", wire_type_name(actual), wire_type_name(expected)));
}

bool read_length(Decoder& d, std::size_t& length) {
  std::uint64_t n;
  if (!read_varint(d, n)) return false;
  // Compared as 64 bits, before the narrowing cast, so callers can add the length to the cursor.
  if (n > d.remaining()) return d.fail("buffer underflow");
  length = static_cast<std::size_t>(n);
  return true;
}

bool read_string(Decoder& d, std::string& out) {
  std::size_t length;
  if (!read_length(d, length)) return false;
  const char* begin = reinterpret_cast<const char*>(d.cur);
  d.cur += length;
  if (!is_valid_utf8({begin, length})) {
    out.clear();
    return d.fail("invalid string value: data is not UTF-8 encoded");
  }
  out.assign(begin, length);
  return true;
}

bool read_fixed(Decoder& d, void* out, std::size_t size) {
  if (d.remaining() < size) return d.fail("buffer underflow");
  // Copying bytes avoids an unaligned load, since the cursor can stand at any address.
  std::memcpy(out, d.cur, size);
  d.cur += size;
  return true;
}

bool recursion_limit_reached(Decoder& d) {
  return d.fail("recursion limit reached");
}
bool delimited_length_exceeded(Decoder& d) {
  return d.fail("delimited length exceeded");
}

bool skip_unknown_field(Decoder& d, WireType type, std::uint32_t tag, std::uint32_t budget) {
  if (budget == 0) return recursion_limit_reached(d);
  // Stays 0 for varints and groups, whose bytes are already consumed when the switch ends.
  std::uint64_t skip = 0;
  switch (type) {
    case WireType::Varint: {
      std::uint64_t ignored;
      if (!read_varint(d, ignored)) return false;
      break;
    }
    case WireType::SixtyFourBit:
      skip = 8;
      break;
    case WireType::ThirtyTwoBit:
      skip = 4;
      break;
    case WireType::LengthDelimited:
      if (!read_varint(d, skip)) return false;
      break;
    case WireType::StartGroup:
      for (;;) {
        std::uint32_t inner_tag;
        WireType inner_type;
        if (!read_key(d, inner_tag, inner_type)) return false;
        if (inner_type == WireType::EndGroup) {
          // A group closes only with its own tag; nested groups consume their end keys in the
          // recursive call, which spends one unit of budget per level.
          if (inner_tag != tag) return d.fail("unexpected end group tag");
          break;
        }
        if (!skip_unknown_field(d, inner_type, inner_tag, budget - 1)) return false;
      }
      break;
    case WireType::EndGroup:
      return d.fail("unexpected end group tag");
  }
  if (skip > d.remaining()) return d.fail("buffer underflow");
  d.cur += skip;
  return true;
}

}  // namespace wire
}  // namespace zembu_grpc
