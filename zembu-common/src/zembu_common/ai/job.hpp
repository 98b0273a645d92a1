// The platform operations on training jobs: read, submit, list, synchronise data, stop, delete,
// label and patch. Each tries the job service over gRPC first and sends one REST request when
// that road fails (remote.hpp); `job_data_sync` is REST only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/ai/list_query.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_common/utils/paging.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/ai/v1/job.hpp>

namespace zembu_common::ai::dez {

/// The arguments of `job_list`, in the order of the call.
using JobListQuery = ListQuery;

/// The job `id`.
std::expected<zembu_grpc::ai::v1::Job, error::Error> job_get(const DezClient& client, std::string_view id);

/// Submits `spec`; the job the platform created. A submission that may have reached the platform
/// over gRPC is never sent again over REST: its gRPC error is the result.
std::expected<zembu_grpc::ai::v1::Job, error::Error> job_submit(const DezClient& client,
                                                                const zembu_grpc::ai::v1::JobSpec& spec);

/// One page of jobs. Without an order the gRPC road asks for "desc" while REST names none; without
/// paging gRPC sends 0 while REST sends no pair.
std::expected<model::utils::Page<zembu_grpc::ai::v1::Job>, error::Error> job_list(const DezClient& client,
                                                                                  JobListQuery query);

/// Every job of `query`, page after page from page 1 in pages of `query.page.size` (the platform's
/// default when absent), as the paging task streams them.
utils::paging::PagedStream<zembu_grpc::ai::v1::Job, error::Error> job_list_all(DezClient client,
                                                                               JobListQuery query);

/// Starts the synchronisation of the job's volumes (or of `volume` alone) in `direction`; REST only.
std::expected<zembu_grpc::ai::v1::DataSync, error::Error> job_data_sync(
    const DezClient& client, std::string_view id,
    const zembu_grpc::ai::v1::data_sync_direction::DataSyncDirection& direction,
    std::optional<std::string> volume);

/// Stops the job.
std::expected<void, error::Error> job_kill(const DezClient& client, std::string_view id);

/// Deletes the job; `force` is sent as the query pair force=true over REST.
std::expected<void, error::Error> job_delete(const DezClient& client, std::string_view id, bool force);

/// Sets the label `update.name` to `update.value`, or removes it when the value is absent.
std::expected<void, error::Error> job_set_label(const DezClient& client, std::string_view id,
                                                const zembu_grpc::ai::v1::LabelUpdate& update);

/// Changes the job's timeout and restart-on-timeout switch; absent fields are left as they are.
std::expected<void, error::Error> job_spec_patch(const DezClient& client, std::string_view id,
                                                 zembu_grpc::ai::v1::JobSpecUpdate update);

}  // namespace zembu_common::ai::dez
