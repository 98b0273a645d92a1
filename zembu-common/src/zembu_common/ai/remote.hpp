// The frame every platform operation runs in: the gRPC service first, through the client's shared
// channel, and one REST request when that road fails. An operation names its service client, its
// method, its request, the texts of its debug events and its REST route; the frame does the rest.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>
#include <zembu_common/ai/api.hpp>
#include <zembu_common/ai/dez.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::ai::dez {

/// The four debug events of an operation; each text is followed by its detail.
struct Events {
  std::string_view client_missing;  ///< "Error getting job gRPC client : " + the accessor's error
  std::string_view grpc_result;     ///< "gRPC result for job : " + the reply's debug text
  std::string_view grpc_failure;    ///< "Error getting job through gRPC : " + the status's text
  std::string_view rest;            ///< "Get Job using REST API"
};

/// The REST road of an operation: a request on the client's REST base URL plus `segments`.
struct RestRoute {
  std::string_view method = "GET";
  std::vector<std::string_view> segments;
  std::vector<QueryPair> query = {};
  /// The compact JSON text of the body record, or why it could not be written (see `json_body`).
  std::optional<std::expected<std::string, Error>> body = {};
  /// Whether the request carries the bearer token (a few public reads do not).
  bool authenticated = true;
  /// Statuses accepted besides 200 to 299.
  std::vector<std::uint16_t> accepted = {};
};

/// The compact JSON text of `record`, as a REST body; a record that cannot be written makes the
/// request fail as one that could not be built.
template <class T>
std::expected<std::string, Error> json_body(const T& record) {
  auto text = zembu_grpc::json::to_json(record);
  if (!text) return std::unexpected(Error::Request{{text.error().text()}});
  return std::move(*text);
}

namespace detail {
/// Writes one debug event of the frame: `fixed` followed by `detail`.
void log_event(std::string_view fixed, std::string_view detail);
/// Sends the route's request and returns the accepted answer.
std::expected<api::ResponseWrapper, Error> send(const DezClient& client, const RestRoute& route);
/// Whether a failed call may have reached the platform: true unless it was never sent (channel
/// not ready, credentials unusable as metadata) or the method is unknown there.
bool may_have_reached(const error::GrpcStatus& status);
}  // namespace detail

/// Sends the route's request and reads the answer's body as one `T`.
template <class T>
std::expected<T, Error> rest_json(const DezClient& client, const RestRoute& route) {
  auto response = detail::send(client, route);
  if (!response) return std::unexpected(std::move(response.error()));
  return std::move(*response).template parse<T>();
}

/// Sends the route's request; the answer's body is not read.
std::expected<void, Error> rest_empty(const DezClient& client, const RestRoute& route);

/// Runs one operation: `Method` on the service client `Member` with `request`, turning the reply
/// into the result with `from_reply`; when the client is missing or the call fails, `rest()` once.
/// Operations that create something (`Method::creates`) go to REST only when the call cannot have
/// reached the platform, so that nothing is created twice; otherwise the gRPC error is returned.
template <auto Member, class Method, class FromReply, class Rest>
auto remote(const DezClient& client, const Events& events, const typename Method::Request& request,
            FromReply&& from_reply, Rest&& rest) -> std::invoke_result_t<Rest> {
  using Reply = typename Method::Response;
  static_assert(std::is_invocable_v<FromReply, Reply&&>);
  if (auto service = client.service_client<Member>(); !service) {
    detail::log_event(events.client_missing, service.error().text());
  } else if (auto reply = service->template call<Method>(request)) {
    detail::log_event(events.grpc_result, zembu_grpc::debug_text(*reply));
    return std::forward<FromReply>(from_reply)(std::move(*reply));
  } else {
    Error error(std::move(reply.error()));
    detail::log_event(events.grpc_failure, error.text());
    if constexpr (Method::creates) {
      if (detail::may_have_reached(std::get<Error::Grpc>(error.kind).status))
        return std::unexpected(std::move(error));
    }
  }
  detail::log_event(events.rest, {});
  return std::forward<Rest>(rest)();
}

/// `remote` for the common case: the reply is the result, and the REST answer's body reads as it.
template <auto Member, class Method>
std::expected<typename Method::Response, Error> remote(const DezClient& client, const Events& events,
                                                       const typename Method::Request& request,
                                                       const RestRoute& route) {
  return remote<Member, Method>(
      client, events, request,
      [](typename Method::Response&& reply) -> std::expected<typename Method::Response, Error> {
        return std::move(reply);
      },
      [&] { return rest_json<typename Method::Response>(client, route); });
}

}  // namespace zembu_common::ai::dez
