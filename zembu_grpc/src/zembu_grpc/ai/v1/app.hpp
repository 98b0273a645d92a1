// Apps: long-running deployments of a container image. The app record with its specification and
// status, the state history, the app list, the catalogue image of an app, the requests of the app
// service and the update records.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/ai/v1/scaling.hpp>
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>
#include <zembu_grpc/time.hpp>

namespace zembu_grpc::ai::v1 {

namespace app_state {
/// The lifecycle state of an app.
ZEMBU_ENUM(AppState, (UNKNOWN, 0), (QUEUED, 1), (INITIALIZING, 2), (SCALING, 3), (RUNNING, 4), (STOPPED, 5),
           (STOPPING, 6), (FAILED, 7), (ERROR, 8), (STANDBY, 9))
}  // namespace app_state

/// Scopes the app states.
struct AppState {
  static constexpr std::string_view type_name = "AppState";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const AppState&) const = default;
};

/// What the user asks to deploy. The builders below change one part each and return the
/// specification, so that calls chain.
struct AppSpec {
  std::vector<std::string> command;
  std::uint32_t default_http_port = 0;
  std::optional<bool> deletion_requested;
  std::optional<AppDeploymentStrategy> deployment_strategy;
  std::vector<Env> env_vars;
  std::string image;
  std::map<std::string, std::string> labels;
  std::string name;
  std::optional<Probe> probe;
  std::optional<Resources> resources;
  std::optional<ScalingStrategy> scaling_strategy;
  std::optional<shutdown_strategy::ShutdownStrategy> shutdown;
  bool unsecure_http = false;
  std::vector<Volume> volumes;
  std::optional<std::uint32_t> grpc_port;
  std::optional<std::string> partner_id;
  std::optional<Probe> liveness_probe;
  std::optional<RestartPolicy> restart_on_failure;
  std::optional<std::int32_t> restart_attempts;

  /// Replaces `resources` whole by the CPU flavor with `count` CPUs; every other resource is reset.
  AppSpec& set_cpu(std::uint32_t count) &;
  /// Replaces `resources` whole by the GPU flavor with `count` GPUs; every other resource is reset.
  AppSpec& set_gpu(std::uint32_t count) &;
  AppSpec& set_image(std::string_view image) &;
  AppSpec& set_partner(std::string_view partner_id) &;
  /// A fixed replica count; any automatic strategy is dropped.
  AppSpec& set_fixed_scaling_strategy(std::uint32_t replicas) &;
  /// Automatic scaling between `replicas_min` and `replicas_max`, without a custom metric; any
  /// fixed strategy is dropped.
  AppSpec& set_automatic_scaling_strategy(
      std::uint32_t replicas_min, std::uint32_t replicas_max,
      std::optional<scaling_resource_type::ScalingResourceType> resource_type,
      std::optional<std::uint32_t> average_usage_target,
      std::optional<std::uint32_t> scale_up_stabilization_window_seconds,
      std::optional<std::uint32_t> scale_down_stabilization_window_seconds,
      std::optional<std::uint32_t> cooldown_period_seconds) &;
  AppSpec& set_probe(Probe probe) &;
  AppSpec& set_liveness_probe(Probe probe) &;
  AppSpec& add_volume(Volume volume) &;
  AppSpec& set_resource(Resources resources) &;

