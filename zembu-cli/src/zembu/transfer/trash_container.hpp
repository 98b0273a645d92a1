// The container an upload with --delete --trash moves objects into, checked before the transfer.
#pragma once

#include <optional>
#include <string_view>
#include <zembu/utils/error.hpp>
#include <zembu_common/data/api.hpp>

namespace zembu::transfer::sync_task {

/// Whether the container of `trash` ("container/folder/") is missing: the error naming it when the
/// store says it does not exist. Asked once, so that a missing trash fails the command before
/// anything moves, not each move on its own; a trash the store will not list (one its user may
/// write to but not read) passes.
std::optional<utils::error::Error> missing_trash_container(const zembu_common::data::api::DynamicDataApi& api,
                                                           std::string_view trash);

}  // namespace zembu::transfer::sync_task
