// The platform operations of the user's account: application tokens, private container registries
// and the identity behind the client's credentials. Each tries its gRPC service first and sends one
// REST request when that road fails (remote.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_common/utils/paging.hpp>
#include <zembu_grpc/ai/v1/registry.hpp>

namespace zembu_common::ai::dez {

/// Creates an application token with `spec`; the token the platform made, its value included. A
/// creation that may have reached the platform over gRPC is never sent again over REST.
std::expected<zembu_grpc::ai::v1::Token, error::Error> token_create(
    const DezClient& client, const zembu_grpc::ai::v1::TokenSpec& spec);

/// Deletes the token `id`.
std::expected<void, error::Error> token_delete(const DezClient& client, std::string_view id);

/// Gives the token `id` a new value; the renewed token. Like a creation, never sent twice.
std::expected<zembu_grpc::ai::v1::Token, error::Error> token_renew(const DezClient& client,
                                                                   std::string_view id);

/// One page of tokens; an absent page or size is 0 over gRPC and no query pair over REST.
std::expected<model::utils::Page<zembu_grpc::ai::v1::Token>, error::Error> token_list(
    const DezClient& client, std::optional<std::uint32_t> page, std::optional<std::uint32_t> size);

/// Every token, page after page from page 1 with the platform's page size, as the paging task
/// streams them.
utils::paging::PagedStream<zembu_grpc::ai::v1::Token, error::Error> token_list_all(DezClient client);

/// Declares `registry` (its url, username and password); the registry the platform made. A creation
/// that may have reached the platform over gRPC is never sent again over REST.
std::expected<zembu_grpc::ai::v1::Registry, error::Error> registry_add(
    const DezClient& client, const zembu_grpc::ai::v1::Registry& registry);

/// Changes the registry `id`: each field of `update` that is present is sent, an empty one included.
std::expected<void, error::Error> registry_update(const DezClient& client, std::string_view id,
                                                  const zembu_grpc::ai::v1::RegistryUpdate& update);

/// Deletes the registry `id`.
std::expected<void, error::Error> registry_delete(const DezClient& client, std::string_view id);

/// The registry `id`.
std::expected<zembu_grpc::ai::v1::Registry, error::Error> registry_get(const DezClient& client,
                                                                       std::string_view id);

/// One page of the user's private registries; paging as token_list.
std::expected<model::utils::Page<zembu_grpc::ai::v1::Registry>, error::Error> registry_list(
    const DezClient& client, std::optional<std::uint32_t> page, std::optional<std::uint32_t> size);

/// Every private registry, page after page from page 1 with the platform's page size.
utils::paging::PagedStream<zembu_grpc::ai::v1::Registry, error::Error> registry_list_all(DezClient client);

/// The identity behind the client's credentials: name, quotas, role, tenant, token kind. Safe to
/// call to prove a token: it changes nothing on the platform.
std::expected<zembu_grpc::ai::v1::Me, error::Error> me(const DezClient& client);

}  // namespace zembu_common::ai::dez
