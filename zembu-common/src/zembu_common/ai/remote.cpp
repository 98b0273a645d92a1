#include <fmt/format.h>

#include <zembu_common/ai/dez_log.hpp>
#include <zembu_common/ai/remote.hpp>

namespace zembu_common::ai::dez::detail {

void log_event(std::string_view fixed, std::string_view detail) {
  if (!logger.debug.enabled()) return;
  logger.debug(detail.empty() ? fixed : fmt::format("{}{}", fixed, detail));
}

std::expected<std::optional<std::string>, error::Error> body_of(const RestRoute& route) {
  if (!route.body) return std::nullopt;
  if (!*route.body) return std::unexpected(route.body->error());
  return **route.body;
}

std::expected<api::ResponseWrapper, error::Error> send_built(
    std::expected<api::RequestWrapper, error::Error> request, const utils::http_client::HttpClient& http,
    const RestRoute& route) {
  if (!request) return std::unexpected(std::move(request.error()));
  return std::move(*request).send(http, route.accepted, route.secret_keys);
}

bool may_have_reached(const error::GrpcStatus& status) {
  // A method the platform does not know was not carried out. Whether a call left is known only
  // where it was refused; a status's code or message never tells, since the platform sends both.
  return !status.unsent && status.code != error::GrpcCode::Unimplemented;
}

}  // namespace zembu_common::ai::dez::detail
