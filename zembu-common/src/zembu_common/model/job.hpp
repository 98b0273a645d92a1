// What the job command line offers as accepted values, and the GPUs a job has used.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/ai/v1/job.hpp>

namespace zembu_common::model::job {

/// The states a job list can be filtered on, in the platform's order.
inline constexpr std::array<std::string_view, 12> JOB_STATES = {
    "QUEUED", "PENDING", "INITIALIZING", "FINALIZING",  "RUNNING",      "TIMEOUT",
    "FAILED", "ERROR",   "DONE",         "INTERRUPTED", "INTERRUPTING", "SYNC_FAILED"};

/// Every column key of a job's table, built on first use (safe from any thread).
const std::vector<std::string>& JOB_HEADERS_VEC();
/// The same keys as views of JOB_HEADERS_VEC's texts.
std::span<const std::string_view> JOB_HEADERS();

}  // namespace zembu_common::model::job

/// Every GPU any state of the job's history held; none for a job without a status.
template <>
struct zembu_common::model::utils::GpuIds<zembu_grpc::ai::v1::Job> {
  static std::vector<std::string> get_used_gpu(const zembu_grpc::ai::v1::Job& job);
};
