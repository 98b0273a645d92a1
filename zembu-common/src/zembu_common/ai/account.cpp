/*
 * Describes each account operation once for both transports and leaves the sending to the helpers
 * of remote.hpp. An operation names its gRPC method as a template argument, then passes the
 * client, its event texts, the gRPC request fields and the equivalent REST request. The helper
 * chosen fixes the result's shape: remote for a message, remote_done for bare success, remote_page
 * for one page. The two list_all functions build streams on the single-page calls, and nothing
 * here keeps state between calls.
 */
#include <array>
#include <zembu_common/ai/account.hpp>
#include <zembu_common/ai/remote.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/ai/v1/services.hpp>

namespace zembu_common::ai::dez {

namespace {

namespace v1 = zembu_grpc::ai::v1;
using error::Error;
using Tokens = v1::TokenService;
using Registries = v1::RegistryService;

// The texts are positional: client failure, gRPC result, gRPC call failure, REST notice. All four
// are plain text, so two swapped entries would still compile and merely describe the wrong step.
constexpr Events kTokenCreate{"Error creating token gRPC client : ", "gRPC result for token : ",
                              "Error creating token through gRPC : ", "Create token using REST API"};
constexpr Events kTokenDelete{"Error deleting token gRPC client : ", "gRPC result for token deletion : ",
                              "Error deleting token through gRPC : ", "Delete token using REST API"};
constexpr Events kTokenRenew{"Error renewing token gRPC client : ", "gRPC result for token renewal : ",
                             "Error renewing token through gRPC : ", "Renew token using REST API"};
constexpr Events kTokenList{"Error listing token gRPC client : ", "gRPC result for token list : ",
                            "Error listing token through gRPC : ", "Listing tokens using REST API"};

// Shared by the five registry operations, so this text alone does not tell which of them failed to
// get a client; their other three texts do.
constexpr std::string_view kRegistryMissing = "Error getting registry gRPC client : ";

constexpr Events kRegistryAdd{kRegistryMissing, "gRPC result for get Registry creation : ",
                              "Error creating Registry through gRPC : ", "Create Registry using REST API"};
constexpr Events kRegistryUpdate{kRegistryMissing, "gRPC result for get Registry update : ",
                                 "Error updating Registry through gRPC : ", "Update Registry using REST API"};
constexpr Events kRegistryDelete{kRegistryMissing, "gRPC result for get Registry deletion : ",
                                 "Error deleting Registry through gRPC : ", "Delete Registry using REST API"};
constexpr Events kRegistryGet{
    kRegistryMissing, "gRPC result for get Registry information : ",
    "Error getting Registry information through gRPC : ", "Get Registry using REST API"};
constexpr Events kRegistryList{
    kRegistryMissing, "gRPC result for registry list : ", "Error getting registry list through gRPC : ",
    "Get registry list using REST API"};

constexpr Events kMe{"Error getting me gRPC client : ", "gRPC result for get Me information : ",
                     "Error getting Me information through gRPC : ", "Get Me using REST API"};

// A token answer carries the token's value as status.value, a name the usual masking does not
// take for a secret.
constexpr auto kTokenSecrets = log::secret_keys_and("value");

/// The query of a list request: page, then size, each only when given.
std::vector<QueryPair> paging_query(std::optional<std::uint32_t> page, std::optional<std::uint32_t> size) {
  // Starts from an empty query, so the paging pairs are its only content: page 2 without a size
  // gives the page pair alone.
  return utils::util::PageQueryParams{page, size}.enrich_query({});
}

}  // namespace

// The same `spec` feeds both roads, as a gRPC field and as the JSON body. The extra secret keys
// are needed because the answer holds the new token's value.
std::expected<v1::Token, Error> token_create(const DezClient& c, const v1::TokenSpec& spec) {
  return remote<Tokens::TokenNew>(
      c, kTokenCreate, {.token_spec = spec},
      {.method = "POST", .segments = {"token"}, .body = json_body(spec), .secret_keys = kTokenSecrets});
}

// Success carries no token back, hence remote_done and no extra secret keys.
std::expected<void, Error> token_delete(const DezClient& c, std::string_view id) {
  return remote_done<Tokens::TokenDelete>(c, kTokenDelete, {.id = std::string(id)},
                                          {.method = "DELETE", .segments = {"token", id}});
}

// The id sits in the middle of the REST path: for `t1` the segments are token, t1, renew. There is
// no body, but the answer holds a fresh value, so it needs the token masking too.
std::expected<v1::Token, Error> token_renew(const DezClient& c, std::string_view id) {
  return remote<Tokens::TokenRenew>(
      c, kTokenRenew, {.id = std::string(id)},
      {.method = "POST", .segments = {"token", id, "renew"}, .secret_keys = kTokenSecrets});
}

std::expected<model::utils::Page<v1::Token>, Error> token_list(const DezClient& c,
                                                               std::optional<std::uint32_t> page,
                                                               std::optional<std::uint32_t> size) {
  // Over gRPC an absent page and an explicit 0 look the same; over REST they differ, since only a
  // given value becomes a query pair.
  return remote_page<Tokens::TokenGetAll>(
      c, kTokenList, {.page = page.value_or(0), .size = size.value_or(0)},
      {.segments = {"token"}, .query = paging_query(page, size), .secret_keys = kTokenSecrets});
}

// The client is taken by value and moved into the stream, and the lambda captures nothing, so
// fetching later pages does not depend on the caller's variables. The paging helper supplies each
// page number.
utils::paging::PagedStream<v1::Token, Error> token_list_all(DezClient client) {
  return utils::paging::list_all_paginated(
      std::move(client), [](DezClient c, std::uint32_t page) { return token_list(c, page, std::nullopt); });
}

std::expected<v1::Registry, Error> registry_add(const DezClient& c, const v1::Registry& registry) {
  return remote<Registries::RegistryNew>(
      c, kRegistryAdd, {.registry = registry},
      {.method = "POST", .segments = {"registry"}, .body = json_body(registry)});
}

// The id travels apart from the change: a field beside the update over gRPC, a path segment over
// REST, where the body is the update alone.
std::expected<void, Error> registry_update(const DezClient& c, std::string_view id,
                                           const v1::RegistryUpdate& update) {
  return remote_done<Registries::RegistryUpdate>(
      c, kRegistryUpdate, {.id = std::string(id), .registry_update = update},
      {.method = "PUT", .segments = {"registry", id}, .body = json_body(update)});
}

std::expected<void, Error> registry_delete(const DezClient& c, std::string_view id) {
  return remote_done<Registries::RegistryDelete>(c, kRegistryDelete, {.id = std::string(id)},
                                                 {.method = "DELETE", .segments = {"registry", id}});
}

std::expected<v1::Registry, Error> registry_get(const DezClient& c, std::string_view id) {
  return remote<Registries::RegistryGet>(c, kRegistryGet, {.id = std::string(id)},
                                         {.segments = {"registry", id}});
}

// Absent paging values are handled as in token_list, but no extra secret keys are added to the
// request.
std::expected<model::utils::Page<v1::Registry>, Error> registry_list(const DezClient& c,
                                                                     std::optional<std::uint32_t> page,
                                                                     std::optional<std::uint32_t> size) {
  return remote_page<Registries::RegistryGetAll>(
      c, kRegistryList, {.page = page.value_or(0), .size = size.value_or(0)},
      {.segments = {"registry"}, .query = paging_query(page, size)});
}

// Same ownership as token_list_all: the stream gets its own client, and each step is one
// registry_list call with no size.
utils::paging::PagedStream<v1::Registry, Error> registry_list_all(DezClient client) {
  return utils::paging::list_all_paginated(std::move(client), [](DezClient c, std::uint32_t page) {
    return registry_list(c, page, std::nullopt);
  });
}

// Both requests are empty of arguments: the client's credentials alone decide whose identity comes
// back.
std::expected<v1::Me, Error> me(const DezClient& c) {
  return remote<v1::MeService::MeGet>(c, kMe, {}, {.segments = {"me"}});
}

}  // namespace zembu_common::ai::dez
