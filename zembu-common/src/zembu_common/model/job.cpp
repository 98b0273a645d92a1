/*
 * Lists the column keys of a job's table and gathers the GPU ids recorded across a job's status
 * history.
 */
#include <set>
#include <zembu_common/model/job.hpp>

namespace zembu_common::model::job {

const std::vector<std::string>& JOB_HEADERS_VEC() {
  static const std::vector<std::string> headers = descriptor::headers<zembu_grpc::ai::v1::Job>();
  return headers;
}

std::span<const std::string_view> JOB_HEADERS() {
  // These views borrow the characters of the other function's static strings, which stay unchanged
  // once built.
  static const std::vector<std::string_view> views(JOB_HEADERS_VEC().begin(), JOB_HEADERS_VEC().end());
  return views;
}

}  // namespace zembu_common::model::job

namespace zembu_common::model::utils {

std::vector<std::string> GpuIds<zembu_grpc::ai::v1::Job>::get_used_gpu(const zembu_grpc::ai::v1::Job& job) {
  if (!job.status) return {};
  // The set drops repeats and sorts: states holding {b, a} and {a} give {a, b}.
  std::set<std::string> ids;
  for (const auto& state : job.status->history)
    ids.insert(state.node_gpu_ids.begin(), state.node_gpu_ids.end());
  return {ids.begin(), ids.end()};
}

}  // namespace zembu_common::model::utils
