// The replicas an app had over time, as the administration API reports them: where each replica
// ran, the GPUs it held and its pod phase.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_common::model::app_replicas_history {

/// The pod phases a replica goes through.
inline constexpr std::array<std::string_view, 4> POD_PHASES = {"PENDING", "RUNNING", "SUCCEEDED", "FAILED"};

/// One replica.
struct AppReplicaState {
  std::optional<std::string> node;
  std::optional<std::vector<std::string>> gpu_ids;
  std::string phase;  // one of POD_PHASES, as the platform sends it

  static constexpr std::string_view type_name = "AppReplicaState";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_nulls = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = AppReplicaState;
    // The platform spells the GPU key "gpuIDs", against its own camel case.
    return zembu_grpc::field_list(field<&T::node>(0, "node"), field<&T::gpu_ids>(0, "gpu_ids").json("gpuIDs"),
                                  field<&T::phase>(0, "phase"));
  }
  bool operator==(const AppReplicaState&) const = default;
};

/// The replicas of an app at one date.
struct AppReplicasHistory {
  utils::DateTime date;
  std::vector<AppReplicaState> replicas;

  static constexpr std::string_view type_name = "AppReplicasHistory";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(field<&AppReplicasHistory::date>(0, "date"),
                                  field<&AppReplicasHistory::replicas>(0, "replicas"));
  }
  bool operator==(const AppReplicasHistory&) const = default;
};

}  // namespace zembu_common::model::app_replicas_history

/// Every GPU any replica of the history held.
template <>
struct zembu_common::model::utils::GpuIds<
    std::vector<zembu_common::model::app_replicas_history::AppReplicasHistory>> {
  static std::vector<std::string> get_used_gpu(
      const std::vector<zembu_common::model::app_replicas_history::AppReplicasHistory>& history);
};

/// The replica records. Their codecs are compiled in codecs.cpp only, their views in
/// app_replicas_history.cpp.
#define ZEMBU_COMMON_APP_REPLICAS_HISTORY_RECORDS(X)            \
  X(zembu_common::model::app_replicas_history::AppReplicaState) \
  X(zembu_common::model::app_replicas_history::AppReplicasHistory)
ZEMBU_COMMON_APP_REPLICAS_HISTORY_RECORDS(ZEMBU_DECLARE_CODECS)
ZEMBU_COMMON_APP_REPLICAS_HISTORY_RECORDS(DESCRIPTOR_DECLARE_VIEW)
