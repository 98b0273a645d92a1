// The platform operations on data stores: register, read, list, remove and update them, and fetch
// the temporary credentials of one. Each tries the data-store service over gRPC first and sends one
// REST request when that road fails (remote.hpp); `data_authenticate` departs from that frame as
// its comment says.
#pragma once

#include <expected>
#include <string_view>
#include <vector>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_grpc/ai/v1/datastore.hpp>

namespace zembu_common::ai::dez {

/// Registers `store`, asking the platform to skip its connection check when `skip_connection_check`
/// (sent over REST as skipDataStoreConnectionCheck=true or false, always). A registration that may
/// have reached the platform over gRPC is never sent again over REST: its gRPC error is the result.
std::expected<void, error::Error> data_store_add(const DezClient& client, zembu_grpc::ai::v1::DataStore store,
                                                 bool skip_connection_check);

/// The data store registered as `alias`.
std::expected<zembu_grpc::ai::v1::DataStore, error::Error> data_store_get(const DezClient& client,
                                                                          std::string_view alias);

/// Every data store, in the platform's order: one request, no paging.
std::expected<std::vector<zembu_grpc::ai::v1::DataStore>, error::Error> data_store_list(
    const DezClient& client);

/// Removes the data store registered as `alias`.
std::expected<void, error::Error> data_store_remove(const DezClient& client, std::string alias);

/// Replaces the settings of the data store named by `store.alias`; over REST a PATCH on "data"
/// with the record as body (the alias travels only there).
std::expected<void, error::Error> data_store_update(const DezClient& client,
                                                    zembu_grpc::ai::v1::DataStore store);

/// The temporary credentials of the data store `alias`. Unlike the other operations, a failed
/// gRPC call is the result (no REST request follows); REST is tried only when there is no service
/// client or the reply's map reads as no kind of credentials. A refused or unsent REST request
/// ends with "failed to get temporary auth token for <alias>". Credential texts that reach an
/// event or an error have their secret values masked.
std::expected<DataCredentials, error::Error> data_authenticate(const DezClient& client,
                                                               std::string_view alias);

}  // namespace zembu_common::ai::dez
