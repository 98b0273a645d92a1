/*
 * Makes a platform client for the current configuration and gives it at most one token.
 * build_dez_client() takes the endpoints from the configuration and the token from the context,
 * and token_error() rewords a failure to install that token. An application token shuts out the
 * stored access token: when it is refused the call fails and does not fall back.
 */
#include <fmt/format.h>

#include <zembu/client.hpp>
#include <zembu/config/context.hpp>
#include <zembu/config/view.hpp>

namespace zembu::client {

using zembu_common::ai::dez::AuthCredentials;
using zembu_common::ai::dez::DezClient;
using AiError = zembu_common::ai::error::Error;

namespace {

/// `error` of installing the run's token; a token that could never be sent is named by where it
/// came from, with the way out when the context file keeps it.
Error token_error(AiError error, const config::Context& context, bool given) {
  // Only an unsendable token is reworded; other failures pass through unchanged.
  const auto* unsendable = std::get_if<AiError::TokenUnsendable>(&error.kind);
  if (!unsendable) return Error(std::move(error));
  if (given)
    return Error(
        AiError::Simple{fmt::format("the token given with --token cannot be sent: {}", unsendable->reason)});
  // A kept token can be replaced by logging in again, so this text names the file and the command;
  // a token from the command line has no file to name.
  return Error(
      AiError::Simple{fmt::format("the token kept in {} cannot be sent: {}; run `zembu login` to "
                                  "log in again",
                                  context.path().string(), unsendable->reason)});
}

}  // namespace

std::expected<DezClient, Error> build_dez_client(const config::Context& context) {
  const config::Config current = config::Config::get();
  const zembu_common::config::Config& endpoints = current.config;
  DezClient client = DezClient::make(
      endpoints.api_http_url, endpoints.api_ws_url, endpoints.admin_api_http_url,
      zembu_common::utils::http::UserAgent(std::string(kProgramName), std::string(kProgramVersion)),
      std::nullopt, endpoints.grpc_url, endpoints.admin_api_grpc_url);
  // The token is either the one given for this run or the kept one; has_run_token() tells them
  // apart for the error text.
  if (auto app_token = context.token_for_run()) {
    if (auto done = client.authenticate(AuthCredentials{AuthCredentials::PlainToken{std::move(*app_token)}});
        !done)
      return std::unexpected(token_error(std::move(done.error()), context, context.has_run_token()));
  } else if (auto stored = context.get_access_token(current.name)) {
    // The access token comes from the store, hence false for `given`.
    if (auto done = client.authenticate(AuthCredentials{AuthCredentials::AccessToken{std::move(*stored)}});
        !done)
      return std::unexpected(token_error(std::move(done.error()), context, false));
  }
  return client;
}

}  // namespace zembu::client
