// The state handed down while a description is written.
//
// A description is a tree of titles, each followed by a colon and its value:
//
//   Id:         3f2a
//   Created At: 01-02-24 10:00:00
//   Spec:
//     Name: train
//   Labels:
//   - team
//
// A record's values line up one column after its longest title's colon (its width W is that title's
// length plus one); a nested record stands two columns further in; list items carry "- " in the two
// columns before their first title.
#pragma once

#include <cstddef>
#include <descriptor/writer.hpp>
#include <string>
#include <string_view>

namespace descriptor {

struct Context {
  std::size_t indentation = 0;  // spaces before each title of this level
  std::size_t key_width = 0;    // a value stands key_width - title_len spaces after its title's colon
  std::size_t pad_width = 0;    // the least key width that contexts made by indent() receive
  std::size_t title_len = 0;    // length of the title this context's value stands after
  bool list_item = false;       // the first title written carries the list marker "- "

  /// The context of the value of a title of length `title_len` in a record of width `width`.
  constexpr Context indent(std::size_t width, std::size_t title_len) const {
    return {indentation + 2, width > pad_width ? width : pad_width, 0, title_len, false};
  }
  /// The context of a record whose fields stand among those of a record of width `width`.
  constexpr Context pad(std::size_t width) const {
    return {indentation, 0, width > pad_width ? width : pad_width, 0, false};
  }
  /// The context of one item of a list described in this context.
  constexpr Context item() const { return {indentation, key_width, 0, 0, true}; }

  /// Starts a new line with `title` and its colon; `first` marks a record's first title.
  Result write_title(Writer& out, std::string_view title, bool first) const;
  /// Writes `value` after the current title, or as a list item on a line of its own.
  Result write_value(Writer& out, std::string value) const;
  /// Writes `items` as a table under the current title, two columns further in, with the row
  /// type's default columns and no line end after the last row.
  template <class Range>
  Result describe_table(const Range& items, Writer& out) const;

  bool operator==(const Context&) const = default;
};

}  // namespace descriptor
