// The platform operations on app deployments: read, list, create, synchronise data, stop, start,
// delete, label, scale, change the image and update. Each tries the app service over gRPC first and
// sends one REST request when that road fails (remote.hpp); `app_update` is REST only. The logs of
// an app are read through logs.hpp.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/ai/list_query.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_common/utils/paging.hpp>
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/ai/v1/scaling.hpp>

namespace zembu_common::ai::dez {

/// The arguments of `app_list`, in the order of the call.
using AppListQuery = ListQuery;

/// The app `id`.
std::expected<zembu_grpc::ai::v1::App, error::Error> app_get(const DezClient& client, std::string_view id);

/// One page of apps. Without an order the gRPC road asks for "desc" while REST names none; a state
/// name that is no app state is sent over REST only.
std::expected<model::utils::Page<zembu_grpc::ai::v1::App>, error::Error> app_list(const DezClient& client,
                                                                                  AppListQuery query);

/// Every app of `query`'s states, sort keys and selector, page after page from page 1 in pages of
/// the platform's default size (`query.page` is not used), as the paging task streams them.
utils::paging::PagedStream<zembu_grpc::ai::v1::App, error::Error> app_list_all(DezClient client,
                                                                               AppListQuery query);

/// Changes the settings `update.app_update` holds of the app `update.id`; the updated app. REST only.
std::expected<zembu_grpc::ai::v1::App, error::Error> app_update(
    const DezClient& client, const zembu_grpc::ai::v1::AppUpdateIdAndSpec& update);

/// Starts the synchronisation of the app's volumes (or of `volume` alone) in `direction`; the
/// synchronisation the platform made. Marked manual over gRPC only. A request that may have reached
/// the platform over gRPC is never sent again over REST: its gRPC error is the result.
std::expected<zembu_grpc::ai::v1::DataSync, error::Error> app_data_sync(
    const DezClient& client, std::string_view id,
    const zembu_grpc::ai::v1::data_sync_direction::DataSyncDirection& direction,
    std::optional<std::string> volume);

/// Stops the app.
std::expected<void, error::Error> app_stop(const DezClient& client, std::string_view id);

/// Starts the stopped app again.
std::expected<void, error::Error> app_start(const DezClient& client, std::string_view id);

/// Deletes the app; `force` is sent as the query pair force=true over REST.
std::expected<void, error::Error> app_delete(const DezClient& client, std::string_view id, bool force);

/// Creates an app from `spec`; the app the platform made. A creation that may have reached the
/// platform over gRPC is never sent again over REST: its gRPC error is the result.
std::expected<zembu_grpc::ai::v1::App, error::Error> app_run(const DezClient& client,
                                                             const zembu_grpc::ai::v1::AppSpec& spec);

/// Sets the label `update.name` to `update.value`, or removes it when the value is absent.
std::expected<void, error::Error> app_set_label(const DezClient& client, std::string_view id,
                                                const zembu_grpc::ai::v1::LabelUpdate& update);

/// Replaces the app's scaling strategy with `strategy`, unchecked.
std::expected<void, error::Error> app_scale(const DezClient& client, std::string_view id,
                                            const zembu_grpc::ai::v1::ScalingStrategy& strategy);

/// Replaces the app's image; the platform's message over gRPC, the answer's body unread over REST
/// (either may be empty).
std::expected<std::string, error::Error> app_update_image(
    const DezClient& client, std::string_view id, const zembu_grpc::ai::v1::AppUpdateImageSpec& image);

}  // namespace zembu_common::ai::dez
