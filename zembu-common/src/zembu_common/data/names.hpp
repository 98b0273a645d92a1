// The names that a data store's requests carry in their paths: a container or object name that is
// empty, "." or ".." would address another resource than the one named (the store itself, or the
// parent of what was meant), so it is refused before any request is sent.
#pragma once

#include <initializer_list>
#include <string_view>
#include <zembu_common/data/api.hpp>

namespace zembu_common::data::names {

/// Refuses the first of `names` that is empty, "." or "..": Cli, naming it.
api::Result<void> check_names(std::initializer_list<std::string_view> names);

}  // namespace zembu_common::data::names
