// The Protocol Buffers wire codec (proto3), generic over the field tables of message.hpp.
//
// Decoding follows the reader of the platform's answers exactly: the error texts, the (message,
// field) context, the recursion budget of 100 and the merge rules are part of the contract.
// Encoding writes fields in ascending tag order, sizes nested messages before writing them, and
// appends to the destination in one pass.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc {

enum class WireType : std::uint8_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};

/// The name error texts give a wire type ("Varint", "LengthDelimited", ...).
std::string_view wire_type_name(WireType type);

/// A failure to decode an answer: a description and the (message, field) pairs it happened in,
/// innermost first.
class WireDecodeError {
 public:
  using Context = std::vector<std::pair<std::string_view, std::string_view>>;

  explicit WireDecodeError(std::string description) : description_(std::move(description)) {}

  const std::string& description() const { return description_; }
  const Context& context() const { return context_; }
  /// Adds the pair of the field whose reading failed, outside the pairs already recorded.
  void push(std::string_view message, std::string_view field) { context_.emplace_back(message, field); }
  /// "failed to decode Protobuf message: " then each "Message.field: " then the description.
  std::string text() const;

  bool operator==(const WireDecodeError&) const = default;

 private:
  std::string description_;
  Context context_;
};

/// A message that cannot be encoded: a destination with less room than the message needs, or a
/// text that is not UTF-8 (a peer refuses such a string field), with the (message, field) pairs
/// that lead to it, innermost first.
struct WireEncodeError {
  std::uint64_t required = 0;
  std::uint64_t remaining = 0;
  WireDecodeError::Context invalid_text = {};
  std::string text() const;
  bool operator==(const WireEncodeError&) const = default;
};

/// A destination of fixed capacity (a growable destination is a std::vector or std::string).
class BoundedBuffer {
 public:
  explicit BoundedBuffer(std::size_t capacity) {
    data_.reserve(capacity);
    capacity_ = capacity;
  }
  std::uint64_t room() const { return capacity_ - data_.size(); }
  std::uint8_t* extend(std::size_t n) {
    data_.resize(data_.size() + n);
    return data_.data() + data_.size() - n;
  }
  const std::vector<std::uint8_t>& bytes() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t capacity_ = 0;
};

/// The recursion budget of a top-level decode.
inline constexpr std::uint32_t kRecursionLimit = 100;

namespace wire {

// ------------------------------------------------------------------------------------------------
// Decoding primitives (wire.cpp). Each returns false after recording the failure in the decoder.

struct Decoder {
  const std::uint8_t* cur;
  const std::uint8_t* end;
  std::optional<WireDecodeError> error;

  bool fail(std::string description) {
    error.emplace(std::move(description));
    return false;
  }
  bool fail_in(std::string_view message, std::string_view field) {
    error->push(message, field);
    return false;
  }
  std::size_t remaining() const { return static_cast<std::size_t>(end - cur); }
};

bool read_varint_slow(Decoder& d, std::uint64_t& out);
inline bool read_varint(Decoder& d, std::uint64_t& out) {
  if (d.cur < d.end && *d.cur < 0x80) {
    out = *d.cur++;
    return true;
  }
  return read_varint_slow(d, out);
}
bool read_key(Decoder& d, std::uint32_t& tag, WireType& type);
bool wire_type_mismatch(Decoder& d, WireType actual, WireType expected);
inline bool check_wire_type(Decoder& d, WireType actual, WireType expected) {
  return actual == expected || wire_type_mismatch(d, actual, expected);
}
/// Reads a length and checks it against the bytes that remain.
bool read_length(Decoder& d, std::size_t& length);
/// Replaces `out` with a length-delimited UTF-8 text; leaves it empty on failure.
bool read_string(Decoder& d, std::string& out);
bool read_fixed(Decoder& d, void* out, std::size_t size);
bool skip_unknown_field(Decoder& d, WireType type, std::uint32_t tag, std::uint32_t budget);
bool recursion_limit_reached(Decoder& d);
bool delimited_length_exceeded(Decoder& d);

// ------------------------------------------------------------------------------------------------
// Encoding. A first pass sizes the message and records the length of every nested message and map
// entry in the order the second pass writes them, so each length is computed once.

struct Lengths {
  std::vector<std::uint64_t> values;
  std::size_t next = 0;
  /// Set by a text that is not UTF-8, which Codec::find_invalid_text then locates.
  bool invalid_text = false;
  std::size_t reserve() {
    values.push_back(0);
    return values.size() - 1;
  }
  std::uint64_t take() { return values[next++]; }
};

/// Room and growth of the destinations encode_message accepts.
inline std::uint64_t room(const BoundedBuffer& b) {
  return b.room();
}
inline std::uint8_t* extend(BoundedBuffer& b, std::size_t n) {
  return b.extend(n);
}
template <class C>
requires std::same_as<C, std::string> || std::same_as<C, std::vector<std::uint8_t>> std::uint64_t room(
    const C& c) {
  return std::numeric_limits<std::uint64_t>::max() - c.size();
}
template <class C>
requires std::same_as<C, std::string> || std::same_as<C, std::vector<std::uint8_t>> std::uint8_t* extend(
    C& c, std::size_t n) {
  c.resize(c.size() + n);
  return reinterpret_cast<std::uint8_t*>(c.data()) + c.size() - n;
}

}  // namespace wire

/// Decodes the bytes of one answer as a message of type T, starting from T's default.
template <WireMessage T>
std::expected<T, WireDecodeError> decode_message(std::span<const std::uint8_t> bytes) {
  wire::Decoder d{bytes.data(), bytes.data() + bytes.size(), std::nullopt};
  T msg{};
  if (!Codec<T>::merge(d, msg, d.end, kRecursionLimit)) return std::unexpected(std::move(*d.error));
  return msg;
}
template <WireMessage T>
std::expected<T, WireDecodeError> decode_message(std::string_view bytes) {
  return decode_message<T>(std::span{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

/// The exact number of bytes encode_message appends for `msg`.
template <WireMessage T>
std::uint64_t encoded_length(const T& msg) {
  return Codec<T>::length(msg, nullptr);
}

/// Appends the wire form of `msg` to `dest` (a std::vector<uint8_t>, a std::string or a
/// BoundedBuffer); fails, leaving `dest` unchanged, when it has less room than the message needs or
/// a text of the message is not UTF-8.
template <WireMessage T, class Dest>
std::expected<void, WireEncodeError> encode_message(const T& msg, Dest& dest) {
  wire::Lengths lengths;
  std::uint64_t length = Codec<T>::length(msg, &lengths);
  if (lengths.invalid_text) {
    WireDecodeError::Context at;
    Codec<T>::find_invalid_text(msg, at);
    return std::unexpected(WireEncodeError{.invalid_text = std::move(at)});
  }
  std::uint64_t room = wire::room(dest);
  if (length > room) return std::unexpected(WireEncodeError{length, room});
  Codec<T>::write(msg, wire::extend(dest, static_cast<std::size_t>(length)), lengths);
  return {};
}

/// The wire form of `msg` as a byte string (empty when a text of it is not UTF-8; a growable
/// destination always has room).
template <WireMessage T>
std::string encode_to_string(const T& msg) {
  std::string out;
  (void)encode_message(msg, out);
  return out;
}

/// The wire form of `msg` as a byte string, or why it has none.
template <WireMessage T>
std::expected<std::string, WireEncodeError> encode_checked(const T& msg) {
  std::string out;
  if (auto encoded = encode_message(msg, out); !encoded) return std::unexpected(std::move(encoded).error());
  return out;
}

}  // namespace zembu_grpc
