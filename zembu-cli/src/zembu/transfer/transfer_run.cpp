#include <utility>
#include <zembu/transfer/sync_task.hpp>
#include <zembu/transfer/transfer_run.hpp>

namespace zembu::transfer {
namespace {

/// The task of `container` and `input` run on `api`: progress bars only without -v.
template <class Input>
dispatch::Result run_task(const zembu_common::data::api::DynamicDataApi& api, std::string container,
                          const Input& input, int verbosity) {
  auto task = sync_task::SyncTask::from(std::move(container), input);
  return std::move(task).run({}, api, std::nullopt, verbosity > 0);
}

}  // namespace

dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi& api, std::string container,
                              const opts::data::CommonDataUpload& input, int verbosity) {
  return run_task(api, std::move(container), input, verbosity);
}

dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi& api, std::string container,
                              const opts::data::CommonDataDownload& input, int verbosity) {
  return run_task(api, std::move(container), input, verbosity);
}

}  // namespace zembu::transfer
