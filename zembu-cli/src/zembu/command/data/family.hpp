// `zembu data`: each subcommand routed to the data layer on the run's one DataCommand. The store is
// opened from its alias, with the credentials wizard unless --disable-wizard; a git store works in
// the first local path of an upload, or the first object name of a download.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu/command/data/command.hpp>
#include <zembu/command/data/copy_task.hpp>
#include <zembu/dispatch.hpp>
#include <zembu/opts/data.hpp>

namespace zembu::command::data {

/// What runs on an opened store.
using StoreWork = std::function<dispatch::Result(const zembu_common::data::api::DynamicDataApi&)>;

/// The first of `items` as a local path (a git store's working directory); none when there is none.
std::optional<std::filesystem::path> first_path(const std::vector<std::string>& items);
/// Where a download from a store that keeps its own working copy (git) puts it: the first object
/// named, mapped below the output folder as any downloaded object is; the output folder when no
/// object is named; the store's own place when neither is given.
std::optional<std::filesystem::path> download_directory(const opts::data::CommonDataDownload& download);

/// Opens `alias` (create_data_api on the run's context store) and runs `work` on it; the opening's
/// failure is the result and nothing runs.
dispatch::Result with_data_api(const DataCommand& command, dispatch::Env& env, std::string_view alias,
                               bool disable_wizard, std::optional<std::filesystem::path> working_directory,
                               const StoreWork& work);

/// Opens `alias` without a working directory and copies, or moves when `move`.
dispatch::Result copy_objects(const DataCommand& command, dispatch::Env& env, std::string_view alias,
                              bool disable_wizard, CopyTask task);

/// The containers, or the objects of the container when one is given.
dispatch::Result run(const opts::data::DataList& options, dispatch::Env& env, const DataCommand& command);
dispatch::Result run(const opts::data::DataUpload& options, dispatch::Env& env, const DataCommand& command);
dispatch::Result run(const opts::data::DataDownload& options, dispatch::Env& env, const DataCommand& command);
/// Objects of the container when names, a prefix or --all are given; else the container itself;
/// else, without a container, the store's containers (under the prefix, or all).
dispatch::Result run(const opts::data::DataDelete& options, dispatch::Env& env, const DataCommand& command);
/// The platform's data regions.
dispatch::Result run(const opts::data::DataRegionList& options, dispatch::Env& env, const DataCommand& command);
dispatch::Result run(const opts::data::DataCopy& options, dispatch::Env& env, const DataCommand& command);
dispatch::Result run(const opts::data::DataMove& options, dispatch::Env& env, const DataCommand& command);

}  // namespace zembu::command::data
