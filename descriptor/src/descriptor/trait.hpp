// The Describe trait: how a type shows as table cells and as a description.
//
// A type is described by a specialisation of `Describe<T>` with five static operations:
//
//   header_name(key)     the heading of column `key`, or none (the table then upper-cases the key)
//   headers()            every column key of the type; nested fields as dotted paths ("spec.name")
//   default_headers()    the columns shown when the user names none
//   to_field(v, key)     the cell of column `key`; a record splits the key at its first "." and
//                        hands the rest to the field's own type
//   describe(v, out, c)  the description, written through the context `c`
//
// The library describes numbers, booleans, texts, optional values, lists and text-keyed maps
// (values.hpp). Records declare a view instead of writing these by hand (record.hpp); a type that
// needs something else specialises Describe<T> and inherits DescribeDefaults<T> for the operations
// it keeps. Every use is resolved at compile time: nothing holds a Describe behind a virtual call.
#pragma once

#include <descriptor/context.hpp>
#include <descriptor/writer.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace descriptor {

template <class T>
struct Describe;

template <class T>
concept Describable = requires(const T& value, std::string_view key, Writer& out, const Context& ctx) {
  { Describe<T>::header_name(key) } -> std::same_as<std::optional<std::string>>;
  { Describe<T>::headers() } -> std::same_as<std::vector<std::string>>;
  { Describe<T>::default_headers() } -> std::same_as<std::vector<std::string>>;
  { Describe<T>::to_field(value, key) } -> std::same_as<std::string>;
  { Describe<T>::describe(value, out, ctx) } -> std::same_as<Result>;
};

/// The trait's provided operations, for specialisations to inherit.
template <class T>
struct DescribeDefaults {
  static std::optional<std::string> header_name(std::string_view) { return std::nullopt; }
  static std::vector<std::string> headers() { return {}; }
  static std::vector<std::string> default_headers() { return Describe<T>::headers(); }
  /// The value's cell for the empty key, as the value of the current title.
  static Result describe(const T& value, Writer& out, const Context& ctx) {
    return ctx.write_value(out, Describe<T>::to_field(value, ""));
  }
};

/// A dotted column key split at its first ".": the head and the rest (empty without a ".").
constexpr std::pair<std::string_view, std::string_view> get_keys(std::string_view key) {
  auto dot = key.find('.');
  if (dot == std::string_view::npos) return {key, {}};
  return {key.substr(0, dot), key.substr(dot + 1)};
}

/// The cell of the absent value, an empty list and an empty map in descriptions.
inline constexpr std::string_view kAbsent = "~";
/// The cell of a key that names no field.
inline constexpr std::string_view kFieldNotFound = "field not found";

template <Describable T>
std::string to_field(const T& value, std::string_view key) {
  return Describe<T>::to_field(value, key);
}
template <Describable T>
Result describe(const T& value, Writer& out, const Context& ctx) {
  return Describe<T>::describe(value, out, ctx);
}
template <Describable T>
std::vector<std::string> headers() {
  return Describe<T>::headers();
}
template <Describable T>
std::vector<std::string> default_headers() {
  return Describe<T>::default_headers();
}
template <Describable T>
std::optional<std::string> header_name(std::string_view key) {
  return Describe<T>::header_name(key);
}

}  // namespace descriptor
