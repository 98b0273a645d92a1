// The authorised service clients of the platform's gRPC API: one client per service of ai.v1, each
// a copy of the shared channel plus the interceptor that adds the caller's credentials to every
// call, and the bundle of all eleven that the platform client keeps.
//
//   auto job = client.service_client<ai::v1::JobService>();
//   auto answer = job->call<ai::v1::JobService::JobGet>(request);  // Job or GrpcStatus
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/ai/rpc/channel.hpp>
#include <zembu_common/utils/secret.hpp>
#include <zembu_grpc/joined.hpp>
#include <zembu_grpc/message.hpp>
#include <zembu_grpc/wire.hpp>

namespace zembu_grpc::ai::v1 {
// Declared in <zembu_grpc/ai/v1/services.hpp>, which callers include to name a method.
struct AppService;
struct JobService;
struct NotebookService;
struct CapabilitiesService;
struct RegistryService;
struct MeService;
struct DataStoreService;
struct TokenService;
struct FrameworkService;
struct ImageService;
struct QpuFlavorService;
}  // namespace zembu_grpc::ai::v1

namespace zembu_common::ai::rpc {

/// Adds the caller's credentials to each call: "authorization" ("Bearer " and the token) and
/// "x-project-id" (the project id as it is). Never changes once made; copies copy both texts.
class AddAuthorizationMetadataInterceptor {
 public:
  AddAuthorizationMetadataInterceptor(std::optional<utils::secret::Secret> access_token,
                                      std::optional<std::string> project_id)
      : access_token_(std::move(access_token)), project_id_(std::move(project_id)) {}

  /// Puts the present values into `metadata`, each replacing an earlier value of its key. A value
  /// that metadata cannot carry fails the call, unsent (Unauthenticated for the token,
  /// InvalidArgument for the project id alone), with a message naming it, never showing it.
  std::expected<void, error::GrpcStatus> call(Metadata& metadata) const;

  const std::optional<utils::secret::Secret>& access_token() const { return access_token_; }
  const std::optional<std::string>& project_id() const { return project_id_; }

 private:
  std::optional<utils::secret::Secret> access_token_;
  std::optional<std::string> project_id_;
};

/// The part of a service client that does not depend on the service.
class ClientCore {
 public:
  ClientCore(Channel channel, AddAuthorizationMetadataInterceptor interceptor)
      : channel_(std::move(channel)), interceptor_(std::move(interceptor)) {}

  /// Sends `request` (a message's bytes) on `path` with the interceptor's metadata; the answer's
  /// bytes, or the status of the failed call.
  std::expected<std::string, error::GrpcStatus> send(std::string_view path, std::string_view request) const;

  const Channel& channel() const { return channel_; }
  const AddAuthorizationMetadataInterceptor& interceptor() const { return interceptor_; }

 private:
  Channel channel_;
  AddAuthorizationMetadataInterceptor interceptor_;
};

/// The client of one service: calls its methods on the shared channel with its own credentials.
template <class Service>
class ServiceClient : public ClientCore {
 public:
  using ClientCore::ClientCore;

  /// One call of `Method`: the request encoded, sent once under the channel's limits, the answer
  /// decoded; a message that does not decode gives Internal with the decoder's text. A request
  /// that cannot be encoded (a text that is not UTF-8) is not sent: InvalidArgument with the
  /// encoder's text.
  template <class Method>
  std::expected<typename Method::Response, error::GrpcStatus> call(
      const typename Method::Request& request) const {
    auto encoded = zembu_grpc::encode_checked(request);
    if (!encoded)
      return std::unexpected(error::GrpcStatus{
          .code = error::GrpcCode::InvalidArgument, .message = encoded.error().text(), .unsent = true});
    return call_encoded<Method>(*encoded);
  }

