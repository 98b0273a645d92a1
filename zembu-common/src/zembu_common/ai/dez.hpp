// The platform client: one record through which every command reaches the platform's regional
// API, over gRPC first and REST as the fallback. Copies are cheap: they share the HTTP client and
// the gRPC channels, and each copy owns its token and its bundle of service clients.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/ai/rpc/channel.hpp>
#include <zembu_common/ai/rpc/clients.hpp>
#include <zembu_common/utils/http.hpp>
#include <zembu_common/utils/secret.hpp>

namespace zembu_common::utils::http_client {
class HttpClient;
}
namespace zembu_common::model::token {
struct AccessTokenClaims;
}
namespace zembu_common::ai::api {
class RequestWrapper;
}

namespace zembu_common::ai::dez {

/// The two gRPC channels; each is absent when its URL is not configured or connecting failed.
struct GrpcChannels {
  std::optional<rpc::Channel> grpc_channel;
  std::optional<rpc::Channel> admin_grpc_channel;

  /// Opens a channel to `url` now (TLS for "https"), or nothing when the URL is absent or
  /// connecting failed (logged at debug level).
  static std::optional<rpc::Channel> get_grpc_channel(const std::optional<utils::http::Url>& url);
};

/// The ways a token is installed by `DezClient::authenticate`.
struct AuthCredentials {
  struct OAuth2Password {
    std::string client_id;
    utils::secret::Secret client_secret;
    std::string username;
    utils::secret::Secret password;
  };
  struct AccessToken {
    utils::secret::Secret token;
  };
  struct AdminToken {
    utils::secret::Secret token;
  };
  struct PlainToken {
    utils::secret::Secret token;
  };
  std::variant<OAuth2Password, AccessToken, AdminToken, PlainToken> kind;
};

/// One (name, value) pair of a query string, in the order it is sent.
using QueryPair = std::pair<std::string, std::string>;

/// Refuses an empty, "." or ".." segment, which would address another resource than the one
/// named (the parent collection): a Simple error naming the segment.
std::expected<void, error::Error> check_segments(std::span<const std::string_view> segments);

/// `base` with each of `segments` appended as one path segment; a segment that `check_segments`
/// refuses is refused here too.
std::expected<utils::http::Url, error::Error> url_with_segments(const utils::http::Url& base,
                                                                std::span<const std::string_view> segments);

/// `url` with `query` appended to its query, form-encoded, before any fragment; no "?" when the
/// query stays empty.
std::string with_query(std::string_view url, std::span<const QueryPair> query);

class DezClient {
 public:
  utils::http::Url api_http_url;
  std::optional<utils::http::Url> admin_api_http_url;
  utils::http::Url api_ws_url;
  std::optional<utils::secret::Secret> access_token;
  std::shared_ptr<utils::http_client::HttpClient> http_client;
  std::optional<std::string> project_id;
  utils::http::UserAgent user_agent;
  GrpcChannels grpc_channels;
  /// Immutable once built, so copies of the record share it; `set_access_token` replaces it.
  std::shared_ptr<const rpc::GrpcClients> grpc_clients;

  /// A client on these endpoints with no token; connects the user channel, then the
  /// administration channel, one after the other. Never fails: a channel that cannot be opened
  /// is absent and its operations go over REST.
  static DezClient make(utils::http::Url api_http_url, utils::http::Url api_ws_url,
                        std::optional<utils::http::Url> admin_api_http_url, utils::http::UserAgent user_agent,
                        std::optional<std::string> project_id,
                        const std::optional<utils::http::Url>& grpc_url,
                        const std::optional<utils::http::Url>& admin_grpc_url);

  /// Installs `token` and rebuilds every user service client around it and the project id.
  void set_access_token(utils::secret::Secret token);
  /// The claims of an access token, read without checking its signature; `TokenInvalid` otherwise.
  static std::expected<model::token::AccessTokenClaims, error::Error> get_access_token_claims(
      std::string_view token);
  /// Puts a token into the client as `credentials` say; the client is unchanged on failure.
  /// TokenUnsendable for a token that no request header can carry, whatever its source.
  std::expected<void, error::Error> authenticate(AuthCredentials credentials);

  /// A copy of the client of `Service` (a service of ai.v1), or why there is none.
  template <class Service>
  std::expected<rpc::ServiceClient<Service>, error::Error> service_client() const {
    if (!grpc_clients) return std::unexpected(error::Error::Simple{"gRPC clients have not been initialized"});
    const auto& member = (*grpc_clients).*rpc::SlotOf<Service>::member;
    if (!member) return std::unexpected(error::Error::Simple{std::string(rpc::not_set_up_text<Service>())});
    return *member;
  }

  /// A request on the REST base URL plus `segments`, always authenticated, with an optional JSON
  /// body (`body_json`: the compact JSON text of the record).
  std::expected<api::RequestWrapper, error::Error> build_request(std::string_view method,
                                                                 std::span<const std::string_view> segments,
                                                                 std::span<const QueryPair> query,
                                                                 std::optional<std::string> body_json) const;
  /// A request on a URL the caller built, with the bearer token only when `authenticated`.
  std::expected<api::RequestWrapper, error::Error> build_request_with_full_url(
      std::string_view method, std::string_view url, std::span<const QueryPair> query,
      bool authenticated) const;
};

}  // namespace zembu_common::ai::dez
