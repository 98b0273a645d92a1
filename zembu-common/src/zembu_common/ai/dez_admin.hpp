// The client of the platform's administration API, built from the user's platform client: its own
// administrator token, the administration REST base URL, the shared HTTP client, and six service
// clients of ai.v1Admin on the administration channel. Its operations are declared by area in
// dez_admin_*.hpp; most try the gRPC service first and send one REST request when that fails.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/ai/rpc/clients.hpp>
#include <zembu_common/utils/secret.hpp>

namespace zembu_grpc::ai::v1_admin {
// Declared in <zembu_grpc/ai/v1_admin/services.hpp>, which callers include to name a method.
struct PartnerService;
struct EditorService;
struct AdminFrameworkService;
struct AdminImageService;
struct FilesystemService;
struct AdminQpuFlavorService;
}  // namespace zembu_grpc::ai::v1_admin

namespace zembu_common::ai::dez {

namespace admin = zembu_grpc::ai::v1_admin;

using PartnerServiceClient = rpc::ServiceClient<admin::PartnerService>;
using EditorServiceClient = rpc::ServiceClient<admin::EditorService>;
using AdminFrameworkServiceClient = rpc::ServiceClient<admin::AdminFrameworkService>;
using AdminImageServiceClient = rpc::ServiceClient<admin::AdminImageService>;
using FilesystemServiceClient = rpc::ServiceClient<admin::FilesystemService>;
using AdminQpuFlavorServiceClient = rpc::ServiceClient<admin::AdminQpuFlavorService>;

/// The six administration service clients, each absent until a token is installed.
struct GrpcAdminClients {
  std::optional<PartnerServiceClient> partner_client;
  std::optional<EditorServiceClient> editor_client;
  std::optional<AdminFrameworkServiceClient> framework_client;
  std::optional<AdminImageServiceClient> image_client;
  std::optional<FilesystemServiceClient> filesystem_client;
  std::optional<AdminQpuFlavorServiceClient> qpu_client;

  /// All six on `channel`, each with an interceptor holding `token` and no project: administration
  /// calls are never scoped to a project.
  static GrpcAdminClients build(const rpc::Channel& channel, utils::secret::Secret token);
};

namespace admin_detail {
inline constexpr zembu_grpc::FixedString kMissing = " gRPC admin client not set up (token required)";
template <auto Member, zembu_grpc::FixedString Name>
using Slot = rpc::clients_detail::Slot<Member, Name, kMissing>;
/// The members of GrpcAdminClients and the names their accessors' texts give them.
using Members = std::tuple<
    Slot<&GrpcAdminClients::partner_client, "partner">, Slot<&GrpcAdminClients::editor_client, "editor">,
    Slot<&GrpcAdminClients::framework_client, "framework">, Slot<&GrpcAdminClients::image_client, "image">,
    Slot<&GrpcAdminClients::filesystem_client, "filesystem">,
    Slot<&GrpcAdminClients::qpu_client, "QPU flavor">>;
}  // namespace admin_detail

/// One extra header of a REST request: name, then value.
using HeaderPair = std::pair<std::string, std::string>;

class DezAdminClient {
 public:
  /// The administration REST base URL as text, exactly as the user client holds it (a URL with an
  /// empty path ends in "/"); empty when none is configured, which no request can be built on.
  std::string base_url;
  /// The administrator token; never written out in clear.
  std::optional<utils::secret::Secret> token;
  std::shared_ptr<utils::http_client::HttpClient> http_client;
  GrpcChannels channels;
  std::optional<GrpcAdminClients> grpc_admin_clients;

  /// The client of `client`'s administration endpoints, sharing its HTTP client and channels, and
  /// authenticated at once with its token when it holds one.
  static DezAdminClient new_from_dez_client(const DezClient& client);

  /// Installs `token` (replacing any earlier one) and, when there is an administration channel,
  /// rebuilds the six service clients around it.
  void authenticate(utils::secret::Secret new_token);

  /// A request on `base_url` + "/" + `path` (joined as they stand), with the bearer token, a new
  /// "X-Request-Id", `query` form-encoded in order and `headers` added in order; never a user agent
  /// or a project header. NotAuthenticated without a token, Request when the URL or a header cannot
  /// be used.
  std::expected<api::RequestWrapper, error::Error> build_request(std::string_view method,
                                                                 std::string_view path,
                                                                 std::span<const QueryPair> query,
                                                                 std::span<const HeaderPair> headers) const;
  /// The request of the operation frame: the path made of `segments`, each one percent-encoded path
  /// segment (an empty, "." or ".." one refused), and a JSON body when `body_json` holds one.
  std::expected<api::RequestWrapper, error::Error> build_request(std::string_view method,
                                                                 std::span<const std::string_view> segments,
                                                                 std::span<const QueryPair> query,
                                                                 std::optional<std::string> body_json) const;

  std::expected<PartnerServiceClient, error::Error> partner_get_grpc_admin_client() const;
  std::expected<EditorServiceClient, error::Error> editor_get_grpc_admin_client() const;
  std::expected<AdminFrameworkServiceClient, error::Error> framework_get_grpc_admin_client() const;
  std::expected<AdminImageServiceClient, error::Error> image_get_grpc_admin_client() const;
  std::expected<FilesystemServiceClient, error::Error> filesystem_get_grpc_admin_client() const;
  std::expected<AdminQpuFlavorServiceClient, error::Error> qpu_get_grpc_admin_client() const;

  /// A copy of the client of `Service` (a service of ai.v1Admin), or why there is none.
  template <class Service>
  std::expected<rpc::ServiceClient<Service>, error::Error> service_client() const {
    if (!grpc_admin_clients)
      return std::unexpected(error::Error::Simple{"gRPC admin clients have not been initialized"});
    using Slot = rpc::SlotOf<Service, admin_detail::Members>;
    const auto& member = (*grpc_admin_clients).*Slot::member;
    if (!member) return std::unexpected(error::Error::Simple{std::string(Slot::not_set_up)});
    return *member;
  }
};

/// The path of `segments`, each percent-encoded as one path segment and joined with "/"; an empty,
/// "." or ".." segment, which would name another resource, is refused.
std::expected<std::string, error::Error> admin_path(std::span<const std::string_view> segments);

}  // namespace zembu_common::ai::dez
