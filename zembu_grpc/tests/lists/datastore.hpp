// The datastore messages, for the tests that run over every message type.
#pragma once

#include <zembu_grpc/ai/v1/datastore.hpp>

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every datastore message with a wire form.
using DatastoreWireMessages =
    TypeList<ai::v1::DataStoreOwner, ai::v1::DataStoreType, ai::v1::DataStore, ai::v1::Credentials,
             ai::v1::GitCredentials, ai::v1::HttpsBasicAuth, ai::v1::SshKeyPair, ai::v1::S3Credentials,
             ai::v1::DataStoreNewRequest, ai::v1::DataStoreEditRequest, ai::v1::DataStoreGetRequest,
             ai::v1::DataStoreGetAuthRequest, ai::v1::DataStoreDeleteRequest, ai::v1::DataStoreGetAllRequest,
             ai::v1::DataStoreList>;
/// The datastore messages that arrive at the top level, one per gRPC answer.
using DatastoreAnswerMessages = TypeList<ai::v1::DataStore, ai::v1::DataStoreList>;

}  // namespace zembu_grpc::testing
