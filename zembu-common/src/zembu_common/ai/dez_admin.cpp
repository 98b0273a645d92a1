// The administration client's core: construction from the user's client, authentication, the REST
// request builders and the service-client accessors.
#include <fmt/format.h>

#include <zembu_common/ai/api.hpp>
#include <zembu_common/ai/dez_admin.hpp>
#include <zembu_common/ai/request_draft.hpp>
#include <zembu_common/utils/http_client.hpp>
#include <zembu_common/utils/url/parser.hpp>
#include <zembu_common/utils/url/percent.hpp>
#include <zembu_grpc/ai/v1_admin/services.hpp>

namespace zembu_common::ai::dez {

using error::Error;

// Slots are filled by walking admin_detail::Members, not the struct, so a client field without an
// entry in that tuple would stay empty here.
GrpcAdminClients GrpcAdminClients::build(const rpc::Channel& channel, utils::secret::Secret token) {
  // Const and handed to each emplace in turn: the token is moved once into it, and no slot can
  // move it on and leave the next without.
  const rpc::AddAuthorizationMetadataInterceptor interceptor(std::move(token), std::nullopt);
  GrpcAdminClients clients;
  rpc::clients_detail::for_each_member<admin_detail::Members>(
      [&]<class Slot>(Slot) { (clients.*Slot::member).emplace(channel, interceptor); });
  return clients;
}

// The service clients start as a present but empty set. That lets authenticate fill them, and
// without a token makes service_client answer with the slot's "token required" text, not with
// "have not been initialized".
DezAdminClient DezAdminClient::new_from_dez_client(const DezClient& client) {
  DezAdminClient admin{
      .base_url = client.admin_api_http_url ? std::string(client.admin_api_http_url->text()) : std::string(),
      .token = std::nullopt,
      .http_client = client.http_client,
      .channels = client.grpc_channels,
      .grpc_admin_clients = GrpcAdminClients{},
  };
  if (client.access_token) admin.authenticate(*client.access_token);
  return admin;
}

void DezAdminClient::authenticate(utils::secret::Secret new_token) {
  token = std::move(new_token);
  // The token is already stored at this point, so REST requests can use it even without an
  // administration channel.
  if (!channels.admin_grpc_channel || !grpc_admin_clients) return;
  grpc_admin_clients = GrpcAdminClients::build(*channels.admin_grpc_channel, *token);
}

std::expected<std::string, Error> admin_path(std::span<const std::string_view> segments) {
  if (auto checked = check_segments(segments); !checked) return std::unexpected(std::move(checked.error()));
  std::string path;
  for (const std::string_view segment : segments) {
    // An empty path marks the first segment, since check_segments has refused empty ones.
    // {"admin", "qpu", "q1"} gives "admin/qpu/q1", with no leading "/" because build adds that
    // one.
    if (!path.empty()) path += '/';
    utils::url::percent_encode(path, segment, utils::url::kSpecialSegmentSet);
  }
  return path;
}

namespace {

/// Both builders: the URL text, then the request on it with the token, its id, the query, the
/// extra headers and the body.
std::expected<api::RequestWrapper, Error> build(const DezAdminClient& client, std::string_view method,
                                                std::string_view path, std::span<const QueryPair> query,
                                                std::span<const HeaderPair> headers,
                                                std::optional<std::string> body_json) {
  // Joined as they stand: a base ending in "/" gives a doubled "/", which the platform is sent.
  const std::string url = fmt::format("{}/{}", client.base_url, path);
  detail::Draft draft;
  draft.wrapper.request_id = api::RequestId::new_v4();
  draft.wrapper.request.method = std::string(method);
  // Returned at once, ahead of the problems collected in the draft, so a missing token is what the
  // caller hears of even when the URL is bad too.
  if (!client.token) return std::unexpected(Error::NotAuthenticated{});
  // An HTTP method and a header name follow the same token grammar, so the method is tested as the
  // name of a header with an empty value.
  if (utils::http_client::header_problem(method, ""))
    draft.fail(fmt::format("invalid HTTP method \"{}\"", method));
  // An empty base_url with the path "admin/qpu" gives "/admin/qpu", which has no scheme and so
  // fails here.
  const auto parsed = utils::url::parse(url);
  if (!parsed)
    draft.fail(fmt::format("invalid URL \"{}\": {}", url, utils::url::reason_text(parsed.error())));
  draft.add("Authorization", "Bearer " + client.token->expose(), true);
  draft.add("X-Request-Id", draft.wrapper.request_id.text());
  // The query goes onto the parser's text of the URL. The joined text stands in after a failed
  // parse just so the steps below can run; the draft has already recorded the failure.
  draft.wrapper.request.url = with_query(parsed ? parsed->text() : url, query);
  for (const auto& [name, value] : headers) draft.add(name, value);
  if (body_json) {
    draft.wrapper.request.body = std::move(body_json);
    draft.add("Content-Type", "application/json");
  }
  return std::move(draft).finish();
}

}  // namespace

// `path` is used as given, neither checked nor encoded, so a caller with ids in it must encode
// them first or use the segments overload.
std::expected<api::RequestWrapper, Error> DezAdminClient::build_request(
    std::string_view method, std::string_view path, std::span<const QueryPair> query,
    std::span<const HeaderPair> headers) const {
  return build(*this, method, path, query, headers, std::nullopt);
}

// A refused segment is reported before the token is looked at, so it wins over NotAuthenticated.
std::expected<api::RequestWrapper, Error> DezAdminClient::build_request(
    std::string_view method, std::span<const std::string_view> segments, std::span<const QueryPair> query,
    std::optional<std::string> body_json) const {
  auto path = admin_path(segments);
  if (!path) return std::unexpected(std::move(path.error()));
  return build(*this, method, *path, query, {}, std::move(body_json));
}

// Here and in the five accessors below, the service type alone picks the slot, through SlotOf.
std::expected<PartnerServiceClient, Error> DezAdminClient::partner_get_grpc_admin_client() const {
  return service_client<admin::PartnerService>();
}
std::expected<EditorServiceClient, Error> DezAdminClient::editor_get_grpc_admin_client() const {
  return service_client<admin::EditorService>();
}
std::expected<AdminFrameworkServiceClient, Error> DezAdminClient::framework_get_grpc_admin_client() const {
  return service_client<admin::AdminFrameworkService>();
}
std::expected<AdminImageServiceClient, Error> DezAdminClient::image_get_grpc_admin_client() const {
  return service_client<admin::AdminImageService>();
}
std::expected<FilesystemServiceClient, Error> DezAdminClient::filesystem_get_grpc_admin_client() const {
  return service_client<admin::FilesystemService>();
}
std::expected<AdminQpuFlavorServiceClient, Error> DezAdminClient::qpu_get_grpc_admin_client() const {
  return service_client<admin::AdminQpuFlavorService>();
}

}  // namespace zembu_common::ai::dez
