// The engine of declarative views: the five operations of Describe derived from a record's
// columns. Only the files that compile views (DESCRIPTOR_DEFINE_VIEW) include it.
#pragma once

#include <algorithm>
#include <descriptor/record.hpp>
#include <functional>
#include <tuple>

namespace descriptor {

namespace detail {

/// Calls `fn(column)` for each column in order until it returns true; returns whether one did.
template <class View, class Fn>
bool any_column(const View& view, Fn&& fn) {
  // The fold over || stops at the first true, so a lookup ends at its match, while a visitor that
  // returns false each time sees the whole list. A view without columns gives false.
  return std::apply([&](const auto&... c) { return (fn(c) || ...); }, view.columns);
}

// The value type without const or reference: a getter may return a reference to a member, and
// Describe is looked up by the bare type.
template <class T, class C>
using ValueOf = std::remove_cvref_t<decltype(std::declval<const C&>().get(std::declval<const T&>()))>;

template <class C>
constexpr Role role_of = std::remove_cvref_t<C>::role;

template <class T>
std::vector<std::string> all_keys();

}  // namespace detail

// valid_view has made the keys distinct, so at most one column matches head. Its own heading wins;
// otherwise the value's type is asked about rest, so "spec.name" under a spec column without a
// heading gets the heading that type gives "name". An empty result makes detail::table fall back
// to upper_snake_case of the whole key.
template <class T>
std::optional<std::string> RecordView<T>::header_name(std::string_view key) {
  auto [head, rest] = get_keys(key);
  std::optional<std::string> heading;
  detail::any_column(view_of<T>, [&](const auto& c) {
    if constexpr (detail::role_of<decltype(c)> == Role::Extra) {
      return false;
    } else {
      if (c.key != head) return false;
      if (!c.heading_text.empty())
        heading = std::string(c.heading_text);
      else
        heading = Describe<detail::ValueOf<T, decltype(c)>>::header_name(rest);
      return true;
    }
  });
  return heading;
}

// The list is built on the first call and kept; callers get a copy, which default_headers() relies
// on when it erases keys from it.
template <class T>
std::vector<std::string> RecordView<T>::headers() {
  static const std::vector<std::string> cached = detail::all_keys<T>();
  return cached;
}

namespace detail {

template <class T>
std::vector<std::string> all_keys() {
  std::vector<std::string> keys;
  detail::any_column(view_of<T>, [&](const auto& c) {
    using V = detail::ValueOf<T, decltype(c)>;
    // A type that reports no keys is a single cell and adds the column's key alone. One that
    // reports "id" and "name" under the key "spec" adds "spec.id" and "spec.name".
    auto nested = c.keys_from_defaults ? Describe<V>::default_headers() : Describe<V>::headers();
    if constexpr (detail::role_of<decltype(c)> == Role::Extra) {
      keys.insert(keys.end(), nested.begin(), nested.end());
    } else if (nested.empty()) {
      keys.emplace_back(c.key);
    } else {
      for (const auto& k : nested) keys.push_back(std::string(c.key) + '.' + k);
    }
    // Returning false keeps the walk going to the last column.
    return false;
  });
  return keys;
}

template <class D>
inline constexpr bool is_except = false;
template <std::size_t N>
inline constexpr bool is_except<ColumnsExcept<N>> = true;

}  // namespace detail

template <class T>
std::vector<std::string> RecordView<T>::default_headers() {
  using Defaults = std::remove_cvref_t<decltype(view_of<T>.defaults)>;
  if constexpr (std::is_same_v<Defaults, AllColumns>) {
    return headers();
  } else if constexpr (detail::is_except<Defaults>) {
    std::vector<std::string> keys = headers();
    // Compares just the first part of each key, so one entry removes all the keys of a nested
    // record.
    std::erase_if(keys, [](const std::string& key) {
      return std::ranges::find(view_of<T>.defaults.keys, get_keys(key).first) !=
             view_of<T>.defaults.keys.end();
    });
    return keys;
  } else {
    // The listed keys keep the order given and are not checked against the columns here.
    return {view_of<T>.defaults.begin(), view_of<T>.defaults.end()};
  }
}

// The record's own columns are tried before an extra, so a column hides a computed key of the same
// name. The matching column hands rest to its value's type, which is how a dotted key descends
// through nested records.
template <class T>
std::string RecordView<T>::to_field(const T& value, std::string_view key) {
  auto [head, rest] = get_keys(key);
  std::optional<std::string> cell;
  auto own = [&](const auto& c) {
    if constexpr (detail::role_of<decltype(c)> == Role::Extra) {
      return false;
    } else {
      if (c.key != head) return false;
      cell = Describe<detail::ValueOf<T, decltype(c)>>::to_field(c.get(value), rest);
      return true;
    }
  };
  // A key that names no column goes whole to the first computed record.
  auto extra = [&](const auto& c) {
    if constexpr (detail::role_of<decltype(c)> == Role::Extra) {
      // Passes key rather than rest because an extra's keys carry no prefix. Returning true means
      // a second extra is not asked, even when the first does not know the key.
      cell = Describe<detail::ValueOf<T, decltype(c)>>::to_field(c.get(value), key);
      return true;
    } else {
      return false;
    }
  };
  if (!detail::any_column(view_of<T>, own)) detail::any_column(view_of<T>, extra);
  return cell ? std::move(*cell) : std::string(kFieldNotFound);
}

template <class T>
Result RecordView<T>::describe(const T& value, Writer& out, const Context& ctx) {
  constexpr const auto& view = view_of<T>;
  // Tested before described, so a view with both describe_with() and without_description() uses
  // the hand-made function.
  if constexpr (view.custom) return view.describer(value, out, ctx);
  if constexpr (!view.described) return ctx.write_value(out, to_field(value, ""));
  const std::size_t w = view.width ? view.width : width();
  bool first = true;
  Result result;
  detail::any_column(view, [&](const auto& c) {
    constexpr Role role = detail::role_of<decltype(c)>;
    using V = detail::ValueOf<T, decltype(c)>;
    if constexpr (role == Role::Extra) {
      return false;
    } else if constexpr (role == Role::Flatten) {
      if (!c.shown) return false;
      // A flattened record counts as output, so a title after it is not treated as the first.
      first = false;
      result = Describe<V>::describe(c.get(value), out, ctx.pad(w));
      return !result;
    } else {
      if (!c.shown) return false;
      std::string title = c.description_title();
      result = ctx.write_title(out, title, first);
      first = false;
      if (!result) return true;
      if constexpr (role == Role::Table)
        result = ctx.describe_table(c.get(value), out);
      else
        result = Describe<V>::describe(c.get(value), out, ctx.indent(w, title.size()));
      // A failed write ends the walk, and result carries that failure to the caller.
      return !result;
    }
  });
  return result;
}

// Computed once per T. Flattened and extra columns have no title of their own and do not count.
// With "Exit Code" (9 bytes) as the longest title the width is 10; with no titles it is 1.
template <class T>
std::size_t RecordView<T>::width() {
  static const std::size_t cached = [] {
    std::size_t longest = 0;
    detail::any_column(view_of<T>, [&](const auto& c) {
      constexpr Role role = detail::role_of<decltype(c)>;
      if constexpr (role == Role::Field || role == Role::Table)
        longest = std::max(longest, c.description_title().size());
      return false;
    });
    return longest + 1;
  }();
  return cached;
}

}  // namespace descriptor
