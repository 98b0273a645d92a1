#include <utility>
#include <zembu/transfer/sync_task.hpp>
#include <zembu/transfer/transfer_run.hpp>

namespace zembu::transfer {
namespace {

/// The task of `input` run on `api`: progress bars only without -v.
template <class Input>
dispatch::Result run_task(const zembu_common::data::api::DynamicDataApi& api, const Input& input, int verbosity) {
  auto task = sync_task::SyncTask::from(input);
  return std::move(task).run({}, api, std::nullopt, verbosity > 0);
}

}  // namespace

dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi& api, const opts::data::DataUpload& input,
                              int verbosity) {
  return run_task(api, input, verbosity);
}

dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi& api,
                              const opts::data::DataDownload& input, int verbosity) {
  return run_task(api, input, verbosity);
}

dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi& api,
                              const opts::bucket::ObjectUpload& input, int verbosity) {
  return run_task(api, input, verbosity);
}

dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi& api,
                              const opts::bucket::ObjectDownload& input, int verbosity) {
  return run_task(api, input, verbosity);
}

}  // namespace zembu::transfer
