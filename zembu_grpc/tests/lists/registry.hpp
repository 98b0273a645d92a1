// The registry messages, for the tests that run over every message type.
#pragma once

#include <zembu_grpc/ai/v1/registry.hpp>

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every registry message with a wire form.
using RegistryWireMessages =
    TypeList<ai::v1::TokenKind, ai::v1::Role, ai::v1::Registry, ai::v1::RegistryUpdate,
             ai::v1::RegistryNewRequest, ai::v1::RegistryGetRequest, ai::v1::RegistryGetAllRequest,
             ai::v1::RegistryUpdateRequest, ai::v1::RegistryDeleteRequest, ai::v1::RegistryList,
             ai::v1::Token, ai::v1::TokenSpec, ai::v1::TokenStatus, ai::v1::TokenNewRequest,
             ai::v1::TokenGetAllRequest, ai::v1::TokenDeleteRequest, ai::v1::TokenRenewRequest,
             ai::v1::TokenList, ai::v1::Me, ai::v1::ProjectQuotas>;
/// The registry messages that arrive at the top level, one per gRPC answer.
using RegistryAnswerMessages =
    TypeList<ai::v1::Registry, ai::v1::RegistryList, ai::v1::Token, ai::v1::TokenList, ai::v1::Me>;

}  // namespace zembu_grpc::testing
