#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/dez_log.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/http_client.hpp>

namespace zembu_common::ai::dez {

using utils::http::Url;
using utils::http::UserAgent;

DezClient DezClient::make(Url api_http_url, Url api_ws_url, std::optional<Url> admin_api_http_url,
                          UserAgent user_agent, std::optional<std::string> project_id,
                          const std::optional<Url>& grpc_url, const std::optional<Url>& admin_grpc_url) {
  DezClient client{
      .api_http_url = std::move(api_http_url),
      .admin_api_http_url = std::move(admin_api_http_url),
      .api_ws_url = std::move(api_ws_url),
      .access_token = std::nullopt,
      .http_client = utils::http_client::HttpClient::make(),
      .project_id = std::move(project_id),
      .user_agent = std::move(user_agent),
      .grpc_channels = {},
      .grpc_clients = std::make_shared<const rpc::GrpcClients>(),
  };
  // One after the other: the administration channel is rarely configured, and a parallel connect
  // would only hide which of the two failed in the log.
  client.grpc_channels.grpc_channel = GrpcChannels::get_grpc_channel(grpc_url);
  client.grpc_channels.admin_grpc_channel = GrpcChannels::get_grpc_channel(admin_grpc_url);
  return client;
}

void DezClient::set_access_token(utils::secret::Secret token) {
  access_token = std::move(token);
  if (!grpc_channels.grpc_channel) {
    logger.warn("gRPC channel not set up, cannot create clients");
    return;
  }
  if (!grpc_clients) return;
  // A fresh bundle rather than an update in place: copies taken earlier keep the clients (and the
  // token) they were made with.
  grpc_clients = std::make_shared<const rpc::GrpcClients>(
      rpc::GrpcClients::build(*grpc_channels.grpc_channel, *access_token, project_id));
}

}  // namespace zembu_common::ai::dez
