#include <fmt/format.h>

#include <zembu_common/ai/remote.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/http_client.hpp>

namespace zembu_common::ai::dez {

namespace {
constexpr log::Logger logger("zembu_common::ai::dez");
}  // namespace

namespace detail {

void log_event(std::string_view fixed, std::string_view detail) {
  if (!logger.debug.enabled()) return;
  logger.debug(detail.empty() ? fixed : fmt::format("{}{}", fixed, detail));
}

std::expected<api::ResponseWrapper, Error> send(const DezClient& client, const RestRoute& route) {
  std::optional<std::string> body;
  if (route.body) {
    if (!*route.body) return std::unexpected(route.body->error());
    body = **route.body;
  }
  std::expected<api::RequestWrapper, Error> request;
  if (route.authenticated) {
    request = client.build_request(route.method, route.segments, route.query, std::move(body));
  } else if (auto url = url_with_segments(client.api_http_url, route.segments)) {
    request = client.build_request_with_full_url(route.method, url->text(), route.query, false);
  } else {
    return std::unexpected(std::move(url.error()));
  }
  if (!request) return std::unexpected(std::move(request.error()));
  return std::move(*request).send(*client.http_client, route.accepted);
}

bool may_have_reached(const error::GrpcStatus& status) {
  // A method the platform does not know was not carried out; an Unavailable status alone does not
  // tell whether the request left, so only a channel that was not ready counts as unsent.
  return !rpc::was_not_sent(status) && status.code != error::GrpcCode::Unimplemented;
}

}  // namespace detail

std::expected<void, Error> rest_empty(const DezClient& client, const RestRoute& route) {
  auto response = detail::send(client, route);
  if (!response) return std::unexpected(std::move(response.error()));
  return {};
}

}  // namespace zembu_common::ai::dez
