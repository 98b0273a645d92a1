/*
 * Turns a chosen back end into a DynamicDataApi, through the test hook when one is set, otherwise
 * by the variant's alternative. TestBackends objects chain through previous_, the newest hook
 * standing in test_open under test_mutex.
 */
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>
#include <zembu_common/data/git/git_data_api.hpp>
#include <zembu_common/data/http/http_data_api.hpp>
#include <zembu_common/data/open.hpp>
#include <zembu_common/data/s3/api.hpp>

namespace zembu_common::data::open {
namespace {

namespace dez = ai::dez;
using api::DynamicDataApi;
using api::Result;

std::mutex test_mutex;
TestBackends::Open test_open;  // set only while a TestBackends lives

}  // namespace

Result<DynamicDataApi> open_data_api(dez::DataBackend backend) {
  {
    std::unique_lock lock(test_mutex);
    if (test_open) {
      // Copied, then called with the mutex released: a hook that itself calls open_data_api or
      // makes a TestBackends would otherwise lock test_mutex twice.
      auto open = test_open;
      lock.unlock();
      return open(std::move(backend));
    }
  }
  return std::visit(
      [](auto& chosen) -> Result<DynamicDataApi> {
        using B = std::decay_t<decltype(chosen)>;
        if constexpr (std::is_same_v<B, dez::SwiftBackend>)
          return DynamicDataApi(http::HttpDataApi::open(std::move(chosen)));
        else if constexpr (std::is_same_v<B, dez::S3Backend>)
          return DynamicDataApi(s3::S3DataApi::make(std::move(chosen.credentials), chosen.segment_size)
                                    .with_retry_policy(chosen.retry_policy));
        else
          return DynamicDataApi(git::GitDataApi::open(std::move(chosen)));
      },
      backend);
}

TestBackends::TestBackends(Open open) {
  const std::lock_guard lock(test_mutex);
  previous_ = std::exchange(test_open, std::move(open));
}

TestBackends::~TestBackends() {
  const std::lock_guard lock(test_mutex);
  // Puts back what this object replaced, so nested ones must end in reverse order of their making.
  test_open = std::move(previous_);
}

}  // namespace zembu_common::data::open
