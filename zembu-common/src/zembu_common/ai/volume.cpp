/*
 * Describes each operation on user volumes as one REST request under "volume" and returns the
 * shared helpers' result or error unchanged; listing everything repeats the single-page request.
 */
#include <zembu_common/ai/remote.hpp>
#include <zembu_common/ai/volume.hpp>
#include <zembu_common/model/pages.hpp>

namespace zembu_common::ai::dez {

namespace v1 = zembu_grpc::ai::v1;
using error::Error;

std::expected<v1::UserVolume, Error> volume_create(const DezClient& c, const v1::UserVolumeCreate& spec) {
  return rest_json<v1::UserVolume>(c, {.method = "POST", .segments = {"volume"}, .body = json_body(spec)});
}

std::expected<v1::UserVolume, Error> volume_get(const DezClient& c, std::string_view id) {
  return rest_json<v1::UserVolume>(c, {.segments = {"volume", id}});
}

std::expected<model::utils::Page<v1::UserVolume>, Error> volume_list(const DezClient& c,
                                                                     utils::util::PageQueryParams page) {
  // The query starts empty, so paging parameters are its only source.
  return rest_json<model::utils::Page<v1::UserVolume>>(
      c, {.segments = {"volume"}, .query = page.enrich_query({})});
}

utils::paging::PagedStream<v1::UserVolume, Error> volume_list_all(DezClient client) {
  // The lambda captures nothing and receives the client as an argument, so it holds no reference
  // to the caller's variable.
  return utils::paging::list_all_paginated(std::move(client), [](DezClient c, std::uint32_t page) {
    // Size stays unset on every fetch: changing it between pages could skip or repeat volumes.
    return volume_list(c, {.page = page, .size = std::nullopt});
  });
}

std::expected<void, Error> volume_delete(const DezClient& c, std::string_view id) {
  return rest_empty(c, {.method = "DELETE", .segments = {"volume", id}});
}

}  // namespace zembu_common::ai::dez
