// The declarative model of protocol messages.
//
// A message is a plain struct that declares, once, a table of its fields:
//
//   struct Env {
//     std::string name;
//     std::string value;
//     static constexpr std::string_view type_name = "Env";
//     static constexpr auto fields() {
//       return field_list(field<&Env::name>(1, "name"), field<&Env::value>(2, "value"));
//     }
//     bool operator==(const Env&) const = default;
//   };
//
// The kind and presence of each field follow from its C++ type; the wire codec, the debug text and
// the JSON and YAML forms are generic code that walks the table.
//
//   std::string, integers, bool, float, enums ........ singular (implicit presence)
//   std::optional<scalar> ............................. optional (explicit presence)
//   std::optional<Message> ............................ sub-message, absent or present
//   Boxed<scalar or Message> .......................... the same, held behind a pointer (boxed.hpp)
//   std::vector<T> .................................... repeated
//   std::map<std::string, V> .......................... map
//   std::optional<std::variant<OneOfMember<...>...>> .. one-of (declared with `oneof<&T::m>(name)`)
//
// A table whose tags are all 0 belongs to a record without a wire form.
//
// The engines that walk a table are compiled once per message, in the codec files of zembu_grpc
// (see codec.hpp); this header only describes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>
#include <zembu_grpc/boxed.hpp>

