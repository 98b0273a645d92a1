// The frame every platform operation runs in: the gRPC service first, through the client's shared
// channel, and one REST request when that road fails. An operation names its method, its request,
// the texts of its debug events and its REST route; the frame finds the service client from the
// method and does the rest. Three shapes cover the operations:
//
//   remote<S::JobGet>(client, events, request, route)          // Job: the reply is the result
//   remote_done<S::JobDelete>(client, events, request, route)  // void: the reply is dropped
//   remote_page<S::JobGetAll>(client, events, request, route)  // Page<Job>: a list reply
//
// The frame works on any client that models RestClient and hands out service clients (ServesGrpc),
// so the administration client runs its operations through it too; `grpc_only` serves the
// operations that have no REST road.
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
#include <zembu_common/model/utils.hpp>
#include <zembu_common/utils/http_client.hpp>
#include <zembu_common/utils/secret.hpp>
#include <zembu_grpc/ai/v1/common.hpp>  // Empty
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/wire.hpp>

namespace zembu_common::ai::dez {

/// What follows the text of the event a successful gRPC call logs.
enum class ResultDetail : bool {
  reply,  ///< the reply's debug text: "gRPC result for job : Job { ... }"
  none,   ///< nothing: "gRPC result for app_stop", the reply left out of the log
};

/// The four debug events of an operation; each text is followed by its detail.
struct Events {
  std::string_view client_missing;  ///< "Error getting job gRPC client : " + the accessor's error
  /// "gRPC result for job : ", followed as `result_detail` says; empty: nothing is logged on success.
  std::string_view grpc_result;
  std::string_view grpc_failure;  ///< "Error getting job through gRPC : " + the status's text
  std::string_view rest;          ///< "Get Job using REST API"
  ResultDetail result_detail = ResultDetail::reply;
};

/// The REST road of an operation: a request on the client's REST base URL plus `segments`.
struct RestRoute {
  std::string_view method = "GET";
  std::vector<std::string_view> segments;
  std::vector<QueryPair> query = {};
  /// The compact JSON text of the body record, or why it could not be written (see `json_body`).
  std::optional<std::expected<std::string, error::Error>> body = {};
  /// Whether the request carries the bearer token (a few public reads do not).
  bool authenticated = true;
  /// Statuses accepted besides 200 to 299.
  std::vector<std::uint16_t> accepted = {};
  /// The JSON members of the answer that the log and error texts mask (by name fragment): an
  /// answer holding a secret under a name that does not say so names it here.
  std::span<const std::string_view> secret_keys = log::kSecretKeyFragments;
};

/// What the frame needs of any client: the HTTP client that sends the requests, and a builder of
/// authenticated requests on its REST base URL plus path segments, each caller text one segment.
template <class C>
concept RestClient = requires(const C& client, std::string_view text,
                              std::span<const std::string_view> segments, std::span<const QueryPair> query,
                              std::optional<std::string> body) {
  { *client.http_client } -> std::convertible_to<const utils::http_client::HttpClient&>;
  {
    client.build_request(text, segments, query, std::move(body))
    } -> std::same_as<std::expected<api::RequestWrapper, error::Error>>;
};

/// The user's platform client besides: its REST base URL, a builder of requests on a URL of the
/// caller's (the public reads, sent without the token), and its token, held as a secret.
template <class C>
concept PlatformClient = RestClient<C> &&
    requires(const C& client, std::string_view text, std::span<const QueryPair> query) {
  { client.api_http_url } -> std::convertible_to<const utils::http::Url&>;
  { client.access_token } -> std::same_as<const std::optional<utils::secret::Secret>&>;
  {
    client.build_request_with_full_url(text, text, query, true)
    } -> std::same_as<std::expected<api::RequestWrapper, error::Error>>;
};

/// A client that can hand out a gRPC client of `Service`, with the text of its absence as the
/// client words it.
template <class C, class Service>
concept ServesGrpc = RestClient<C> && requires(const C& client) {
  {
    client.template service_client<Service>()
    } -> std::same_as<std::expected<rpc::ServiceClient<Service>, error::Error>>;
};

/// A platform client that can call `Method`: it holds a client of the method's service.
template <class C, class Method>
concept ClientFor = ServesGrpc<C, typename Method::Service>;

// DezClient is the client the command families use; the frame must keep taking it.
static_assert(ServesGrpc<DezClient, zembu_grpc::ai::v1::JobService>);

/// The compact JSON text of `record`, as a REST body; a record that cannot be written (a text that
/// is not UTF-8 among others) makes the request fail as one that could not be built.
template <class T>
std::expected<std::string, error::Error> json_body(const T& record) {
  auto text = zembu_grpc::json::to_request_json(record);
  if (!text) return std::unexpected(error::Error::Request{{text.error().text()}});
  return std::move(*text);
}

namespace detail {
/// The wire form of a request, or the `Request` error naming the text that is not UTF-8.
template <class Request>
std::expected<std::string, error::Error> encode_request(const Request& request) {
  auto encoded = zembu_grpc::encode_checked(request);
  if (!encoded) return std::unexpected(error::Error::Request{{encoded.error().text()}});
  return std::move(*encoded);
}
/// Whether the frame's debug events are written now: a detail that costs something to build (a
/// reply's debug text) is built only then.
bool events_enabled();
/// Writes one debug event of the frame: `fixed` followed by `detail`.
void log_event(std::string_view fixed, std::string_view detail);
/// The body of the route: none, or its JSON text; the reason it could not be written otherwise.
std::expected<std::optional<std::string>, error::Error> body_of(const RestRoute& route);
/// Sends `request` through `http`, accepting the route's statuses.
std::expected<api::ResponseWrapper, error::Error> send_built(
    std::expected<api::RequestWrapper, error::Error> request, const utils::http_client::HttpClient& http,
    const RestRoute& route);
/// Whether the platform may have carried out a call that failed with `status`: false when the call
/// never left, or when the platform answered with a refusal (its code says it did nothing), true
/// when the call failed on the way or while the platform was at it. Both clients decide by it.
bool may_have_acted(const error::GrpcStatus& status);

/// Sends the route's request on `client` and returns the accepted answer.
template <RestClient Client>
std::expected<api::ResponseWrapper, error::Error> send(const Client& client, const RestRoute& route) {
  auto body = body_of(route);
  if (!body) return std::unexpected(std::move(body.error()));
  if constexpr (PlatformClient<Client>) {
    if (!route.authenticated) {
      // A public read: the same base URL, without the token.
      auto url = url_with_segments(client.api_http_url, route.segments);
      if (!url) return std::unexpected(std::move(url.error()));
      return send_built(client.build_request_with_full_url(route.method, url->text(), route.query, false),
                        *client.http_client, route);
    }
  }
  return send_built(client.build_request(route.method, route.segments, route.query, std::move(*body)),
                    *client.http_client, route);
}
}  // namespace detail

/// Sends the route's request and reads the answer's body as one `T`.
template <class T, RestClient Client>
std::expected<T, error::Error> rest_json(const Client& client, const RestRoute& route) {
  auto response = detail::send(client, route);
  if (!response) return std::unexpected(std::move(response.error()));
  response->secret_keys = route.secret_keys;
  return std::move(*response).template parse<T>();
}

/// Sends the route's request and returns the answer's body as text, not parsed (an empty text when
/// the body broke off).
template <RestClient Client>
std::expected<std::string, error::Error> rest_text(const Client& client, const RestRoute& route) {
  auto response = detail::send(client, route);
  if (!response) return std::unexpected(std::move(response.error()));
  response->secret_keys = route.secret_keys;
  return std::move(*response).body_text();
}

/// Sends the route's request; the answer's body is not read.
template <RestClient Client>
std::expected<void, error::Error> rest_empty(const Client& client, const RestRoute& route) {
  auto response = detail::send(client, route);
  if (!response) return std::unexpected(std::move(response.error()));
  return {};
}

/// Runs one operation: `Method` on the client's service client for `Method::Service` with
/// `request`, turning the reply into the result with `from_reply`; when the service client is
/// missing or the call fails, `rest()` once. A method that creates something (`Method::creates`)
/// goes to REST only when the platform certainly did not act on its call, so that nothing is
/// created twice; otherwise the result is the gRPC error, saying that the object may exist.
template <class Method, ClientFor<Method> Client, class FromReply, class Rest>
auto remote(const Client& client, const Events& events, const typename Method::Request& request,
            FromReply&& from_reply, Rest&& rest) -> std::invoke_result_t<Rest> {
  static_assert(std::is_invocable_r_v<std::invoke_result_t<Rest>, FromReply, typename Method::Response&&>,
                "from_reply turns the reply into what the REST road gives");
  // A request that cannot be encoded holds a text that is not UTF-8: it goes out on neither road.
  auto encoded = detail::encode_request(request);
  if (!encoded) return std::unexpected(std::move(encoded).error());
  if (auto service = client.template service_client<typename Method::Service>(); !service) {
    detail::log_event(events.client_missing, service.error().text());
  } else if (auto reply = service->template call_encoded<Method>(*encoded)) {
    // A long list's debug text takes longer to build than the call took: only for a written event.
    if (!events.grpc_result.empty() && detail::events_enabled())
      detail::log_event(events.grpc_result, events.result_detail == ResultDetail::reply
                                                ? zembu_grpc::debug_text(*reply)
                                                : std::string());
    return std::forward<FromReply>(from_reply)(std::move(*reply));
  } else {
    error::Error error(std::move(reply.error()));
    detail::log_event(events.grpc_failure, error.text());
    if constexpr (Method::creates) {
      auto& status = std::get<error::Error::Grpc>(error.kind).status;
      if (detail::may_have_acted(status))
        return std::unexpected(error::Error::GrpcMaybeCreated{std::move(status)});
    }
  }
  detail::log_event(events.rest, {});
  return std::forward<Rest>(rest)();
}

// The shapes below take the REST route whole, so they refuse a route that would address another
// resource (an empty, "." or ".." id) before either road: the gRPC road must not act on an id that
// the REST road would refuse.

/// `remote` for the common case: the reply is the result, and the REST answer's body reads as it.
template <class Method, ClientFor<Method> Client>
std::expected<typename Method::Response, error::Error> remote(const Client& client, const Events& events,
                                                              const typename Method::Request& request,
                                                              const RestRoute& route) {
  using Reply = typename Method::Response;
  if (auto checked = check_segments(route.segments); !checked)
    return std::unexpected(std::move(checked.error()));
  return remote<Method>(
      client, events, request,
      [](Reply&& reply) -> std::expected<Reply, error::Error> { return std::move(reply); },
      [&] { return rest_json<Reply>(client, route); });
}

/// `remote` for a method whose reply the caller does not need (google.protobuf.Empty, or a record
/// dropped unread): success is all the caller gets, and the REST answer's body is not read.
template <class Method, ClientFor<Method> Client>
std::expected<void, error::Error> remote_done(const Client& client, const Events& events,
                                              const typename Method::Request& request,
                                              const RestRoute& route) {
  using Reply = typename Method::Response;
  if (auto checked = check_segments(route.segments); !checked)
    return std::unexpected(std::move(checked.error()));
  return remote<Method>(
      client, events, request, [](Reply&&) -> std::expected<void, error::Error> { return {}; },
      [&] { return rest_empty(client, route); });
}

/// One call of `Method` and nothing else: the service client's absence or the call's failure is the
/// result, with no event and no REST request.
template <class Method, ClientFor<Method> Client>
std::expected<typename Method::Response, error::Error> grpc_only(const Client& client,
                                                                 const typename Method::Request& request) {
  auto encoded = detail::encode_request(request);
  if (!encoded) return std::unexpected(std::move(encoded).error());
  auto service = client.template service_client<typename Method::Service>();
  if (!service) return std::unexpected(std::move(service.error()));
  auto reply = service->template call_encoded<Method>(*encoded);
  if (!reply) return std::unexpected(error::Error(std::move(reply.error())));
  return std::move(*reply);
}

/// The page a list reply becomes: its items with the paging metadata.
template <class List>
using PageOf = model::utils::Page<typename decltype(List::items)::value_type>;

/// `remote` for a list method: the gRPC list reply becomes a Page, and the REST answer's body reads
/// as one. The page's codecs must be listed in model/pages.hpp.
template <class Method, ClientFor<Method> Client>
std::expected<PageOf<typename Method::Response>, error::Error> remote_page(
    const Client& client, const Events& events, const typename Method::Request& request,
    const RestRoute& route) {
  using Reply = typename Method::Response;
  using Page = PageOf<Reply>;
  static_assert(
      requires(Reply list) { Page::from(std::move(list)); }, "a list reply with paging metadata");
  if (auto checked = check_segments(route.segments); !checked)
    return std::unexpected(std::move(checked.error()));
  return remote<Method>(
      client, events, request,
      [](Reply&& list) -> std::expected<Page, error::Error> { return Page::from(std::move(list)); },
      [&] { return rest_json<Page>(client, route); });
}

}  // namespace zembu_common::ai::dez
