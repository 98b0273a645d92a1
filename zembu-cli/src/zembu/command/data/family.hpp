// `zembu data`, the deprecated family: each subcommand routed to the transfer engine on the
// run's one DataCommand. The store is opened from its alias, with the credentials wizard unless
// --disable-wizard; a git store works in the first local path of an upload, or the first object
// name of a download.
#pragma once

#include <zembu/dispatch.hpp>
#include <zembu/opts/data.hpp>
#include <zembu/transfer/store.hpp>

namespace zembu::command::data {

using DataCommand = transfer::DataCommand;

/// The containers, or the objects of the container when one is given.
dispatch::Result run(const opts::data::DataList& options, dispatch::Env& env, const DataCommand& command);
dispatch::Result run(const opts::data::DataUpload& options, dispatch::Env& env, const DataCommand& command);
dispatch::Result run(const opts::data::DataDownload& options, dispatch::Env& env, const DataCommand& command);
/// Objects of the container when names, a prefix or --all are given; else the container itself;
/// else, without a container, the store's containers (under the prefix, or all).
dispatch::Result run(const opts::data::DataDelete& options, dispatch::Env& env, const DataCommand& command);
/// The platform's data regions.
dispatch::Result run(const opts::data::DataRegionList& options, dispatch::Env& env,
                     const DataCommand& command);
dispatch::Result run(const opts::data::DataCopy& options, dispatch::Env& env, const DataCommand& command);
dispatch::Result run(const opts::data::DataMove& options, dispatch::Env& env, const DataCommand& command);

}  // namespace zembu::command::data
