// The JSON and YAML forms of messages, derived from their field tables.
//
// Writing: keys in table order, one-of groups after the plain fields, each the field's JSON key
// (lowerCamelCase unless the row says otherwise); defaults left out (an optional value is written
// whenever set); 64-bit integers as decimal strings; enumerations by name; an all-default message
// as {}.
//
// Reading: a strict streaming reader. Both spellings of a key select its field, a key given twice
// is refused, unknown keys are skipped, integers come as numbers or decimal strings, null leaves an
// optional value unset.
//
// Records outside the protocol that follow plain JSON (`static constexpr bool plain_json = true;`)
// differ in four ways: every field is written (an optional one only when set, or as null with
// `.always()`); integers of every width are JSON numbers, written and read; a field that is not
// optional must be given; an array is read as the fields' values in table order. A value type
// with a form of its own (a URL held as its text) declares it through json_write and json_read.
#pragma once

#include <charconv>
#include <cmath>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/json/emitter.hpp>
#include <zembu_grpc/json/reader.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::json {

/// A value that has no text form: an enumeration number outside its table, or a text that is not
/// UTF-8 where it must be.
struct WriteError {
  std::string message;
  std::string text() const { return message; }
  bool operator==(const WriteError&) const = default;
};

/// "failed to encode JSON: <path>: invalid string value: data is not UTF-8 encoded".
std::string invalid_text_message(std::string_view path);

// ------------------------------------------------------------------------------------------------
// Texts shared by the readers.

/// "expected one of: ["A", "B"]" for the names of an enumeration.
std::string names_expecting(const std::vector<std::string_view>& names);
/// "unknown variant `x`, expected one of `A`, `B`".
std::string unknown_variant(std::string_view found, const std::vector<std::string_view>& names);
/// Reads a decimal integer as the protocol's integer parser does ("+" allowed, "-" only when
/// signed); the parser's error text otherwise.
template <class I>
std::expected<I, std::string> parse_integer(std::string_view text);
/// Reads a decimal number, the words for infinity and NaN included; "invalid float literal" otherwise.
std::expected<float, std::string> parse_float(std::string_view text);

namespace detail {

/// A key that selects a row of a message's table: a one-of row has one for each member, and a
/// row whose snake_case name is accepted has that name too.
struct KeyRow {
  std::string_view key;
  int row = 0;
  bool as_written = false;  // printable ASCII that needs no escape: its JSON text is the key itself
};

/// The row of the first of `keys` that is `key`, trying the entry `next` first; -1 for none. `next`
/// becomes the entry after the one found.
int search_row(std::span<const KeyRow> keys, std::string_view key, std::size_t& next);

}  // namespace detail

inline constexpr std::string_view kUntagged = "data did not match any variant of untagged enum Content";

template <ProtoEnum E>
std::vector<std::string_view> enum_names() {
  std::vector<std::string_view> names;
  for (const auto& v : enum_values<E>) names.push_back(v.name);
  return names;
}

template <ProtoEnum E>
const std::string& enum_expecting() {
  static const std::string text = names_expecting(enum_names<E>());
  return text;
}

/// "struct ai.v1.Job": what a message reader expects.
template <Message T>
const std::string& struct_expecting() {
  static const std::string text = "struct " + full_name<T>();
  return text;
}

/// A record that follows plain JSON rather than the protocol's mapping.
template <class T>
concept PlainRecord = Message<T> && requires {
  requires T::plain_json;
};

/// A plain record whose JSON keys are matched exactly: the snake_case names are not accepted too.
template <class T>
concept ExactKeysRecord = PlainRecord<T> && requires {
  requires T::json_exact_keys;
};

/// A plain record whose unset optional fields are written as null rather than left out.
template <class T>
concept NullsRecord = PlainRecord<T> && requires {
  requires T::json_nulls;
};

/// A plain record read leniently: every key may be absent and the array form may be short, the
/// missing fields keeping their defaults (null is still refused where a field is not optional).
template <class T>
concept LenientRecord = PlainRecord<T> && requires {
  requires T::json_lenient;
};

