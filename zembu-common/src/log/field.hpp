// The named values that events and spans carry.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zembu_common::log {

// A field's value: a text, an integer, a boolean or any JSON value. Held as JSON so that the JSON
// line writes it as it is and the text line shows it in one unambiguous form.
using Value = nlohmann::ordered_json;

struct Field {
  std::string name;
  Value value;
};

// Fields in the order they were given; a name may appear twice.
using Fields = std::vector<Field>;

}  // namespace zembu_common::log
