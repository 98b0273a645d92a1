// Tables: a heading line and one line per item, columns left-aligned and one space apart.
//
//   ID  NAME
//   a1  first
//   b22 second
//
// Column widths are bytes of UTF-8 once escape sequences are removed, so coloured cells line up and
// a non-ASCII character counts as its encoded length. The last column is never padded; nothing is
// wrapped or cut. A table is built whole before its first byte is written.
#pragma once

#include <cstddef>
#include <descriptor/ansi.hpp>
#include <descriptor/trait.hpp>
#include <iterator>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace descriptor {

/// The fallback heading of a key: its words in capitals joined by "_". Words are cut at "-", "_"
/// and " ", between a lower- and an upper-case letter, between a digit and a letter, and before the
/// last capital of a run followed by a lower-case letter; "." stays inside its word.
std::string upper_snake_case(std::string_view key);

/// The description title of a key: its words (cut at "_" and between a letter and a digit) each
/// with a capital first letter, joined by single spaces; a leading "r#" is dropped.
std::string title_case(std::string_view key);

namespace detail {

/// Writes the heading line, then a line per row of `cells` (row-major, one cell per heading), each
/// heading and cell preceded by `indentation` spaces; "Empty list" stands after the headings when
/// there are no rows. A final line end follows when `final_line_end` is set.
Result write_table(const std::vector<std::string>& headings, const std::vector<std::string>& cells,
                   std::size_t rows, Writer& out, std::size_t indentation, bool final_line_end);

template <class Items>
using Row = std::ranges::range_value_t<Items>;

template <class Items>
Result table(const Items& items, std::span<const std::string> fields, Writer& out, std::size_t indentation,
             bool final_line_end) {
  using T = Row<Items>;
  std::vector<std::string> columns = fields.empty() ? Describe<T>::default_headers()
                                                    : std::vector<std::string>(fields.begin(), fields.end());
  std::vector<std::string> headings;
  headings.reserve(columns.size());
  for (const auto& key : columns)
    headings.push_back(Describe<T>::header_name(key).value_or(upper_snake_case(key)));
  std::vector<std::string> cells;
  cells.reserve(columns.size() * std::ranges::size(items));
  for (const auto& item : items)
    for (const auto& key : columns) cells.push_back(Describe<T>::to_field(item, key));
  return write_table(headings, cells, std::ranges::size(items), out, indentation, final_line_end);
}

}  // namespace detail

template <class Items>
concept DescribableRange = std::ranges::sized_range<Items> && Describable<detail::Row<Items>>;

/// The writers of tables and whole descriptions; a type without state.
struct Describer {
  /// A table of `items` under the columns `fields` (the type's default columns when empty),
  /// ended by a line end.
  template <DescribableRange Items>
  static Result describe_list_with_header(const Items& items, std::span<const std::string> fields,
                                          Writer& out, const Context& ctx) {
    return detail::table(items, fields, out, ctx.indentation, true);
  }
  /// The item's description, then a line end.
  template <Describable T>
  static Result describe_object(const T& item, Writer& out, const Context& ctx) {
    if (auto written = Describe<T>::describe(item, out, ctx); !written) return written;
    return out.write("\n");
  }
  /// The display width of a cell (see display_width).
  static std::size_t compute_string_size(std::string_view text) { return display_width(text); }
};

template <class Range>
Result Context::describe_table(const Range& items, Writer& out) const {
  static_assert(DescribableRange<Range>, "a nested table needs a sized range of a Describable type");
  if (auto written = out.write("\n"); !written) return written;
  return detail::table(items, {}, out, indentation + 2, false);
}

}  // namespace descriptor