  // The same on a temporary, so that `AppSpec{}.set_image(i).set_cpu(2)` yields a value.
  AppSpec&& set_cpu(std::uint32_t count) && { return std::move(set_cpu(count)); }
  AppSpec&& set_gpu(std::uint32_t count) && { return std::move(set_gpu(count)); }
  AppSpec&& set_image(std::string_view image) && { return std::move(set_image(image)); }
  AppSpec&& set_partner(std::string_view partner_id) && { return std::move(set_partner(partner_id)); }
  AppSpec&& set_fixed_scaling_strategy(std::uint32_t replicas) && {
    return std::move(set_fixed_scaling_strategy(replicas));
  }
  AppSpec&& set_automatic_scaling_strategy(
      std::uint32_t replicas_min, std::uint32_t replicas_max,
      std::optional<scaling_resource_type::ScalingResourceType> resource_type,
      std::optional<std::uint32_t> average_usage_target,
      std::optional<std::uint32_t> scale_up_stabilization_window_seconds,
      std::optional<std::uint32_t> scale_down_stabilization_window_seconds,
      std::optional<std::uint32_t> cooldown_period_seconds) && {
    return std::move(
        set_automatic_scaling_strategy(replicas_min, replicas_max, resource_type, average_usage_target,
                                       scale_up_stabilization_window_seconds,
                                       scale_down_stabilization_window_seconds, cooldown_period_seconds));
  }
  AppSpec&& set_probe(Probe probe) && { return std::move(set_probe(std::move(probe))); }
  AppSpec&& set_liveness_probe(Probe probe) && { return std::move(set_liveness_probe(std::move(probe))); }
  AppSpec&& add_volume(Volume volume) && { return std::move(add_volume(std::move(volume))); }
  AppSpec&& set_resource(Resources resources) && { return std::move(set_resource(std::move(resources))); }

  static constexpr std::string_view type_name = "AppSpec";
  static constexpr auto fields() {
    return field_list(
        field<&AppSpec::command>(1, "command"), field<&AppSpec::default_http_port>(2, "default_http_port"),
        field<&AppSpec::deletion_requested>(3, "deletion_requested"),
        field<&AppSpec::deployment_strategy>(4, "deployment_strategy"),
        field<&AppSpec::env_vars>(5, "env_vars"), field<&AppSpec::image>(6, "image"),
        field<&AppSpec::labels>(7, "labels"), field<&AppSpec::name>(8, "name"),
        field<&AppSpec::probe>(9, "probe"), field<&AppSpec::resources>(10, "resources"),
        field<&AppSpec::scaling_strategy>(11, "scaling_strategy"), field<&AppSpec::shutdown>(12, "shutdown"),
        field<&AppSpec::unsecure_http>(13, "unsecure_http"), field<&AppSpec::volumes>(14, "volumes"),
        field<&AppSpec::grpc_port>(15, "grpc_port"), field<&AppSpec::partner_id>(16, "partner_id"),
        field<&AppSpec::liveness_probe>(17, "liveness_probe"),
        field<&AppSpec::restart_on_failure>(18, "restart_on_failure"),
        field<&AppSpec::restart_attempts>(19, "restart_attempts"));
  }
  bool operator==(const AppSpec&) const = default;
};

/// One entry of an app's state history: the state it entered and when (RFC 3339).
struct AppStateHistory {
  std::string date;
  app_state::AppState state{};

  static constexpr std::string_view type_name = "AppStateHistory";
  static constexpr auto fields() {
    return field_list(field<&AppStateHistory::date>(1, "date"), field<&AppStateHistory::state>(2, "state"));
  }
  bool operator==(const AppStateHistory&) const = default;
};

/// The platform's view of a deployed app.
struct AppStatus {
  std::uint32_t available_replicas = 0;
  std::vector<DataSync> data_sync;
  std::vector<AppStateHistory> history;
  std::optional<Info> info;
  std::optional<std::string> info_url;
  std::optional<std::string> last_transition_date;
  std::optional<std::string> monitoring_url;
  app_state::AppState state{};
  std::optional<std::string> url;
  std::vector<VolumeStatus> volumes;
  std::optional<std::string> internal_service_ip;
  std::optional<std::string> grpc_address;
  std::optional<bool> deleted;

  /// A point in time in UTC, to the microsecond.
  using Time = time::Time;

  /// Whether the app is stopped; a stopping or standby app is not.
  bool is_stopped() const { return state == app_state::AppState::STOPPED; }
  /// When the app last entered INITIALIZING, from its history; nothing when it never did. A date
  /// the platform wrote in another form than RFC 3339 reads as the Unix epoch.
  std::optional<Time> initializing_at() const;
  /// When the app last entered STOPPING, in the same way.
  std::optional<Time> stopping_at() const;

