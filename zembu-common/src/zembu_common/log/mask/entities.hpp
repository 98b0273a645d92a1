// The named character references of HTML.
#pragma once

#include <span>
#include <string_view>

namespace zembu_common::log::masking {

struct Entity {
  std::string_view name;   // as written after "&", its ";" included when it has one
  std::string_view value;  // UTF-8
};

/// Every name HTML knows, sorted by their bytes.
std::span<const Entity> html_entities();

/// The reference written `name` after its "&", or none.
const Entity* find_entity(std::string_view name);

/// Whether some name begins with `prefix`.
bool entity_begins(std::string_view prefix);

}  // namespace zembu_common::log::masking
