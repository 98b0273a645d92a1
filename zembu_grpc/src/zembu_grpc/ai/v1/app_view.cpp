// The views of every message of app.hpp, compiled once.
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(AppState, AppList, AppGetAllRequest, AppGetRequest, AppCreateRequest, AppDeleteRequest,
                   AppUpdateLabelRequest, AppUpdateImageSpec, AppUpdateImageRequest, AppUpdateImageResponse,
                   AppUpdateScalingStrategyRequest, AppDataSyncRequest, AppUpdate, AppUpdateIdAndSpec,
                   AppUpdateRequest, AppEditRequest, AppRestartPolicyRequest, AppLogRequest, AppLogResponse,
                   AppCliCommandRequest, AppCliCommandResponse, AppStartRequest, AppStopRequest)

/// The command reads as typed; the deletion flag and the shutdown strategy are for tables only.
constexpr auto describe_view(const AppSpec*) {
  using namespace zembu_grpc::view;
  return family<AppSpec>()
      .with<&AppSpec::command>(as(display::reformat_command))
      .with<&AppSpec::deletion_requested>(hidden())
      .with<&AppSpec::env_vars>(as(display::reformat_env))
      .with<&AppSpec::image>(heading("IMAGE"))
      .with<&AppSpec::shutdown>(hidden());
}

/// One row of the status's history table.
constexpr auto describe_view(const AppStateHistory*) {
  using namespace zembu_grpc::view;
  return family<AppStateHistory>().with<&AppStateHistory::date>(as(date)).with<&AppStateHistory::state>(
      as(display::color_status_from_app_state));
}

/// Addresses underlined, the state in its colour, the history as a table; the transition date
/// (shown as the platform wrote it) and the deletion flag are for tables only.
constexpr auto describe_view(const AppStatus*) {
  using namespace zembu_grpc::view;
  return family<AppStatus>()
      .with<&AppStatus::available_replicas>(heading("REPLICAS"))
      .with<&AppStatus::history>(table())
      .with<&AppStatus::info_url>(as(display::maybe_underlined))
      .with<&AppStatus::last_transition_date>(hidden())
      .with<&AppStatus::state>(heading("STATE"), as(display::color_status_from_app_state))
      .with<&AppStatus::url>(heading("URL"), as(display::maybe_underlined))
      .with<&AppStatus::grpc_address>(heading("gRPC Address"), as(display::maybe_underlined))
      .with<&AppStatus::deleted>(hidden());
}

/// Dates shown as dates, and the one-phrase scaling summary as a column of tables.
constexpr auto describe_view(const App*) {
  using namespace zembu_grpc::view;
  return family<App>()
      .with<&App::created_at>(as(date))
      .with<&App::updated_at>(as(date))
      .append(extra(display::ScalingStrategySummary::from))
      .default_columns("id", "status.state", "spec.image", "status.available_replicas", "scaling_strategy");
}

/// Only lists of app images are printed: their rows leave out the logo, licensing and partner.
constexpr auto describe_view(const AppImage*) {
  using namespace zembu_grpc::view;
  return family<AppImage>().default_columns("id", "name", "description", "doc_url", "versions");
}

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_APP_MESSAGES(ZEMBU_DEFINE_VIEW)
