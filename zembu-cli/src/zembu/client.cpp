#include <zembu/client.hpp>
#include <zembu/config/context.hpp>
#include <zembu/config/view.hpp>

namespace zembu::client {

using zembu_common::ai::dez::AuthCredentials;
using zembu_common::ai::dez::DezClient;

std::expected<DezClient, Error> build_dez_client(const config::Context& context) {
  const config::Config current = config::Config::get();
  const zembu_common::config::Config& endpoints = current.config;
  DezClient client = DezClient::make(
      endpoints.api_http_url, endpoints.api_ws_url, endpoints.admin_api_http_url,
      zembu_common::utils::http::UserAgent(std::string(kProgramName), std::string(kProgramVersion)),
      std::nullopt, endpoints.grpc_url, endpoints.admin_api_grpc_url);
  if (auto app_token = context.token_for_run()) {
    client.set_access_token(std::move(*app_token));
  } else if (auto stored = context.get_access_token(current.name)) {
    if (auto done = client.authenticate(AuthCredentials{AuthCredentials::AccessToken{std::move(*stored)}});
        !done)
      return std::unexpected(Error(std::move(done.error())));
  }
  return client;
}

}  // namespace zembu::client
