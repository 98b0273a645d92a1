// The container an upload with --delete --trash moves objects into, checked before the transfer.
#pragma once

#include <optional>
#include <string_view>
#include <zembu/utils/error.hpp>
#include <zembu_common/data/api.hpp>

namespace zembu::transfer::sync_task {

/// The refusal of the trash `trash` ("container/folder/"), asked once, so that a trash that cannot
/// take anything fails the command before anything moves, not each move on its own: a container
/// part that is no container name (without a request), then a container the store says does not
/// exist. A trash the store will not list (one its user may write to but not read) passes.
std::optional<utils::error::Error> refused_trash_container(const zembu_common::data::api::DynamicDataApi& api,
                                                           std::string_view trash);

}  // namespace zembu::transfer::sync_task
