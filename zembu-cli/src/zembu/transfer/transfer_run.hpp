// The transfers of the four transfer commands, `data upload|download` and `bucket object
// upload|download`: each runs the sync engine's task built from its container and its upload or
// download options on an opened store.
#pragma once

#include <string>
#include <zembu/dispatch.hpp>
#include <zembu/opts/transfer.hpp>
#include <zembu_common/data/api.hpp>

namespace zembu::transfer {

/// Runs the transfer of `container` that `input` asks for on `api`, reporting as `verbosity` (-v
/// count) says.
dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi& api, std::string container,
                              const opts::data::CommonDataUpload& input, int verbosity);
dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi& api, std::string container,
                              const opts::data::CommonDataDownload& input, int verbosity);

}  // namespace zembu::transfer