  /// One call of `Method` with the request's wire form, as `call` sends it.
  template <class Method>
  std::expected<typename Method::Response, error::GrpcStatus> call_encoded(std::string_view request) const {
    static_assert(std::same_as<typename Method::Service, Service>, "a method of another service");
    auto answer = send(Method::path, request);
    if (!answer) return std::unexpected(std::move(answer).error());
    auto response = zembu_grpc::decode_message<typename Method::Response>(*answer);
    if (!response)
      return std::unexpected(error::GrpcStatus{error::GrpcCode::Internal, response.error().text()});
    return std::move(*response);
  }
};

using AppServiceClient = ServiceClient<zembu_grpc::ai::v1::AppService>;
using JobServiceClient = ServiceClient<zembu_grpc::ai::v1::JobService>;
using NotebookServiceClient = ServiceClient<zembu_grpc::ai::v1::NotebookService>;
using CapabilitiesServiceClient = ServiceClient<zembu_grpc::ai::v1::CapabilitiesService>;
using RegistryServiceClient = ServiceClient<zembu_grpc::ai::v1::RegistryService>;
using MeServiceClient = ServiceClient<zembu_grpc::ai::v1::MeService>;
using DataStoreServiceClient = ServiceClient<zembu_grpc::ai::v1::DataStoreService>;
using TokenServiceClient = ServiceClient<zembu_grpc::ai::v1::TokenService>;
using FrameworkServiceClient = ServiceClient<zembu_grpc::ai::v1::FrameworkService>;
using ImageServiceClient = ServiceClient<zembu_grpc::ai::v1::ImageService>;
using QpuFlavorServiceClient = ServiceClient<zembu_grpc::ai::v1::QpuFlavorService>;

/// The service clients of the user API, each absent until a token is installed.
struct GrpcClients {
  std::optional<AppServiceClient> app;
  std::optional<JobServiceClient> job;
  std::optional<NotebookServiceClient> notebook;
  std::optional<CapabilitiesServiceClient> capabilities;
  std::optional<RegistryServiceClient> registry;
  std::optional<MeServiceClient> me;
  std::optional<DataStoreServiceClient> data_store;
  std::optional<TokenServiceClient> token;
  std::optional<FrameworkServiceClient> framework;
  std::optional<ImageServiceClient> image;
  std::optional<QpuFlavorServiceClient> qpu;

  /// All eleven clients on `channel`, each with an interceptor holding `token` and `project_id`.
  static GrpcClients build(const Channel& channel, utils::secret::Secret token,
                           std::optional<std::string> project_id);
};

namespace clients_detail {

/// One member of a bundle of service clients (GrpcClients, or the administration client's), the
/// service its client calls, and the text an accessor gives while the member is absent: the name
/// its messages give the client followed by `Missing`.
template <auto Member, zembu_grpc::FixedString Name,
          zembu_grpc::FixedString Missing = " gRPC client not set up (token required)">
struct Slot {
  static constexpr auto member = Member;
  using Bundle = typename zembu_grpc::member_pointer_traits<decltype(Member)>::owner;
  using Client = typename std::remove_cvref_t<decltype(std::declval<Bundle>().*Member)>::value_type;
  static constexpr std::string_view not_set_up = zembu_grpc::joined<Name, Missing>;
};

using Members =
    std::tuple<Slot<&GrpcClients::app, "app">, Slot<&GrpcClients::job, "job">,
               Slot<&GrpcClients::notebook, "notebook">, Slot<&GrpcClients::capabilities, "capabilities">,
               Slot<&GrpcClients::registry, "registry">, Slot<&GrpcClients::me, "me">,
               Slot<&GrpcClients::data_store, "data store">, Slot<&GrpcClients::token, "token">,
               Slot<&GrpcClients::framework, "framework">, Slot<&GrpcClients::image, "image">,
               Slot<&GrpcClients::qpu, "QPU flavor">>;

/// Calls `fn(Row{})` for every row of `Rows` (a tuple of slots; GrpcClients' by default), in order.
template <class Rows = Members, class Fn>
constexpr void for_each_member(Fn&& fn) {
  [&]<class... Row>(std::tuple<Row...>*) { (fn(Row{}), ...); }(static_cast<Rows*>(nullptr));
}

/// The row of Members whose client calls `Service`; a service without one does not compile.
template <class Service, class Row, class... Rest>
constexpr auto slot_of(std::tuple<Row, Rest...>*) {
  if constexpr (std::same_as<typename Row::Client, ServiceClient<Service>>) {
    return Row{};
  } else {
    static_assert(sizeof...(Rest) > 0, "the bundle holds no client of this service");
    return slot_of<Service>(static_cast<std::tuple<Rest...>*>(nullptr));
  }
}

}  // namespace clients_detail

/// The row of a bundle's slots (GrpcClients' by default) that holds the client of `Service`: its
/// `member` and `not_set_up` text.
template <class Service, class Rows = clients_detail::Members>
using SlotOf = decltype(clients_detail::slot_of<Service>(static_cast<Rows*>(nullptr)));

/// The text an accessor gives when the client of `Service` is absent.
template <class Service>
constexpr std::string_view not_set_up_text() {
  return SlotOf<Service>::not_set_up;
}

}  // namespace zembu_common::ai::rpc
