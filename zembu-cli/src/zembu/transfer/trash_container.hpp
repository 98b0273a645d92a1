// The trash of a transfer with --delete --trash, checked before the transfer: the container an upload
// moves objects into, the folder a download moves files into.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <zembu/transfer/walk.hpp>
#include <zembu/utils/error.hpp>
#include <zembu_common/data/api.hpp>

namespace zembu::transfer::sync_task {

/// The refusal of the trash `trash` ("container/folder/"), asked once, so that a trash that cannot
/// take anything fails the command before anything moves, not each move on its own: a container
/// part that is no container name (without a request), then a container the store says does not
/// exist. A trash the store will not list (one its user may write to but not read) passes.
std::optional<utils::error::Error> refused_trash_container(const zembu_common::data::api::DynamicDataApi& api,
                                                           std::string_view trash);

/// The refusal of the trash folder `trash` of a download into `output`, judged once, so that a trash
/// no file can be renamed into fails the run, and its dry run alike, before anything is touched, rather
/// than each move on its own: a trash (or a folder on its way) that is no folder, one on another file
/// system than the output folder, one its user cannot write in. A trash not there yet is judged by
/// the folder it would be made in, as is a missing output folder. The folders judged are noted in
/// `seen`, so that the moves go only into and out of the very folders judged (see sync_action::Bin).
std::optional<utils::error::Error> refused_trash_folder(const std::string& output, const std::string& trash,
                                                        listing::ListingReport& seen);

}  // namespace zembu::transfer::sync_task
