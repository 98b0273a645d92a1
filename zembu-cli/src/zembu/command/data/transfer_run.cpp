/*
 * Defines run_transfer for uploads and downloads, with both the data and the bucket object
 * options. The overloads leave their parameters unnamed and return one shared error, so the store
 * and the local files stay untouched and the caller receives a failed result rather than an empty
 * success.
 */
#include <zembu/command/data/transfer_run.hpp>

namespace zembu::command::data {
namespace {

/// This build moves no object data between the machine and a store.
dispatch::Result not_available() {
  return std::unexpected(utils::error::Error::custom("Transfers are not available in this build"));
}

}  // namespace

dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi&, const opts::data::DataUpload&, int) {
  return not_available();
}

dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi&, const opts::data::DataDownload&,
                              int) {
  return not_available();
}

dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi&, const opts::bucket::ObjectUpload&,
                              int) {
  return not_available();
}

dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi&,
                              const opts::bucket::ObjectDownload&, int) {
  return not_available();
}

}  // namespace zembu::command::data
