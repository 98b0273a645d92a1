#include <set>
#include <zembu_common/model/app_replicas_history.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_common::model::app_replicas_history {

/// The phase in its state colour.
constexpr auto describe_view(const AppReplicaState*) {
  using namespace zembu_grpc::view;
  return family<AppReplicaState>()
      .with<&AppReplicaState::phase>(as(zembu_grpc::display::color_status))
      .without_description();
}

/// The date as the other dates; the replicas' own columns behind "replicas.", one cell per replica.
constexpr auto describe_view(const AppReplicasHistory*) {
  return zembu_grpc::view::family<AppReplicasHistory>().without_description();
}

}  // namespace zembu_common::model::app_replicas_history

namespace zembu_common::model::utils {

std::vector<std::string> GpuIds<std::vector<app_replicas_history::AppReplicasHistory>>::get_used_gpu(
    const std::vector<app_replicas_history::AppReplicasHistory>& history) {
  std::set<std::string> ids;
  for (const auto& entry : history)
    for (const auto& replica : entry.replicas)
      if (replica.gpu_ids) ids.insert(replica.gpu_ids->begin(), replica.gpu_ids->end());
  return {ids.begin(), ids.end()};
}

}  // namespace zembu_common::model::utils

ZEMBU_COMMON_APP_REPLICAS_HISTORY_RECORDS(ZEMBU_DEFINE_VIEW)
