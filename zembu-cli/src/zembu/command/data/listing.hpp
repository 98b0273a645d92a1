// The listings of the data commands: what a command is to act on, produced by a task of its own
// while the command reads it.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <zembu/command/data/bulk.hpp>
#include <zembu_common/data/api.hpp>

namespace zembu::command::data::listing {

/// The objects a deletion or copy acts on, streamed in this order: the `names` as given when there
/// are any (the store is not asked whether they exist), else the name of every object of
/// `container` under `prefix` in the store's order, a listing failure as a DataApi error item.
NameStream list_objects_to_handle(zembu_common::data::api::DynamicDataApi api, std::string container,
                                  std::vector<std::string> names, std::optional<std::string> prefix);

}  // namespace zembu::command::data::listing
