// The named character references of HTML.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace zembu_common::log::masking {

struct Entity {
  std::string_view name;   // as written after "&", its ";" included when it has one
  std::string_view value;  // UTF-8
};

/// Every name HTML knows, sorted by their bytes.
std::span<const Entity> html_entities();

/// The names that begin with the `read` bytes of a reference read so far: a run of the table.
struct Names {
  const Entity* first = nullptr;
  const Entity* last = nullptr;
  std::size_t read = 0;

  bool empty() const { return first == last; }
  /// The name read whole, if one is.
  const Entity* whole() const { return !empty() && first->name.size() == read ? first : nullptr; }
};

/// Every name, none of it read.
Names every_name();

/// Those of `names` whose next byte is `c`.
Names narrowed(Names names, char c);

}  // namespace zembu_common::log::masking
