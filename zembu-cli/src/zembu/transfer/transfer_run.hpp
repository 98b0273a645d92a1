// The transfers of the four transfer commands, `data upload|download` and `bucket object
// upload|download`: each runs the sync engine's task built from its record on an opened store.
#pragma once

#include <zembu/dispatch.hpp>
#include <zembu/opts/transfer.hpp>
#include <zembu_common/data/api.hpp>

namespace zembu::transfer {

/// Runs the transfer `input` asks for on `api`, reporting as `verbosity` (-v count) says.
dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi& api,
                              const opts::data::DataUpload& input, int verbosity);
dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi& api,
                              const opts::data::DataDownload& input, int verbosity);
dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi& api,
                              const opts::bucket::ObjectUpload& input, int verbosity);
dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi& api,
                              const opts::bucket::ObjectDownload& input, int verbosity);

}  // namespace zembu::transfer
