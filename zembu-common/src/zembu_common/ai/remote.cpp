#include <fmt/format.h>

#include <zembu_common/ai/dez_log.hpp>
#include <zembu_common/ai/remote.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu_common::ai::dez::detail {

bool events_enabled() {
  return logger.debug.enabled();
}

void log_event(std::string_view fixed, std::string_view detail) {
  if (!events_enabled()) return;
  // The detail comes from an answer (a reply's debug text, a status's message) and is cut as every
  // text of an answer a line shows, at every level: a reply's debug text runs up to the receive
  // limit, one line too long for the log's readers.
  logger.debug(detail.empty() ? std::string(fixed)
                              : fmt::format("{}{}", fixed, utils::util::cut_text(detail)));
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

bool may_have_acted(const error::GrpcStatus& status) {
  // Whether a call left is known only where it was refused before sending: a status's message
  // never tells, since the platform writes it. Its code tells where the platform refused the call
  // outright; any other failure may have come after the platform acted.
  if (status.unsent) return false;
  using enum error::GrpcCode;
  switch (status.code) {
    case InvalidArgument:
    case NotFound:
    case AlreadyExists:
    case PermissionDenied:
    case Unauthenticated:
    case FailedPrecondition:
    case OutOfRange:
    case ResourceExhausted:
    case Unimplemented:
      return false;
    case Ok:
    case Cancelled:
    case Unknown:
    case DeadlineExceeded:
    case Aborted:
    case Internal:
    case Unavailable:
    case DataLoss:
      break;
  }
  return true;
}

}  // namespace zembu_common::ai::dez::detail
