// Every reading of a text at once: each layer may read any escape it meets or leave it as it
// stands for a layer above, so that a value spelled by layers that each escaped a part of it, in
// any order and any mix of kinds, is found whichever of its escapes each layer wrote.
#pragma once

#include <cstddef>
#include <string_view>
#include <zembu_common/log/mask/automaton.hpp>

namespace zembu_common::log::masking {

class Spans;

/// Adds to `spans` the span of every registered value of `matcher` that some reading of `text` by
/// up to `layers` layers of escapes shows: each layer reads each escape of any kind it meets, or
/// leaves it as it stands; "+" as a blank or as itself; "\xHH" past ASCII as a byte or a character.
/// The views (views.hpp) read the text as its layers most often wrote it, fast; this reads what a
/// layer's choice the views cannot know hides from them ("&#x5C;\7" over "\\7").
/// What it returns: where the first value begins that some reading may still be spelling at the
/// text's end, kNone for none: a text cut there is cut back to it, as the views' cuts are.
std::size_t read_every_way(const Matcher& matcher, std::string_view text, std::size_t layers, Spans& spans);

}  // namespace zembu_common::log::masking
