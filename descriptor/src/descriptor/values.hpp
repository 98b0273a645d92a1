// The library's Describe of plain values: numbers, booleans, texts, optional values, lists and maps
// from text. A value has no column keys of its own, so a field holding one is one column named
// after the field; the key that reaches a value is ignored, except by optional values and lists,
// which pass it on to what they hold.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <descriptor/ansi.hpp>
#include <descriptor/style.hpp>
#include <descriptor/trait.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace descriptor {

/// Decimal digits, "-" before a negative number.
std::string integer_cell(std::int64_t value);
std::string unsigned_cell(std::uint64_t value);
/// The shortest digits that read back as the same value, never in exponent form, no fraction for an
/// integral value; "NaN", "inf"; "-" whenever the sign bit is set (except on NaN).
std::string float_cell(float value);
std::string float_cell(double value);

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

template <Integer T>
struct Describe<T> : DescribeDefaults<T> {
  static std::string to_field(T value, std::string_view) {
    if constexpr (std::is_signed_v<T>)
      return integer_cell(value);
    else
      return unsigned_cell(value);
  }
};

template <std::floating_point T>
struct Describe<T> : DescribeDefaults<T> {
  static std::string to_field(T value, std::string_view) { return float_cell(value); }
};

template <>
struct Describe<bool> : DescribeDefaults<bool> {
  static std::string to_field(bool value, std::string_view) { return value ? "true" : "false"; }
};

/// Texts come from the platform or from files: their cells keep no control sequence of their own.
template <>
struct Describe<std::string> : DescribeDefaults<std::string> {
  static std::string to_field(const std::string& value, std::string_view) { return sanitize(value); }
};
template <>
struct Describe<std::string_view> : DescribeDefaults<std::string_view> {
  static std::string to_field(std::string_view value, std::string_view) { return sanitize(value); }
};

/// The program's own styled text, shown as it is.
template <>
struct Describe<Styled> : DescribeDefaults<Styled> {
  static std::string to_field(const Styled& value, std::string_view) { return value.text; }
};

/// Absent: "~"; present: what the value shows, with the same key and in the same context. For
/// std::optional and any other holder `O` of an optional T with the same tests and access.
template <class O, class T>
struct DescribeOptional {
  static std::optional<std::string> header_name(std::string_view key) {
    return Describe<T>::header_name(key);
  }
  static std::vector<std::string> headers() { return Describe<T>::headers(); }
  static std::vector<std::string> default_headers() { return Describe<T>::default_headers(); }
  static std::string to_field(const O& value, std::string_view key) {
    return value ? Describe<T>::to_field(*value, key) : std::string(kAbsent);
  }
  static Result describe(const O& value, Writer& out, const Context& ctx) {
    return value ? Describe<T>::describe(*value, out, ctx) : ctx.write_value(out, std::string(kAbsent));
  }
};
template <Describable T>
struct Describe<std::optional<T>> : DescribeOptional<std::optional<T>, T> {};

/// The items' cells joined by ","; described one item a line behind "- ", or "~" when empty.
template <Describable T, class A>
struct Describe<std::vector<T, A>> : DescribeDefaults<std::vector<T, A>> {
  static std::string to_field(const std::vector<T, A>& items, std::string_view key) {
    std::string cell;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) cell += ',';
      cell += Describe<T>::to_field(items[i], key);
    }
    return cell;
  }
  static Result describe(const std::vector<T, A>& items, Writer& out, const Context& ctx) {
    if (items.empty()) return ctx.write_value(out, std::string(kAbsent));
    for (const auto& item : items)
      if (auto written = Describe<T>::describe(item, out, ctx.item()); !written) return written;
    return {};
  }
};

/// Maps are described entry by entry in byte order of their keys, values aligned one column after
/// the longest key; their cell is a fixed placeholder, since records show map fields themselves.
template <Describable V, class C, class A>
struct Describe<std::map<std::string, V, C, A>> : DescribeDefaults<std::map<std::string, V, C, A>> {
  using Map = std::map<std::string, V, C, A>;
  static std::string to_field(const Map&, std::string_view) { return "todo"; }
  static Result describe(const Map& map, Writer& out, const Context& ctx) {
    if (map.empty()) return ctx.write_value(out, std::string(kAbsent));
    struct Entry {
      std::string_view key;
      std::string title;  // the key as shown
      const V* value;
    };
    std::vector<Entry> entries;
    std::size_t width = 0;
    for (const auto& [key, value] : map) {
      entries.push_back({key, sanitize(key), &value});
      width = std::max(width, entries.back().title.size() + 1);
    }
    std::ranges::sort(entries, {}, &Entry::key);  // byte order, whatever the map's own
    for (const auto& e : entries) {
      if (auto written = ctx.write_title(out, e.title, false); !written) return written;
      auto child = ctx.indent(width, e.title.size());
      if (auto written = Describe<V>::describe(*e.value, out, child); !written) return written;
    }
    return {};
  }
};

}  // namespace descriptor
