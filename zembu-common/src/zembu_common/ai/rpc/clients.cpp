#include <fmt/format.h>

#include <algorithm>
#include <vector>
#include <zembu_common/ai/dez_log.hpp>
#include <zembu_common/ai/rpc/clients.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_grpc/debug.hpp>

namespace zembu_common::ai::rpc {

using dez::logger;

namespace {

/// The end of the message of a call whose credentials were refused before sending.
constexpr std::string_view kUnusableSuffix = " unusable as gRPC metadata";
/// The metadata layer's reason for refusing a value.
constexpr std::string_view kRefusedValue = "failed to parse metadata value";

/// Whether gRPC text metadata carries `value` whole.
bool carried(std::string_view value) {
  return !utils::http::uncarried(value, utils::http::HeaderRoad::grpc);
}

/// Sets `key` to `value`, replacing every earlier value of the key.
void insert(Metadata& metadata, std::string_view key, std::string value) {
  std::erase_if(metadata, [&](const auto& entry) { return entry.first == key; });
  metadata.emplace_back(key, std::move(value));
}

/// `Request { metadata: {"key": "value", ...} }`, values of secret keys masked; a bearer value keeps
/// its scheme so that the log still tells what kind of credential went out.
std::string request_debug(const Metadata& metadata) {
  std::string out = "Request { metadata: {";
  const char* separator = "";
  for (const auto& [key, value] : metadata) {
    out += separator;
    separator = ", ";
    zembu_grpc::debug::write_string(out, key);
    out += ": ";
    if (!log::contains_fragment(key, log::kSecretHeaderFragments))
      zembu_grpc::debug::write_string(out, value);
    else if (value.starts_with("Bearer "))
      zembu_grpc::debug::write_string(out, std::string("Bearer ") + std::string(log::kMask));
    else
      zembu_grpc::debug::write_string(out, log::kMask);
  }
  return out += "} }";
}

}  // namespace

std::expected<void, error::GrpcStatus> AddAuthorizationMetadataInterceptor::call(Metadata& metadata) const {
  std::string unusable;
  error::GrpcCode code = error::GrpcCode::InvalidArgument;
  if (access_token_) {
    std::string value = "Bearer " + access_token_->expose();
    if (carried(value)) {
      insert(metadata, "authorization", std::move(value));
    } else {
      logger.debug(fmt::format("Could not parse bearer token metadata : {}", kRefusedValue));
      unusable = "access token";
      code = error::GrpcCode::Unauthenticated;
    }
  }
  if (project_id_) {
    if (carried(*project_id_)) {
      insert(metadata, "x-project-id", *project_id_);
    } else {
      logger.debug(fmt::format("Could not parse project id metadata : {}", kRefusedValue));
      unusable += unusable.empty() ? "project id" : " and project id";
    }
  }
  // Sending without the credentials would only earn a refusal or, worse, act outside the project;
  // failing here lets the caller take its other road, which reports the value properly.
  if (!unusable.empty())
    return std::unexpected(
        error::GrpcStatus{.code = code, .message = unusable + std::string(kUnusableSuffix), .unsent = true});
  if (logger.debug.enabled()) logger.debug("Intercepting request: " + request_debug(metadata));
  return {};
}

std::expected<std::string, error::GrpcStatus> ClientCore::send(std::string_view path,
                                                               std::string_view request) const {
  Metadata metadata;
  if (auto accepted = interceptor_.call(metadata); !accepted)
    return std::unexpected(std::move(accepted).error());
  return channel_.unary(std::string(path), request, metadata);
}

GrpcClients GrpcClients::build(const Channel& channel, utils::secret::Secret token,
                               std::optional<std::string> project_id) {
  const AddAuthorizationMetadataInterceptor interceptor(std::move(token), std::move(project_id));
  GrpcClients clients;
  clients_detail::for_each_member(
      [&]<class Slot>(Slot) { (clients.*Slot::member).emplace(channel, interceptor); });
  return clients;
}

}  // namespace zembu_common::ai::rpc
