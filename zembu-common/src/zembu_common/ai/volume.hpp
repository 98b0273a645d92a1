// The platform operations on the project's standalone user volumes: create, read, list and delete
// them. REST only: one request each, no retry.
#pragma once

#include <expected>
#include <string_view>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_common/utils/paging.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/ai/v1/volume.hpp>

namespace zembu_common::ai::dez {

/// Creates a volume from `spec`; the volume the platform made. Sent once.
std::expected<zembu_grpc::ai::v1::UserVolume, error::Error> volume_create(
    const DezClient& client, const zembu_grpc::ai::v1::UserVolumeCreate& spec);

/// The volume `id`.
std::expected<zembu_grpc::ai::v1::UserVolume, error::Error> volume_get(const DezClient& client,
                                                                       std::string_view id);

/// One page of volumes; an absent page or size sends no pair.
std::expected<model::utils::Page<zembu_grpc::ai::v1::UserVolume>, error::Error> volume_list(
    const DezClient& client, utils::util::PageQueryParams page);

/// Every volume, page after page from page 1 with the platform's page size.
utils::paging::PagedStream<zembu_grpc::ai::v1::UserVolume, error::Error> volume_list_all(DezClient client);

/// Deletes the volume `id`; the answer's body is not read.
std::expected<void, error::Error> volume_delete(const DezClient& client, std::string_view id);

}  // namespace zembu_common::ai::dez
