// The container an upload with --delete --trash moves objects into, checked before the transfer.
#pragma once

#include <optional>
#include <string_view>
#include <zembu/utils/error.hpp>
#include <zembu_common/data/api.hpp>

namespace zembu::transfer::sync_task {

/// Whether the container of `trash` ("container/folder/") can take the objects an upload moves
/// there: the error naming it when it does not exist, or when the store cannot tell. Asked once,
/// so that a missing trash fails the command before anything moves, not each move on its own.
std::optional<utils::error::Error> missing_trash_container(const zembu_common::data::api::DynamicDataApi& api,
                                                           std::string_view trash);

}  // namespace zembu::transfer::sync_task
