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

#include "message.hpp"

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

/// A destination with less room than the message needs.
struct WireEncodeError {
  std::uint64_t required = 0;
  std::uint64_t remaining = 0;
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
// Kinds of values: what is written after a key.

template <class T>
concept WireMessage = Message<T> &&(has_wire_form<T>());

template <class T>
concept Value = Scalar<T> || WireMessage<T>;

template <class T>
constexpr WireType wire_type_of() {
  if constexpr (std::same_as<T, float>)
    return WireType::ThirtyTwoBit;
  else if constexpr (std::same_as<T, double>)
    return WireType::SixtyFourBit;
  else if constexpr (std::same_as<T, std::string> || Message<T>)
    return WireType::LengthDelimited;
  else
    return WireType::Varint;
}

/// The 64-bit varint form of an integer-like value: signed values are sign-extended, unsigned
/// ones zero-extended.
template <class T>
constexpr std::uint64_t varint_value(T v) {
  if constexpr (ProtoEnum<T>)
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
  else if constexpr (std::is_signed_v<T>)
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  else
    return static_cast<std::uint64_t>(v);
}

template <class T>
bool merge_fields(Decoder& d, T& msg, const std::uint8_t* limit, std::uint32_t budget);

/// Reads one value of a known kind, the wire type already taken from its key.
template <Value T>
bool read_value(Decoder& d, T& out, WireType type, std::uint32_t budget) {
  if (!check_wire_type(d, type, wire_type_of<T>())) return false;
  if constexpr (Message<T>) {
    if (budget == 0) return recursion_limit_reached(d);
    std::size_t length;
    if (!read_length(d, length)) return false;
    const std::uint8_t* limit = d.cur + length;
    if (!merge_fields(d, out, limit, budget - 1)) return false;
    return d.cur == limit || delimited_length_exceeded(d);
  } else if constexpr (std::same_as<T, std::string>) {
    return read_string(d, out);
  } else if constexpr (std::same_as<T, float> || std::same_as<T, double>) {
    return read_fixed(d, &out, sizeof out);
  } else {
    std::uint64_t v;
    if (!read_varint(d, v)) return false;
    if constexpr (std::same_as<T, bool>)
      out = v != 0;
    else if constexpr (sizeof(T) == 4)  // int32, uint32 and enumerations keep the low 32 bits
      out = static_cast<T>(static_cast<std::uint32_t>(v));
    else
      out = static_cast<T>(v);
    return true;
  }
}

/// Reads the map entry that follows a key: tag 1 is the key, tag 2 the value, others skipped.
template <class V>
bool merge_map_entry(Decoder& d, std::map<std::string, V>& map, std::uint32_t budget) {
  if (budget == 0) return recursion_limit_reached(d);
  std::size_t length;
  if (!read_length(d, length)) return false;
  const std::uint8_t* limit = d.cur + length;
  std::string key;
  V value{};
  while (d.cur < limit) {
    std::uint32_t tag;
    WireType type;
    if (!read_key(d, tag, type)) return false;
    bool ok = tag == 1   ? read_value(d, key, type, budget - 1)
              : tag == 2 ? read_value(d, value, type, budget - 1)
                         : skip_unknown_field(d, type, tag, budget - 1);
    if (!ok) return false;
  }
  if (d.cur != limit) return delimited_length_exceeded(d);
  map.insert_or_assign(std::move(key), std::move(value));
  return true;
}

/// Reads one occurrence of a field into the member it names.
template <class T>
bool read_member(Decoder& d, T& member, std::uint32_t tag, WireType type, std::uint32_t budget) {
  if constexpr (OneOf<T>) {
    using Variant = typename T::value_type;
    return alternatives<Variant>::apply([&](auto... alt) {
      bool ok = true;
      auto try_member = [&]<class M>(std::type_identity<M>) {
        if (M::tag != tag) return false;
        if (member && std::holds_alternative<M>(*member)) {
          ok = read_value(d, std::get<M>(*member).value, type, budget);  // merged in place
        } else {
          M fresh;
          ok = read_value(d, fresh.value, type, budget);
          if (ok) member = std::move(fresh);  // a failed read keeps the previous member
        }
        return true;
      };
      (try_member(alt) || ...);
      return ok;
    });
  } else if constexpr (is_optional<T>::value) {
    if (!member) member.emplace();
    return read_value(d, *member, type, budget);
  } else if constexpr (is_map<T>::value) {
    return merge_map_entry(d, member, budget);
  } else if constexpr (is_vector<T>::value) {
    using E = typename T::value_type;
    if constexpr (!Message<E> && !std::same_as<E, std::string>) {
      if (type == WireType::LengthDelimited) {  // packed numbers, as other writers may send them
        std::size_t length;
        if (!read_length(d, length)) return false;
        const std::uint8_t* limit = d.cur + length;
        while (d.cur < limit) {
          E e{};
          if (!read_value(d, e, wire_type_of<E>(), budget)) return false;
          member.push_back(e);
        }
        return d.cur == limit || delimited_length_exceeded(d);
      }
    }
    E element{};
    if (!read_value(d, element, type, budget)) return false;
    member.push_back(std::move(element));
    return true;
  } else {
    return read_value(d, member, type, budget);
  }
}

/// Reads the field a key names into `msg`, or skips it when the tag is unknown.
template <class T>
bool read_field(Decoder& d, T& msg, std::uint32_t tag, WireType type, std::uint32_t budget) {
  int outcome = -1;  // -1 unknown tag, 0 failed, 1 read
  std::apply(
      [&](const auto&... f) {
        (void)((f.has_tag(tag) ? (outcome = read_member(d, f.get(msg), tag, type, budget) ||
                                            d.fail_in(T::type_name, f.debug_name()),
                                  true)
                               : false) ||
               ...);
      },
      fields_of<T>);
  if (outcome < 0) return skip_unknown_field(d, type, tag, budget);
  return outcome == 1;
}

template <class T>
bool merge_fields(Decoder& d, T& msg, const std::uint8_t* limit, std::uint32_t budget) {
  while (d.cur < limit) {
    std::uint32_t tag;
    WireType type;
    if (!read_key(d, tag, type) || !read_field(d, msg, tag, type, budget)) return false;
  }
  return true;
}

// ------------------------------------------------------------------------------------------------
// Encoding. A first pass sizes the message and records the length of every nested message and map
// entry in the order the second pass writes them, so each length is computed once.

struct Lengths {
  std::vector<std::uint64_t> values;
  std::size_t next = 0;
  std::size_t reserve() {
    values.push_back(0);
    return values.size() - 1;
  }
  std::uint64_t take() { return values[next++]; }
};

constexpr std::size_t varint_size(std::uint64_t v) {
  return (std::bit_width(v | 1) + 6) / 7;
}
constexpr std::size_t key_size(std::uint32_t tag) {
  return varint_size(std::uint64_t{tag} << 3);
}

inline std::uint8_t* write_varint(std::uint64_t v, std::uint8_t* out) {
  while (v >= 0x80) {
    *out++ = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<std::uint8_t>(v);
  return out;
}
inline std::uint8_t* write_key(std::uint32_t tag, WireType type, std::uint8_t* out) {
  return write_varint((std::uint64_t{tag} << 3) | static_cast<std::uint8_t>(type), out);
}

/// Whether a value equals its kind's default (an implicit-presence field is then not written).
/// A float compares with 0.0, so -0.0 is left out and NaN written.
template <class T>
bool is_default(const T& v) {
  if constexpr (std::same_as<T, std::string>)
    return v.empty();
  else if constexpr (std::same_as<T, float> || std::same_as<T, double>)
    return v == 0;
  else
    return v == T{};
}

template <class T>
std::uint64_t fields_length(const T& msg, Lengths* lengths);

/// The bytes of a value after its key.
template <Value T>
std::uint64_t value_length(const T& v, Lengths* lengths) {
  if constexpr (Message<T>) {
    std::size_t slot = lengths ? lengths->reserve() : 0;
    std::uint64_t n = fields_length(v, lengths);
    if (lengths) lengths->values[slot] = n;
    return varint_size(n) + n;
  } else if constexpr (std::same_as<T, std::string>) {
    return varint_size(v.size()) + v.size();
  } else if constexpr (std::same_as<T, float> || std::same_as<T, double>) {
    return sizeof v;
  } else if constexpr (std::same_as<T, bool>) {
    return 1;
  } else {
    return varint_size(varint_value(v));
  }
}

template <class T>
std::uint8_t* write_fields(const T& msg, std::uint8_t* out, Lengths& lengths);

template <Value T>
std::uint8_t* write_value(const T& v, std::uint8_t* out, Lengths& lengths) {
  if constexpr (Message<T>) {
    out = write_varint(lengths.take(), out);
    return write_fields(v, out, lengths);
  } else if constexpr (std::same_as<T, std::string>) {
    out = write_varint(v.size(), out);
    std::memcpy(out, v.data(), v.size());
    return out + v.size();
  } else if constexpr (std::same_as<T, float> || std::same_as<T, double>) {
    std::memcpy(out, &v, sizeof v);  // little-endian hosts only, as every supported target is
    return out + sizeof v;
  } else if constexpr (std::same_as<T, bool>) {
    *out = v ? 1 : 0;
    return out + 1;
  } else {
    return write_varint(varint_value(v), out);
  }
}
static_assert(std::endian::native == std::endian::little);

/// Calls fn(tag, value) for every value a member writes, in wire order. Implicit-presence values
/// at their default and absent optional values are left out; map entries are handled apart.
template <class T, class Fn>
void for_each_written(const T& member, std::uint32_t tag, Fn&& fn) {
  if constexpr (OneOf<T>) {
    if (member)
      std::visit([&](const auto& m) { fn(std::remove_cvref_t<decltype(m)>::tag, m.value); }, *member);
  } else if constexpr (is_optional<T>::value) {
    if (member) fn(tag, *member);
  } else if constexpr (is_vector<T>::value) {
    for (const auto& e : member) fn(tag, e);
  } else {
    if (!is_default(member)) fn(tag, member);
  }
}

/// The length of one map entry, with its value's nested length recorded after the entry's own.
template <class V>
std::uint64_t map_entry_length(const std::string& key, const V& value, Lengths* lengths) {
  std::size_t slot = lengths ? lengths->reserve() : 0;
  std::uint64_t n = 0;
  if (!key.empty()) n += 1 + value_length(key, nullptr);
  if (!is_default(value)) n += 1 + value_length(value, lengths);
  if (lengths) lengths->values[slot] = n;
  return n;
}

template <class T>
std::uint64_t fields_length(const T& msg, Lengths* lengths) {
  std::uint64_t total = 0;
  for_each_field<T>([&](const auto& f) {
    const auto& member = f.get(msg);
    using M = std::remove_cvref_t<decltype(member)>;
    if constexpr (is_map<M>::value) {
      for (const auto& [key, value] : member) {
        std::uint64_t n = map_entry_length(key, value, lengths);
        total += key_size(f.tag) + varint_size(n) + n;
      }
    } else {
      for_each_written(member, f.tag, [&](std::uint32_t tag, const auto& v) {
        total += key_size(tag) + value_length(v, lengths);
      });
    }
  });
  return total;
}

template <class T>
std::uint8_t* write_fields(const T& msg, std::uint8_t* out, Lengths& lengths) {
  for_each_field<T>([&](const auto& f) {
    const auto& member = f.get(msg);
    using M = std::remove_cvref_t<decltype(member)>;
    if constexpr (is_map<M>::value) {
      for (const auto& [key, value] : member) {
        out = write_key(f.tag, WireType::LengthDelimited, out);
        out = write_varint(lengths.take(), out);
        if (!key.empty()) out = write_value(key, write_key(1, WireType::LengthDelimited, out), lengths);
        using V = typename M::mapped_type;
        if (!is_default(value)) out = write_value(value, write_key(2, wire_type_of<V>(), out), lengths);
      }
    } else {
      for_each_written(member, f.tag, [&](std::uint32_t tag, const auto& v) {
        out = write_key(tag, wire_type_of<std::remove_cvref_t<decltype(v)>>(), out);
        out = write_value(v, out, lengths);
      });
    }
  });
  return out;
}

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
template <wire::WireMessage T>
std::expected<T, WireDecodeError> decode_message(std::span<const std::uint8_t> bytes) {
  wire::Decoder d{bytes.data(), bytes.data() + bytes.size(), std::nullopt};
  T msg{};
  if (!wire::merge_fields(d, msg, d.end, kRecursionLimit)) return std::unexpected(std::move(*d.error));
  return msg;
}
template <wire::WireMessage T>
std::expected<T, WireDecodeError> decode_message(std::string_view bytes) {
  return decode_message<T>(std::span{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

/// The exact number of bytes encode_message appends for `msg`.
template <wire::WireMessage T>
std::uint64_t encoded_length(const T& msg) {
  return wire::fields_length(msg, nullptr);
}

/// Appends the wire form of `msg` to `dest` (a std::vector<uint8_t>, a std::string or a
/// BoundedBuffer); fails, leaving `dest` unchanged, when it has less room than the message needs.
template <wire::WireMessage T, class Dest>
std::expected<void, WireEncodeError> encode_message(const T& msg, Dest& dest) {
  wire::Lengths lengths;
  std::uint64_t length = wire::fields_length(msg, &lengths);
  std::uint64_t room = wire::room(dest);
  if (length > room) return std::unexpected(WireEncodeError{length, room});
  wire::write_fields(msg, wire::extend(dest, static_cast<std::size_t>(length)), lengths);
  return {};
}

/// The wire form of `msg` as a byte string.
template <wire::WireMessage T>
std::string encode_to_string(const T& msg) {
  std::string out;
  (void)encode_message(msg, out);  // a growable destination always has room
  return out;
}

}  // namespace zembu_grpc