  static constexpr std::string_view type_name = "AppStatus";
  static constexpr auto fields() {
    return field_list(
        field<&AppStatus::available_replicas>(1, "available_replicas"),
        field<&AppStatus::data_sync>(2, "data_sync"), field<&AppStatus::history>(3, "history"),
        field<&AppStatus::info>(4, "info"), field<&AppStatus::info_url>(5, "info_url"),
        field<&AppStatus::last_transition_date>(6, "last_transition_date"),
        field<&AppStatus::monitoring_url>(7, "monitoring_url"), field<&AppStatus::state>(8, "state"),
        field<&AppStatus::url>(9, "url"), field<&AppStatus::volumes>(10, "volumes"),
        field<&AppStatus::internal_service_ip>(11, "internal_service_ip"),
        field<&AppStatus::grpc_address>(12, "grpc_address"), field<&AppStatus::deleted>(13, "deleted"));
  }
  bool operator==(const AppStatus&) const = default;
};

/// One app as the platform reports it.
struct App {
  std::string created_at;
  std::string id;
  std::optional<AppSpec> spec;
  std::optional<AppStatus> status;
  std::string updated_at;
  std::string user;

  static constexpr std::string_view type_name = "App";
  static constexpr auto fields() {
    return field_list(field<&App::created_at>(1, "created_at"), field<&App::id>(2, "id"),
                      field<&App::spec>(3, "spec"), field<&App::status>(4, "status"),
                      field<&App::updated_at>(5, "updated_at"), field<&App::user>(6, "user"));
  }
  bool operator==(const App&) const = default;
};

/// One page of the app list.
struct AppList {
  std::vector<App> items;
  std::optional<PaginatedMetadata> metadata;

  static constexpr std::string_view type_name = "AppList";
  static constexpr auto fields() {
    return field_list(field<&AppList::items>(1, "items"), field<&AppList::metadata>(2, "metadata"));
  }
  bool operator==(const AppList&) const = default;
};

/// An image of the app catalogue. `licensing` is free text here.
struct AppImage {
  std::string description;
  std::string doc_url;
  std::string id;
  std::optional<std::string> licensing;
  std::string logo_url;
  std::string name;
  std::string partner_id;
  std::string partner_name;
  std::vector<std::string> versions;