/// A type with a JSON form of its own, given by two functions that argument-dependent lookup
/// finds: `void json_write(json::Emitter&, const T&)` and `bool json_read(json::Reader&, T&)`, which
/// returns false once it has recorded the reader's error.
template <class T>
concept CustomValue = requires(Emitter& e, Reader& r, const T& in, T& out) {
  json_write(e, in);
  { json_read(r, out) } -> std::same_as<bool>;
};

/// Refuses the value the reader is at: "invalid type: <what it is>, expected <expected>", or the
/// syntax error when no value is there.
inline bool invalid_type(Reader& r, std::string_view expected) {
  if (r.peek() == Reader::Kind::End || r.peek() == Reader::Kind::Invalid) return r.skip_value();
  std::string found = r.describe_next();
  if (!r.error().message.empty()) return false;
  return r.fail("invalid type: " + found + ", expected " + std::string(expected));
}

/// Reads the string the reader is at into `text` (the JSON form of the value types that are held as
/// text); any other kind of value is refused as "invalid type: <what it is>, expected <expected>".
inline bool read_text(Reader& r, std::string& text, std::string_view expected) {
  if (r.peek() != Reader::Kind::String) return invalid_type(r, expected);
  return r.read_string(text);
}
/// The same without a copy, for a value parsed from its text at once: `text` is valid until the
/// reader reads the next string (Reader::read_string_view).
inline bool read_text(Reader& r, std::string_view& text, std::string_view expected) {
  if (r.peek() != Reader::Kind::String) return invalid_type(r, expected);
  return r.read_string_view(text);
}

/// "u16", "i64", "f32": what a number of a plain record expects.
template <class N>
std::string number_expecting() {
  if constexpr (std::floating_point<N>) return "f" + std::to_string(8 * sizeof(N));
  return (std::is_signed_v<N> ? "i" : "u") + std::to_string(8 * sizeof(N));
}

// ------------------------------------------------------------------------------------------------
// Writing

namespace detail {

template <bool Plain = false, class T>
bool write_value(Emitter& e, const T& v, WriteError& error) {
  if constexpr (CustomValue<T>) {
    json_write(e, v);
  } else if constexpr (Message<T>) {
    return Codec<T>::write_json(e, v, error);
  } else if constexpr (is_optional<T>::value) {
    if (!v) {
      e.null();
      return true;
    }
    return write_value<Plain>(e, *v, error);
  } else if constexpr (is_vector<T>::value) {
    e.begin_array(v.empty());
    for (const auto& element : v)
      if (!write_value<Plain>(e, element, error)) return false;
    e.end_array();
  } else if constexpr (is_map<T>::value) {
    e.begin_object(v.empty());
    for (const auto& [key, value] : v) {
      e.key(key);
      if (!write_value<Plain>(e, value, error)) return false;
    }
    e.end_object();
  } else if constexpr (ProtoEnum<T>) {
    std::string_view name = as_str_name(v);
    if (name.empty()) {
      error.message = "Invalid variant " + std::to_string(to_i32(v));
      return false;
    }
    e.string(name);
  } else if constexpr (std::same_as<T, std::string>) {
    e.string(v);
  } else if constexpr (std::same_as<T, bool>) {
    e.boolean(v);
  } else if constexpr (std::same_as<T, float>) {
    e.floating(v);
  } else if constexpr (!Plain && (std::same_as<T, std::int64_t> || std::same_as<T, std::uint64_t>)) {
    e.string(std::to_string(v));  // 64-bit integers of the protocol travel as decimal text
  } else if constexpr (std::is_signed_v<T>) {
    e.integer(v);
  } else {
    e.unsigned_integer(v);
  }
  return true;
}

}  // namespace detail

/// Writes `value` (a message, or a list of messages) to an emitter; on failure what was emitted
/// before the failure stays emitted.
template <class T>
std::expected<void, WriteError> write(Emitter& e, const T& value) {
  WriteError error;
  if (!detail::write_value(e, value, error)) return std::unexpected(std::move(error));
  return {};
}

