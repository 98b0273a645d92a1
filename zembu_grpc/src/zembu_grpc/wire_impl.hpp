// The body of the wire codec: the generic walk over a message's field table. Only the codec files
// (codec_impl.hpp) include it, so that each message's codec is compiled once.
#pragma once

#include <cstring>
#include <map>
#include <variant>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>
#include <zembu_grpc/utf8.hpp>
#include <zembu_grpc/wire.hpp>

namespace zembu_grpc::wire {

// ------------------------------------------------------------------------------------------------
// Kinds of values: what is written after a key.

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

/// Reads one value of a known kind, the wire type already taken from its key.
template <Value T>
bool read_value(Decoder& d, T& out, WireType type, std::uint32_t budget) {
  if (!check_wire_type(d, type, wire_type_of<T>())) return false;
  if constexpr (Message<T>) {
    if (budget == 0) return recursion_limit_reached(d);
    std::size_t length;
    if (!read_length(d, length)) return false;
    const std::uint8_t* limit = d.cur + length;
    if (!Codec<T>::merge(d, out, limit, budget - 1)) return false;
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
  fields_of<T>.any([&](const auto& f) {
    if (!f.has_tag(tag)) return false;
    outcome = read_member(d, f.get(msg), tag, type, budget) || d.fail_in(T::type_name, f.debug_name());
    return true;
  });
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
// Encoding. The lengths of nested messages and map entries are recorded by the first pass (Lengths)
// and taken again by the second.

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

/// The bytes of a value after its key.
template <Value T>
std::uint64_t value_length(const T& v, Lengths* lengths) {
  if constexpr (Message<T>) {
    std::size_t slot = lengths ? lengths->reserve() : 0;
    std::uint64_t n = Codec<T>::length(v, lengths);
    if (lengths) lengths->values[slot] = n;
    return varint_size(n) + n;
  } else if constexpr (std::same_as<T, std::string>) {
    // The sizing pass of an encoding sees every text once: checked here, nothing bad is written.
    if (lengths && !is_ascii(v) && !is_valid_utf8(v)) lengths->invalid_text = true;
    return varint_size(v.size()) + v.size();
  } else if constexpr (std::same_as<T, float> || std::same_as<T, double>) {
    return sizeof v;
  } else if constexpr (std::same_as<T, bool>) {
    return 1;
  } else {
    return varint_size(varint_value(v));
  }
}

template <Value T>
std::uint8_t* write_value(const T& v, std::uint8_t* out, Lengths& lengths) {
  if constexpr (Message<T>) {
    out = write_varint(lengths.take(), out);
    return Codec<T>::write(v, out, lengths);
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
  if (!key.empty()) n += 1 + value_length(key, lengths);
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

/// Whether a text of `msg` or below it is not UTF-8; records the (message, field) pairs that lead to
/// the first one in `at`, innermost first. Run only once the sizing pass has found such a text.
template <class T>
bool find_invalid_text(const T& msg, WireDecodeError::Context& at) {
  bool found = false;
  for_each_field<T>([&](const auto& f) {
    if (found) return;
    auto invalid = [&](const auto& v) {
      using V = std::remove_cvref_t<decltype(v)>;
      if constexpr (std::same_as<V, std::string>)
        return !is_valid_utf8(v);
      else if constexpr (Message<V>)
        return Codec<V>::find_invalid_text(v, at);
      else
        return false;
    };
    const auto& member = f.get(msg);
    if constexpr (is_map<std::remove_cvref_t<decltype(member)>>::value) {
      for (const auto& [key, value] : member) found = found || invalid(key) || invalid(value);
    } else {
      for_each_written(member, f.tag, [&](std::uint32_t, const auto& v) { found = found || invalid(v); });
    }
    if (found) at.emplace_back(T::type_name, f.name);
  });
  return found;
}

}  // namespace zembu_grpc::wire