  static constexpr std::string_view type_name = "AppImage";
  static constexpr auto fields() {
    return field_list(field<&AppImage::description>(0, "description"),
                      field<&AppImage::doc_url>(0, "doc_url"), field<&AppImage::id>(0, "id"),
                      field<&AppImage::licensing>(0, "licensing"), field<&AppImage::logo_url>(0, "logo_url"),
                      field<&AppImage::name>(0, "name"), field<&AppImage::partner_id>(0, "partner_id"),
                      field<&AppImage::partner_name>(0, "partner_name"),
                      field<&AppImage::versions>(0, "versions"));
  }
  bool operator==(const AppImage&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Requests and answers of the app service

/// Lists apps. The first seven fields page, sort and window the list; the states are written one
/// field each, never packed.
struct AppGetAllRequest {
  std::uint32_t page = 0;
  std::uint32_t size = 0;
  order::Order order{};
  std::string sort;
  std::optional<std::uint64_t> updated_after;
  std::optional<std::uint64_t> updated_before;
  bool all = false;
  std::vector<app_state::AppState> status_state;
  std::optional<std::string> label_selector;
  std::optional<bool> read_lock;
  bool unscoped = false;

  /// Adds one state to the filter.
  void push_status_state(app_state::AppState state) { status_state.push_back(state); }

  static constexpr std::string_view type_name = "AppGetAllRequest";
  static constexpr auto fields() {
    return field_list(field<&AppGetAllRequest::page>(1, "page"), field<&AppGetAllRequest::size>(2, "size"),
                      field<&AppGetAllRequest::order>(3, "order"), field<&AppGetAllRequest::sort>(4, "sort"),
                      field<&AppGetAllRequest::updated_after>(5, "updated_after"),
                      field<&AppGetAllRequest::updated_before>(6, "updated_before"),
                      field<&AppGetAllRequest::all>(7, "all"),
                      field<&AppGetAllRequest::status_state>(8, "status_state"),
                      field<&AppGetAllRequest::label_selector>(9, "label_selector"),
                      field<&AppGetAllRequest::read_lock>(10, "read_lock"),
                      field<&AppGetAllRequest::unscoped>(11, "unscoped"));
  }
  bool operator==(const AppGetAllRequest&) const = default;
};

/// Reads one app.
struct AppGetRequest {
  std::string id;
  bool unscoped = false;

  static constexpr std::string_view type_name = "AppGetRequest";
  static constexpr auto fields() {
    return field_list(field<&AppGetRequest::id>(1, "id"), field<&AppGetRequest::unscoped>(2, "unscoped"));
  }
  bool operator==(const AppGetRequest&) const = default;
};

/// Deploys a new app.
struct AppCreateRequest {
  std::optional<AppSpec> spec;

  static constexpr std::string_view type_name = "AppCreateRequest";
  static constexpr auto fields() { return field_list(field<&AppCreateRequest::spec>(1, "spec")); }
  bool operator==(const AppCreateRequest&) const = default;
};

/// Starts a stopped app.
using AppStartRequest = IdRequest<"AppStartRequest">;

/// Stops an app.
using AppStopRequest = IdRequest<"AppStopRequest">;

/// Deletes an app.
struct AppDeleteRequest {
  std::string id;
  bool force = false;

  static constexpr std::string_view type_name = "AppDeleteRequest";
  static constexpr auto fields() {
    return field_list(field<&AppDeleteRequest::id>(1, "id"), field<&AppDeleteRequest::force>(2, "force"));
  }
  bool operator==(const AppDeleteRequest&) const = default;
};

/// Sets one label of an app, or removes it when `value` is unset.
struct AppUpdateLabelRequest {
  std::string id;
  std::string name;
  std::optional<std::string> value;

  static constexpr std::string_view type_name = "AppUpdateLabelRequest";
  static constexpr auto fields() {
    return field_list(field<&AppUpdateLabelRequest::id>(1, "id"),
                      field<&AppUpdateLabelRequest::name>(2, "name"),
                      field<&AppUpdateLabelRequest::value>(3, "value"));
  }
  bool operator==(const AppUpdateLabelRequest&) const = default;
};

/// The new image of an app; also the body of the REST form of the change.
struct AppUpdateImageSpec {
  std::string url;

  static constexpr std::string_view type_name = "AppUpdateImageSpec";
  static constexpr auto fields() { return field_list(field<&AppUpdateImageSpec::url>(1, "url")); }
  bool operator==(const AppUpdateImageSpec&) const = default;
};

/// Changes the image of an app.
struct AppUpdateImageRequest {
  std::string id;
  std::optional<AppUpdateImageSpec> spec;

  static constexpr std::string_view type_name = "AppUpdateImageRequest";
  static constexpr auto fields() {
    return field_list(field<&AppUpdateImageRequest::id>(1, "id"),
                      field<&AppUpdateImageRequest::spec>(2, "spec"));
  }
  bool operator==(const AppUpdateImageRequest&) const = default;
};

/// The platform's answer to an image change.
struct AppUpdateImageResponse {
  std::string message;

  static constexpr std::string_view type_name = "AppUpdateImageResponse";
  static constexpr auto fields() { return field_list(field<&AppUpdateImageResponse::message>(1, "message")); }
  bool operator==(const AppUpdateImageResponse&) const = default;
};

/// Replaces the scaling strategy of an app.
struct AppUpdateScalingStrategyRequest {
  std::string id;
  std::optional<ScalingStrategy> spec;

  static constexpr std::string_view type_name = "AppUpdateScalingStrategyRequest";
  static constexpr auto fields() {
    return field_list(field<&AppUpdateScalingStrategyRequest::id>(1, "id"),
                      field<&AppUpdateScalingStrategyRequest::spec>(2, "spec"));
  }
  bool operator==(const AppUpdateScalingStrategyRequest&) const = default;
};

/// Starts a data synchronisation of an app's volumes.
struct AppDataSyncRequest {
  std::string app_id;
  std::optional<DataSyncSpec> spec;

  static constexpr std::string_view type_name = "AppDataSyncRequest";
  static constexpr auto fields() {
    return field_list(field<&AppDataSyncRequest::app_id>(1, "app_id"),
                      field<&AppDataSyncRequest::spec>(2, "spec"));
  }
  bool operator==(const AppDataSyncRequest&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Records used through their JSON form only

/// The changes of an app update; an unset field leaves the app's value as it is.
struct AppUpdate {
  std::optional<AppDeploymentStrategy> deployment_strategy;
  std::optional<std::string> url;
  std::optional<std::uint32_t> default_http_port;
  std::optional<std::uint32_t> grpc_port;
  std::vector<std::string> command;
  std::vector<EnvUpdate> env_vars;
  std::optional<std::string> flavor;
  std::optional<std::uint32_t> cpu;
  std::optional<std::uint32_t> gpu;
  std::optional<bool> reset_command;
  std::optional<Probe> probe;
  std::optional<Probe> liveness_probe;
  std::optional<RestartPolicy> restart_on_failure;
  std::optional<std::int32_t> restart_attempts;
  std::optional<std::uint32_t> flavor_count;

  static constexpr std::string_view type_name = "AppUpdate";
  static constexpr auto fields() {
    return field_list(
        field<&AppUpdate::deployment_strategy>(0, "deployment_strategy"), field<&AppUpdate::url>(0, "url"),
        field<&AppUpdate::default_http_port>(0, "default_http_port"),
        field<&AppUpdate::grpc_port>(0, "grpc_port"), field<&AppUpdate::command>(0, "command"),
        field<&AppUpdate::env_vars>(0, "env_vars"), field<&AppUpdate::flavor>(0, "flavor"),
        field<&AppUpdate::cpu>(0, "cpu"), field<&AppUpdate::gpu>(0, "gpu"),
        field<&AppUpdate::reset_command>(0, "reset_command"), field<&AppUpdate::probe>(0, "probe"),
        field<&AppUpdate::liveness_probe>(0, "liveness_probe"),
        field<&AppUpdate::restart_on_failure>(0, "restart_on_failure"),
        field<&AppUpdate::restart_attempts>(0, "restart_attempts"),
        field<&AppUpdate::flavor_count>(0, "flavor_count"));
  }
  bool operator==(const AppUpdate&) const = default;
};

/// An app id with its update: the body of the platform's REST app update. The protocol declares
/// the update as `appUpdate`, the one key its JSON form knows.
struct AppUpdateIdAndSpec {
  std::optional<AppUpdate> app_update;
  std::string id;

  static constexpr std::string_view type_name = "AppUpdateIdAndSpec";
  static constexpr auto fields() {
    return field_list(field<&AppUpdateIdAndSpec::app_update>(0, "app_update").json_only(),
                      field<&AppUpdateIdAndSpec::id>(0, "id"));
  }
  bool operator==(const AppUpdateIdAndSpec&) const = default;
};

/// An update request; its `app_update` carries the id again with the changes, under the one JSON key
/// `appUpdate`.
struct AppUpdateRequest {
  std::string id;
  std::optional<AppUpdateIdAndSpec> app_update;

  static constexpr std::string_view type_name = "AppUpdateRequest";
  static constexpr auto fields() {
    return field_list(field<&AppUpdateRequest::id>(0, "id"),
                      field<&AppUpdateRequest::app_update>(0, "app_update").json_only());
  }
  bool operator==(const AppUpdateRequest&) const = default;
};

/// Changes the scaling strategy of an app.
struct AppEditRequest {
  std::string id;
  std::optional<ScalingStrategy> scaling_strategy;

  static constexpr std::string_view type_name = "AppEditRequest";
  static constexpr auto fields() {
    return field_list(field<&AppEditRequest::id>(0, "id"),
                      field<&AppEditRequest::scaling_strategy>(0, "scaling_strategy"));
  }
  bool operator==(const AppEditRequest&) const = default;
};

/// Changes the restart policy of an app.
struct AppRestartPolicyRequest {
  std::string id;
  std::optional<RestartPolicy> spec;

  static constexpr std::string_view type_name = "AppRestartPolicyRequest";
  static constexpr auto fields() {
    return field_list(field<&AppRestartPolicyRequest::id>(0, "id"),
                      field<&AppRestartPolicyRequest::spec>(0, "spec"));
  }
  bool operator==(const AppRestartPolicyRequest&) const = default;
};

/// Reads an app's logs: by page, from the tail, from a point in time or following them, for one
/// replica.
struct AppLogRequest {
  std::string id;
  std::uint32_t page = 0;
  std::uint32_t size = 0;
  std::string replica;
  std::uint32_t tail = 0;
  bool follow = false;
  std::optional<std::uint64_t> since;

  static constexpr std::string_view type_name = "AppLogRequest";
  static constexpr auto fields() {
    return field_list(field<&AppLogRequest::id>(0, "id"), field<&AppLogRequest::page>(0, "page"),
                      field<&AppLogRequest::size>(0, "size"), field<&AppLogRequest::replica>(0, "replica"),
                      field<&AppLogRequest::tail>(0, "tail"), field<&AppLogRequest::follow>(0, "follow"),
                      field<&AppLogRequest::since>(0, "since"));
  }
  bool operator==(const AppLogRequest&) const = default;
};

/// One piece of log text.
struct AppLogResponse {
  std::string message;

  static constexpr std::string_view type_name = "AppLogResponse";
  static constexpr auto fields() { return field_list(field<&AppLogResponse::message>(0, "message")); }
  bool operator==(const AppLogResponse&) const = default;
};

/// Asks for the command line an app stands for; `spec` holds the whole app.
struct AppCliCommandRequest {
  std::optional<App> spec;

  static constexpr std::string_view type_name = "AppCliCommandRequest";
  static constexpr auto fields() { return field_list(field<&AppCliCommandRequest::spec>(0, "spec")); }
  bool operator==(const AppCliCommandRequest&) const = default;
};

/// The command line text.
struct AppCliCommandResponse {
  std::string command;

  static constexpr std::string_view type_name = "AppCliCommandResponse";
  static constexpr auto fields() { return field_list(field<&AppCliCommandResponse::command>(0, "command")); }
  bool operator==(const AppCliCommandResponse&) const = default;
};

}  // namespace zembu_grpc::ai::v1

/// Every message of this header, once. Their codecs are compiled in app_codecs.cpp only; the
/// tests that run over every message iterate this same list.
#define ZEMBU_V1_APP_MESSAGES(X)                         \
  X(zembu_grpc::ai::v1::AppState)                        \
  X(zembu_grpc::ai::v1::AppSpec)                         \
  X(zembu_grpc::ai::v1::AppStateHistory)                 \
  X(zembu_grpc::ai::v1::AppStatus)                       \
  X(zembu_grpc::ai::v1::App)                             \
  X(zembu_grpc::ai::v1::AppList)                         \
  X(zembu_grpc::ai::v1::AppImage)                        \
  X(zembu_grpc::ai::v1::AppGetAllRequest)                \
  X(zembu_grpc::ai::v1::AppGetRequest)                   \
  X(zembu_grpc::ai::v1::AppCreateRequest)                \
  X(zembu_grpc::ai::v1::AppDeleteRequest)                \
  X(zembu_grpc::ai::v1::AppUpdateLabelRequest)           \
  X(zembu_grpc::ai::v1::AppUpdateImageSpec)              \
  X(zembu_grpc::ai::v1::AppUpdateImageRequest)           \
  X(zembu_grpc::ai::v1::AppUpdateImageResponse)          \
  X(zembu_grpc::ai::v1::AppUpdateScalingStrategyRequest) \
  X(zembu_grpc::ai::v1::AppDataSyncRequest)              \
  X(zembu_grpc::ai::v1::AppUpdate)                       \
  X(zembu_grpc::ai::v1::AppUpdateIdAndSpec)              \
  X(zembu_grpc::ai::v1::AppUpdateRequest)                \
  X(zembu_grpc::ai::v1::AppEditRequest)                  \
  X(zembu_grpc::ai::v1::AppRestartPolicyRequest)         \
  X(zembu_grpc::ai::v1::AppLogRequest)                   \
  X(zembu_grpc::ai::v1::AppLogResponse)                  \
  X(zembu_grpc::ai::v1::AppCliCommandRequest)            \
  X(zembu_grpc::ai::v1::AppCliCommandResponse)           \
  X(zembu_grpc::ai::v1::AppStartRequest)                 \
  X(zembu_grpc::ai::v1::AppStopRequest)
ZEMBU_V1_APP_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_APP_MESSAGES(ZEMBU_DECLARE_VIEW)