/// Appends the JSON text of `value` to `out` (a cut text stays there on failure).
template <class T>
std::expected<void, WriteError> append_json(std::string& out, const T& value,
                                            Layout layout = Layout::Compact) {
  JsonEmitter e(out, layout);
  return write(e, value);
}

/// The JSON text of `value`.
template <class T>
std::expected<std::string, WriteError> to_json(const T& value, Layout layout = Layout::Compact) {
  std::string out;
  if (auto r = append_json(out, value, layout); !r) return std::unexpected(r.error());
  return out;
}

/// The compact JSON text of `value` as the body of a request: a text that is not UTF-8 fails the
/// write, naming its place, since the peer would refuse the body or read another text.
template <class T>
std::expected<std::string, WriteError> to_request_json(const T& value) {
  std::string out;
  JsonEmitter e(out, Layout::Compact);
  if (auto r = write(e, value); !r) return std::unexpected(r.error());
  if (const auto& at = e.invalid_text_at()) return std::unexpected(WriteError{invalid_text_message(*at)});
  return out;
}

// ------------------------------------------------------------------------------------------------
// Reading

namespace detail {

/// Reads a number of a plain record: a JSON number that fits N, and nothing else.
template <class N>
bool read_plain_number(Reader& r, N& out) {
  if (r.peek() != Reader::Kind::Number) return invalid_type(r, number_expecting<N>());
  Number n;
  if (!r.read_number(n)) return false;
  if constexpr (std::floating_point<N>) {
    out = n.kind == Number::Kind::Unsigned   ? static_cast<N>(n.u)
          : n.kind == Number::Kind::Negative ? static_cast<N>(n.i)
                                             : static_cast<N>(n.f);
    return true;
  } else {
    if (n.kind == Number::Kind::Float)
      return r.fail("invalid type: " + describe_number(n) + ", expected " + number_expecting<N>());
    bool fits = n.kind == Number::Kind::Unsigned ? std::in_range<N>(n.u) : std::in_range<N>(n.i);
    if (!fits) return r.fail("invalid value: " + describe_number(n) + ", expected " + number_expecting<N>());
    out = n.kind == Number::Kind::Unsigned ? static_cast<N>(n.u) : static_cast<N>(n.i);
    return true;
  }
}

/// Reads a value whose text form is a number or a decimal string (a JSON number only in plain
/// records).
template <bool Plain = false, class N>
bool read_numeric(Reader& r, N& out) {
  if constexpr (Plain) return read_plain_number(r, out);
  switch (r.peek()) {
    case Reader::Kind::Number: {
      Number n;
      if (!r.read_number(n)) return false;
      if constexpr (std::same_as<N, float>) {
        out = n.kind == Number::Kind::Unsigned   ? static_cast<float>(n.u)
              : n.kind == Number::Kind::Negative ? static_cast<float>(n.i)
                                                 : static_cast<float>(n.f);
        return true;
      } else {
        bool fits = n.kind == Number::Kind::Unsigned   ? std::in_range<N>(n.u)
                    : n.kind == Number::Kind::Negative ? std::in_range<N>(n.i)
                                                       : false;
        if (!fits) return r.fail(std::string(kUntagged));
        out = n.kind == Number::Kind::Unsigned ? static_cast<N>(n.u) : static_cast<N>(n.i);
        return true;
      }
    }
    case Reader::Kind::String: {
      std::string_view text;
      if (!r.read_string_view(text)) return false;
      auto parsed = [&] {
        if constexpr (std::same_as<N, float>)
          return parse_float(text);
        else
          return parse_integer<N>(text);
      }();
      if (!parsed) return r.fail(parsed.error());
      out = *parsed;
      return true;
    }
    case Reader::Kind::End:
    case Reader::Kind::Invalid:
      return r.skip_value();  // the syntax error
    default:
      return r.skip_value() && r.fail(std::string(kUntagged));
  }
}

template <ProtoEnum E>
bool read_enum(Reader& r, E& out) {
  switch (r.peek()) {
    case Reader::Kind::String: {
      std::string_view text;
      if (!r.read_string_view(text)) return false;
      if (auto v = from_str_name<E>(text)) {
        out = *v;
        return true;
      }
      return r.fail(unknown_variant(text, enum_names<E>()));
    }
    case Reader::Kind::Number: {
      Number n;
      if (!r.read_number(n)) return false;
      if (n.kind == Number::Kind::Float)
        return r.fail("invalid type: " + describe_number(n) + ", expected " + enum_expecting<E>());
      bool defined = n.kind == Number::Kind::Unsigned
                         ? std::in_range<std::int32_t>(n.u) && is_valid<E>(static_cast<std::int32_t>(n.u))
                         : std::in_range<std::int32_t>(n.i) && is_valid<E>(static_cast<std::int32_t>(n.i));
      if (!defined)
        return r.fail("invalid value: " + describe_number(n) + ", expected " + enum_expecting<E>());
      out = static_cast<E>(n.kind == Number::Kind::Unsigned ? static_cast<std::int32_t>(n.u)
                                                            : static_cast<std::int32_t>(n.i));
      return true;
    }
    case Reader::Kind::End:
    case Reader::Kind::Invalid:
      return r.skip_value();
    default:
      return invalid_type(r, enum_expecting<E>());
  }
}

template <bool Plain = false, class T>
bool read_value(Reader& r, T& out) {
  if constexpr (CustomValue<T>) {
    return json_read(r, out);
  } else if constexpr (Message<T>) {
    return Codec<T>::read_json(r, out);
  } else if constexpr (is_optional<T>::value) {
    if (r.peek() == Reader::Kind::Null) {
      out.reset();
      return r.read_null();
    }
    return read_value<Plain>(r, out.emplace());
  } else if constexpr (is_vector<T>::value) {
    if (r.peek() != Reader::Kind::Array) return invalid_type(r, "a sequence");
    out.clear();
    if constexpr (Message<typename T::value_type>)
      out.reserve(r.elements_to_reserve(sizeof(typename T::value_type)));
    if (!r.begin_array()) return false;
    bool more;
    while (r.next_element(more) && more)
      if (!read_value<Plain>(r, out.emplace_back())) return false;
    if (!r.error().message.empty()) return false;
    r.leave();
    return true;
  } else if constexpr (is_map<T>::value) {
    if (r.peek() != Reader::Kind::Object) return invalid_type(r, "a map");
    if (!r.begin_object()) return false;
    out.clear();
    std::string key;
    bool more;
    while (r.next_key(key, more) && more) {
      typename T::mapped_type value{};
      if (!r.colon() || !read_value<Plain>(r, value)) return false;
      out.insert_or_assign(std::move(key), std::move(value));  // a key given twice keeps the later value
    }
    if (!r.error().message.empty()) return false;
    r.leave();
    return true;
  } else if constexpr (ProtoEnum<T>) {
    return read_enum(r, out);
  } else if constexpr (std::same_as<T, std::string>) {
    if (r.peek() != Reader::Kind::String) return invalid_type(r, "a string");
    return r.read_string(out);
  } else if constexpr (std::same_as<T, bool>) {
    if (r.peek() != Reader::Kind::Bool) return invalid_type(r, "a boolean");
    return r.read_bool(out);
  } else {
    return read_numeric<Plain>(r, out);
  }
}

}  // namespace detail

/// Reads a whole JSON text as a value of type T (a message, a list of messages, ...).
template <class T>
std::expected<T, Error> from_json(std::string_view text) {
  Reader r(text);
  T value{};
  if (!detail::read_value(r, value) || !r.finish()) return std::unexpected(r.take_error());
  return value;
}

// ------------------------------------------------------------------------------------------------

template <class I>
std::expected<I, std::string> parse_integer(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  std::string_view digits = text;
  const bool negative = std::is_signed_v<I> && text.front() == '-';
  if (text.front() == '+' || negative) {
    digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected("invalid digit found in string");
  }
  for (char c : digits)
    if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
  if (!negative) text = digits;  // from_chars takes a minus sign but not a plus
  I value{};
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range)
    return std::unexpected(negative ? "number too small to fit in target type"
                                    : "number too large to fit in target type");
  return value;
}

}  // namespace zembu_grpc::json
