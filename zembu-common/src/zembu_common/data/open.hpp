// Opening a data store: the one table from the back end that credentials chose (DataBackend, see
// ai/credentials.hpp) to the DataApi that serves it: Swift, S3 or git, one row each.
#pragma once

#include <functional>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/data/api.hpp>

namespace zembu_common::data::open {

/// A handle, without a log context, on the back end `backend` names, with its settings (segment
/// size, retry policy, working directory).
api::Result<api::DynamicDataApi> open_data_api(ai::dez::DataBackend backend);

/// For tests only: while one lives, open_data_api hands every back end to `open` instead of the
/// table, so that a test sees what would have been opened and may serve it from a store of its own.
/// The last one made is the one used; the one before comes back when it goes.
class TestBackends {
 public:
  using Open = std::function<api::Result<api::DynamicDataApi>(ai::dez::DataBackend)>;

  explicit TestBackends(Open open);
  ~TestBackends();
  TestBackends(const TestBackends&) = delete;
  TestBackends& operator=(const TestBackends&) = delete;

 private:
  Open previous_;
};

}  // namespace zembu_common::data::open