namespace zembu_grpc {

/// A string usable as a template argument.
template <std::size_t N>
struct FixedString {
  char data[N]{};
  constexpr FixedString(const char (&text)[N]) { std::copy_n(text, N, data); }
  constexpr std::string_view view() const { return {data, N - 1}; }
};

/// A short name held by value, so that names derived at compile time have static storage.
struct Name {
  char data[64]{};
  std::uint8_t size = 0;
  constexpr std::string_view view() const { return {data, size}; }
  constexpr void push(char c) {
    if (size == sizeof data) throw "name too long";  // a compile-time error in constant evaluation
    data[size++] = c;
  }
};

constexpr bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr char to_upper(char c) {
  return is_lower(c) ? char(c - 'a' + 'A') : c;
}
constexpr char to_lower(char c) {
  return is_upper(c) ? char(c - 'A' + 'a') : c;
}

/// lowerCamelCase of a snake_case name: `doc_url` gives `docUrl`.
constexpr Name camel_case(std::string_view snake) {
  Name out;
  bool upper_next = false;
  for (char c : snake) {
    if (c == '_') {
      upper_next = true;
      continue;
    }
    out.push(upper_next ? to_upper(c) : c);
    upper_next = false;
  }
  return out;
}

/// The debug form of a value name: words cut at underscores and before an upper-case letter that
/// follows a lower-case letter or a digit, each word capitalised, joined (`JOB_QUEUED` gives
/// `JobQueued`, `s3` gives `S3`, `app_id` gives `AppId`).
constexpr Name pascal_case(std::string_view name) {
  Name out;
  bool word_start = true;
  char previous = '_';
  for (char c : name) {
    if (c == '_') {
      word_start = true;
    } else {
      if (is_upper(c) && (is_lower(previous) || is_digit(previous))) word_start = true;
      out.push(word_start ? to_upper(c) : to_lower(c));
      word_start = false;
    }
    previous = c;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Enumerations

/// One value of an enumeration: its number and its name as the protocol writes it.
template <class E>
struct EnumValue {
  E value;
  std::string_view name;
};

/// An enumeration of the protocol: an `enum class` over int32 with a value table found by
/// argument-dependent lookup (declared by ZEMBU_ENUM). Any int32 number may be stored in it.
template <class E>
concept ProtoEnum = std::is_enum_v<E> && requires(E* e) {
  {zembu_enum_values(e)};
};

template <ProtoEnum E>
inline constexpr auto enum_values = zembu_enum_values(static_cast<E*>(nullptr));

/// The name of a value the enumeration defines; empty for any other number.
template <ProtoEnum E>
constexpr std::string_view as_str_name(E value) {
  for (const auto& entry : enum_values<E>)
    if (entry.value == value) return entry.name;
  return {};
}

/// Whether two short texts (names, keys) are the same: compared in place, which beats a call of
/// memcmp at these lengths.
constexpr bool same_short_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

/// The value whose name is exactly `name` (case-sensitive, whole text).
template <ProtoEnum E>
constexpr std::optional<E> from_str_name(std::string_view name) {
  for (const auto& entry : enum_values<E>)
    if (same_short_text(entry.name, name)) return entry.value;
  return std::nullopt;
}

/// Whether `number` is a value the enumeration defines.
template <ProtoEnum E>
constexpr bool is_valid(std::int32_t number) {
  return !as_str_name(static_cast<E>(number)).empty();
}

/// The value for a number the enumeration defines; nothing for any other number.
template <ProtoEnum E>
constexpr std::optional<E> from_i32(std::int32_t number) {
  if (is_valid<E>(number)) return static_cast<E>(number);
  return std::nullopt;
}

/// Debug names of every value, derived once from the protocol names.
template <ProtoEnum E>
inline constexpr auto enum_debug_names = [] {
  std::array<Name, enum_values<E>.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = pascal_case(enum_values<E>[i].name);
  return names;
}();

/// The debug name of a defined value; empty for any other number.
template <ProtoEnum E>
constexpr std::string_view debug_name(E value) {
  for (std::size_t i = 0; i < enum_values<E>.size(); ++i)
    if (enum_values<E>[i].value == value) return enum_debug_names<E>[i].view();
  return {};
}

template <ProtoEnum E>
constexpr std::int32_t to_i32(E value) {
  return static_cast<std::int32_t>(value);
}

// ---------------------------------------------------------------------------------------------
// One-ofs

/// One member of a one-of: the field's name and tag, and the value it carries.
template <FixedString FieldName, std::uint32_t Tag, class T>
struct OneOfMember {
  using value_type = T;
  static constexpr std::string_view field_name = FieldName.view();
  static constexpr std::uint32_t tag = Tag;
  static constexpr Name json_name = camel_case(FieldName.view());
  static constexpr Name debug_name = pascal_case(FieldName.view());

  T value{};
  bool operator==(const OneOfMember&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Type classification

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_optional<Boxed<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class V, class C, class A>
struct is_map<std::map<std::string, V, C, A>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... Ts>
struct is_variant<std::variant<Ts...>> : std::true_type {};

template <class T>
concept Message = requires {
  { T::type_name } -> std::convertible_to<std::string_view>;
  T::fields();
};

/// Values with a scalar wire kind.
template <class T>
concept Scalar = std::same_as<T, std::int32_t> || std::same_as<T, std::uint32_t> ||
    std::same_as<T, std::int64_t> || std::same_as<T, std::uint64_t> || std::same_as<T, bool> ||
    std::same_as<T, float> || std::same_as<T, double> || std::same_as<T, std::string> || ProtoEnum<T>;

template <class T>
concept OneOf = is_optional<T>::value && is_variant<typename T::value_type>::value;

/// Calls `fn(std::type_identity<Member>{}...)` with every alternative of a variant type at once.
template <class V>
struct alternatives;
template <class... Ts>
struct alternatives<std::variant<Ts...>> {
  template <class Fn>
  static constexpr decltype(auto) apply(Fn&& fn) {
    return fn(std::type_identity<Ts>{}...);
  }
};

// ---------------------------------------------------------------------------------------------
// Field descriptors

template <class M>
struct member_pointer_traits;
template <class C, class T>
struct member_pointer_traits<T C::*> {
  using owner = C;
  using type = T;
};

/// One row of a message's field table.
template <auto Member>
struct Field {
  using Owner = typename member_pointer_traits<decltype(Member)>::owner;
  using Type = typename member_pointer_traits<decltype(Member)>::type;

  std::uint32_t tag = 0;         // 0 for records without a wire form and for one-ofs
  std::string_view name;         // snake_case, as the protocol names it
  Name json_name;                // lowerCamelCase
  bool is_secret = false;        // the debug text masks the value
  bool json_key_only = false;    // the JSON reader accepts the JSON key alone, not the snake_case name
  bool json_always = false;      // written whatever its value, with no omission test (unset as null)
  bool json_defaulted = false;   // a plain record's reader keeps the default when the key is absent
  bool json_omit_empty = false;  // a plain record's writer leaves the key out when the value is empty

  static constexpr Type& get(Owner& m) { return m.*Member; }
  static constexpr const Type& get(const Owner& m) { return m.*Member; }

  /// Marks a field whose value must never reach a log line.
  constexpr Field secret() const {
    Field f = *this;
    f.is_secret = true;
    return f;
  }
  /// A JSON key other than the lowerCamelCase of the name.
  constexpr Field json(std::string_view key) const {
    Field f = *this;
    f.json_name = Name{};
    for (char c : key) f.json_name.push(c);
    return f;
  }
  /// A field whose JSON reader accepts only its JSON key.
  constexpr Field json_only() const {
    Field f = *this;
    f.json_key_only = true;
    return f;
  }
  /// A field that JSON and YAML write even when it holds its default; an unset optional as null.
  constexpr Field always() const {
    Field f = *this;
    f.json_always = true;
    return f;
  }
  /// A field of a plain record that may be absent from the JSON: the reader keeps its default.
  constexpr Field defaulted() const {
    Field f = *this;
    f.json_defaulted = true;
    return f;
  }
  /// A field of a plain record that the writer leaves out while it is empty (or unset).
  constexpr Field omit_empty() const {
    Field f = *this;
    f.json_omit_empty = true;
    return f;
  }
  /// The name debug text and decode errors show: a field named `type` shows as "r#type".
  constexpr std::string_view debug_name() const { return name == "type" ? "r#type" : name; }
  /// Whether `t` is this field's tag (one of its members' tags, for a one-of).
  constexpr bool has_tag(std::uint32_t t) const {
    if constexpr (OneOf<Type>)
      return alternatives<typename Type::value_type>::apply(
          [t](auto... m) { return ((decltype(m)::type::tag == t) || ...); });
    else
      return tag == t;
  }
};

template <auto Member>
constexpr Field<Member> field(std::uint32_t tag, std::string_view name) {
  static_assert(!OneOf<typename Field<Member>::Type>, "declare a one-of with oneof<>()");
  return {tag, name, camel_case(name)};
}

template <auto Member>
constexpr Field<Member> oneof(std::string_view name) {
  static_assert(OneOf<typename Field<Member>::Type>, "a one-of is an optional variant");
  return {0, name, camel_case(name)};
}

/// The rows of a field table: one aggregate of indexed rows, far lighter to compile than a tuple.
template <std::size_t I, class F>
struct FieldRow {
  F row;
};
template <class Indices, class... Fs>
struct FieldRows;
template <std::size_t... Is, class... Fs>
struct FieldRows<std::index_sequence<Is...>, Fs...> : FieldRow<Is, Fs>... {
  static constexpr std::size_t size = sizeof...(Fs);

  // Always inlined, as std::apply is: a walk that stays a call of its own costs a third of the
  // encoder's speed.

  /// Calls `fn(row)` for each row, in table order.
  template <class Fn>
  [[gnu::always_inline]] constexpr void each(Fn&& fn) const {
    (fn(static_cast<const FieldRow<Is, Fs>&>(*this).row), ...);
  }
  /// Calls `fn(row)` for each row in order until one returns true; whether one did.
  template <class Fn>
  [[gnu::always_inline]] constexpr bool any(Fn&& fn) const {
    return (fn(static_cast<const FieldRow<Is, Fs>&>(*this).row) || ...);
  }
};
template <class... Fs>
using FieldList = FieldRows<std::index_sequence_for<Fs...>, Fs...>;

/// The table a message's `fields()` returns.
template <class... Fs>
constexpr FieldList<Fs...> field_list(Fs... rows) {
  return {{rows}...};
}

template <Message T>
constexpr bool valid_table();

/// The field table of a message, as one constant per type, checked when first used.
template <Message T>
inline constexpr auto fields_of = [] {
  static_assert(valid_table<T>(), "field names must be unique and tags all absent or increasing");
  return T::fields();
}();

/// The number of rows of T's table.
template <Message T>
inline constexpr std::size_t field_count = decltype(T::fields())::size;

/// Calls `fn(field)` for each row of T's table, in table order.
template <Message T, class Fn>
[[gnu::always_inline]] constexpr void for_each_field(Fn&& fn) {
  fields_of<T>.each(fn);
}

/// The same over a table that has not been checked yet.
template <Message T, class Fn>
constexpr void for_each_unchecked_field(Fn&& fn) {
  T::fields().each(fn);
}

/// The smallest and largest wire tag a field occupies (its members', for a one-of).
template <class F>
constexpr std::pair<std::uint32_t, std::uint32_t> tag_range(const F& f) {
  using Type = typename F::Type;
  if constexpr (OneOf<Type>) {
    return alternatives<typename Type::value_type>::apply([](auto... m) {
      return std::pair{std::min({decltype(m)::type::tag...}), std::max({decltype(m)::type::tag...})};
    });
  } else {
    return {f.tag, f.tag};
  }
}

/// Whether the message has a wire form: every row has a tag, and the tags strictly increase in
/// table order, which is the order the encoder writes them in.
template <Message T>
constexpr bool has_wire_form() {
  bool any_tagless = false;
  std::uint32_t last = 0;
  bool increasing = true;
  for_each_unchecked_field<T>([&](const auto& f) {
    auto [low, high] = tag_range(f);
    if (low == 0) any_tagless = true;
    if (low <= last) increasing = false;
    last = high;
  });
  if (any_tagless) return false;
  if (!increasing) throw "field tags must increase in table order";
  return true;
}

/// A message with a wire form.
template <class T>
concept WireMessage = Message<T> && has_wire_form<T>();

template <class V, int Depth = 0>
constexpr bool has_debug_value();

/// Whether every field of message T has a debug form, looking `Depth` levels down at most (a
/// message may hold a list of itself).
template <class T, int Depth = 0>
constexpr bool has_debug_fields() {
  if constexpr (Depth > 8) {
    return true;
  } else {
    bool all = true;
    for_each_unchecked_field<T>([&](const auto& f) {
      all = all && has_debug_value<typename std::remove_cvref_t<decltype(f)>::Type, Depth + 1>();
    });
    return all;
  }
}

/// Whether values of type V have a debug form: scalars, such messages, and lists, maps, optionals
/// and one-ofs of them; not the value types with a text form of their own that some records hold.
template <class V, int Depth>
constexpr bool has_debug_value() {
  if constexpr (Scalar<V>)
    return true;
  else if constexpr (Message<V>)
    return has_debug_fields<V, Depth>();
  else if constexpr (OneOf<V>)
    return alternatives<typename V::value_type>::apply(
        [](auto... m) { return (has_debug_value<typename decltype(m)::type::value_type, Depth>() && ...); });
  else if constexpr (is_optional<V>::value || is_vector<V>::value)
    return has_debug_value<typename V::value_type, Depth>();
  else if constexpr (is_map<V>::value)
    return has_debug_value<typename V::mapped_type, Depth>();
  else
    return false;
}

/// A message with a debug text: every field of it has a debug form.
template <class T>
concept DebugMessage = Message<T> && has_debug_fields<T>();

/// Checks a table at compile time: unique names, and tags that are either all absent or strictly
/// increasing.
template <Message T>
constexpr bool valid_table() {
  std::vector<std::string_view> names;
  bool tagged = false, tagless = false;
  for_each_unchecked_field<T>([&](const auto& f) {
    names.push_back(f.name);
    if constexpr (!OneOf<typename std::remove_cvref_t<decltype(f)>::Type>) (f.tag ? tagged : tagless) = true;
  });
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) return false;
  if (tagged && tagless) return false;
  if (tagged) has_wire_form<T>();
  return true;
}

/// Sets every field of `msg` back to its default.
template <Message T>
void clear(T& msg) {
  msg = T{};
}

/// The protocol's full name: the package ("ai.v1" unless the message declares another, and none for
/// records outside the protocol), a dot, and the type name, or the `proto_name` of messages whose
/// protocol name spells an acronym in capitals.
template <Message T>
std::string full_name() {
  std::string name;
  if constexpr (requires { T::package; })
    name = T::package;
  else
    name = "ai.v1";
  if (!name.empty()) name += '.';
  if constexpr (requires { T::proto_name; })
    name += T::proto_name;
  else
    name += T::type_name;
  return name;
}

}  // namespace zembu_grpc

// ---------------------------------------------------------------------------------------------
// ZEMBU_ENUM(Name, (VALUE, number), ...) declares `enum class Name : std::int32_t` and its value
// table in one place.

#define ZEMBU_PP_PARENS ()
#define ZEMBU_PP_EXPAND(...) \
  ZEMBU_PP_EXPAND4(ZEMBU_PP_EXPAND4(ZEMBU_PP_EXPAND4(ZEMBU_PP_EXPAND4(__VA_ARGS__))))
#define ZEMBU_PP_EXPAND4(...) \
  ZEMBU_PP_EXPAND3(ZEMBU_PP_EXPAND3(ZEMBU_PP_EXPAND3(ZEMBU_PP_EXPAND3(__VA_ARGS__))))
#define ZEMBU_PP_EXPAND3(...) \
  ZEMBU_PP_EXPAND2(ZEMBU_PP_EXPAND2(ZEMBU_PP_EXPAND2(ZEMBU_PP_EXPAND2(__VA_ARGS__))))
#define ZEMBU_PP_EXPAND2(...) \
  ZEMBU_PP_EXPAND1(ZEMBU_PP_EXPAND1(ZEMBU_PP_EXPAND1(ZEMBU_PP_EXPAND1(__VA_ARGS__))))
#define ZEMBU_PP_EXPAND1(...) __VA_ARGS__
#define ZEMBU_PP_FOR_EACH(macro, ...) \
  __VA_OPT__(ZEMBU_PP_EXPAND(ZEMBU_PP_FOR_EACH_HELPER(macro, __VA_ARGS__)))
#define ZEMBU_PP_FOR_EACH_HELPER(macro, a1, ...) \
  macro(a1) __VA_OPT__(ZEMBU_PP_FOR_EACH_AGAIN ZEMBU_PP_PARENS(macro, __VA_ARGS__))
#define ZEMBU_PP_FOR_EACH_AGAIN() ZEMBU_PP_FOR_EACH_HELPER

#define ZEMBU_ENUM_ENUMERATOR_(name, number) name = number,
#define ZEMBU_ENUM_ENUMERATOR(pair) ZEMBU_ENUM_ENUMERATOR_ pair
#define ZEMBU_ENUM_ENTRY_(name, number) ::zembu_grpc::EnumValue<E>{E::name, #name},
#define ZEMBU_ENUM_ENTRY(pair) ZEMBU_ENUM_ENTRY_ pair

#define ZEMBU_ENUM(Name, ...)                                                               \
  enum class Name : std::int32_t { ZEMBU_PP_FOR_EACH(ZEMBU_ENUM_ENUMERATOR, __VA_ARGS__) }; \
  constexpr auto zembu_enum_values(Name*) {                                                 \
    using E = Name;                                                                         \
    return std::array{ZEMBU_PP_FOR_EACH(ZEMBU_ENUM_ENTRY, __VA_ARGS__)};                    \
  }
