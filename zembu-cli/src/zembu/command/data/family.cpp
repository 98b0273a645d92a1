/*
 * Turns the options of each data subcommand into a call on the transfer engine. Listing, upload,
 * download and object deletion go through with_data_api, which takes the store's alias and the
 * wizard flag and hands the opened store to a callback. Container deletion instead passes a
 * function that opens the store, copy and move give copy_objects a CopyTask, and the region
 * listing needs no store, only the platform client.
 */
#include <utility>
#include <zembu/command/data/family.hpp>
#include <zembu/transfer/copy_task.hpp>
#include <zembu/transfer/delete_command.hpp>
#include <zembu/transfer/list_command.hpp>
#include <zembu/transfer/transfer_run.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/ai/capabilities.hpp>

namespace zembu::command::data {
namespace {

using transfer::ContainerDelete;
using transfer::copy_objects;
using transfer::CopyTask;
using transfer::delete_containers;
using transfer::delete_objects;
using transfer::download_directory;
using transfer::first_path;
using transfer::list_containers;
using transfer::list_objects;
using transfer::run_transfer;
using transfer::with_data_api;
using zembu_common::data::api::DynamicDataApi;

}  // namespace

dispatch::Result run(const opts::data::DataList& o, dispatch::Env& env, const DataCommand& command) {
  const auto output = o.output.into_output();
  return with_data_api(
      command, env, o.data_store, o.disable_wizard, std::nullopt, [&](const DynamicDataApi& api) {
        // With a container the prefix filters object names; without one it filters the container
        // names.
        if (o.container)
          return list_objects(api, {.container = *o.container, .prefix = o.prefix, .output = output});
        return list_containers(api, {.prefix = o.prefix, .output = output});
      });
}

dispatch::Result run(const opts::data::DataUpload& o, dispatch::Env& env, const DataCommand& command) {
  // The first local path goes along for opening the store, because a git store works in that
  // directory; the other callers that have no local path pass nullopt.
  return with_data_api(
      command, env, o.data_store, o.disable_wizard, first_path(o.upload.paths),
      [&](const DynamicDataApi& api) { return run_transfer(api, o.container, o.upload, command.verbosity); });
}

dispatch::Result run(const opts::data::DataDownload& o, dispatch::Env& env, const DataCommand& command) {
  return with_data_api(command, env, o.data_store, o.disable_wizard, download_directory(o.download),
                       [&](const DynamicDataApi& api) {
                         return run_transfer(api, o.container, o.download, command.verbosity);
                       });
}

dispatch::Result run(const opts::data::DataDelete& o, dispatch::Env& env, const DataCommand& command) {
  // A container counts as the place to delete from only if something in it is selected. For
  // example, container `a` with prefix `x/` deletes the objects under `x/`, while container `a`
  // alone falls through and deletes `a` itself.
  if (o.container && (!o.objects.empty() || o.prefix || o.all)) {
    return with_data_api(command, env, o.data_store, o.disable_wizard, std::nullopt,
                         [&](const DynamicDataApi& api) {
                           return delete_objects(api, {.container = *o.container,
                                                       .names = o.objects,
                                                       .prefix = o.prefix,
                                                       .workers = o.workers,
                                                       .yes = o.yes,
                                                       .json = o.json});
                         });
  }
  // The container alone is deleted itself; without one, the store's containers are.
  ContainerDelete input{.alias = o.data_store, .workers = o.workers, .yes = o.yes};
  // Either one exact name or a prefix is set, not both: a named container must not widen into
  // every container whose name begins with it.
  if (o.container)
    input.names = {*o.container};
  else
    input.prefix = o.prefix;
  // The store is opened only when delete_containers calls this function. It captures the options
  // and the environment by reference, so it must not be kept beyond this call.
  return delete_containers(input, [&] {
    return command.create_data_api(env.context, o.data_store, o.disable_wizard, std::nullopt);
  });
}

dispatch::Result run(const opts::data::DataRegionList& o, dispatch::Env&, const DataCommand& command) {
  auto regions = zembu_common::ai::dez::capabilities_get_data_regions(command.client);
  if (!regions) return std::unexpected(utils::error::Error(std::move(regions.error())));
  return utils::ui::printer::printed(
      utils::ui::printer::Printer::print_list(*regions, o.output.into_output()));
}

dispatch::Result run(const opts::data::DataCopy& o, dispatch::Env& env, const DataCommand& command) {
  return copy_objects(command, env, o.data_store, o.disable_wizard, CopyTask::from(o.copy));
}

dispatch::Result run(const opts::data::DataMove& o, dispatch::Env& env, const DataCommand& command) {
  // A move is the same task as a copy with one flag set; the flag has to be set before the task is
  // moved into copy_objects.
  CopyTask task = CopyTask::from(o.copy);
  task.move = true;
  return copy_objects(command, env, o.data_store, o.disable_wizard, std::move(task));
}

}  // namespace zembu::command::data
