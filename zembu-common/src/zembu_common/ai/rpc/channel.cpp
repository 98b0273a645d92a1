#include <arpa/inet.h>
#include <fmt/format.h>
#include <grpc/event_engine/event_engine.h>
#include <grpc/grpc.h>
#include <grpc/support/log.h>
#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/channel_arguments.h>

#include <stop_token>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/dez_log.hpp>
#include <zembu_common/ai/rpc/channel.hpp>
#include <zembu_common/ai/rpc/event_engine.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/platform.hpp>
#include <zembu_common/utils/task.hpp>

namespace zembu_common::ai::rpc {

struct Channel::Shared {
  explicit Shared(std::shared_ptr<::grpc::Channel> connection) : channel(connection), stub(connection) {}

  std::shared_ptr<::grpc::Channel> channel;
  ::grpc::GenericStub stub;
  utils::task::Semaphore in_flight{kMaxCallsInFlight};
  utils::task::RateLimiter rate{kCallsPerWindow, kRateWindow};
};

namespace {

using Clock = std::chrono::system_clock;  // the clock gRPC deadlines take

/// Drops the transport's own log lines: they would land on standard error in the middle of a
/// command's output, and what they explain reaches our log anyway, as the text of the failure.
void drop_transport_log(gpr_log_func_args*) {}

/// The channel's target for `url`: "host:port", the port being the scheme's default when the URL
/// leaves it out; "ipv4:" or "ipv6:" before it when the host is an address.
std::expected<std::string, std::string> target_of(const utils::http::Url& url) {
  auto host = url.host();
  if (!host || host->empty()) return std::unexpected(fmt::format("URL {} has no host", url.text()));
  auto port = url.port();
  if (!port) {
    if (auto special = utils::url::special_scheme(url.scheme())) port = special->default_port;
  }
  if (!port) return std::string(*host);  // the transport's default port
  // An address is connected to as it is: as a name, the runtime would hand it to its resolver and
  // then sort the one address it got, a few milliseconds of threads and probing sockets.
  in_addr ipv4{};
  if (host->starts_with('[')) return fmt::format("ipv6:{}:{}", *host, *port);
  if (inet_pton(AF_INET, std::string(*host).c_str(), &ipv4) == 1)
    return fmt::format("ipv4:{}:{}", *host, *port);
  return fmt::format("{}:{}", *host, *port);
}

/// TLS verified against our certificate authorities for "https"; plain text for anything else.
std::expected<std::shared_ptr<::grpc::ChannelCredentials>, std::string> credentials_for(
    const utils::http::Url& url) {
  if (url.scheme() != "https") return ::grpc::InsecureChannelCredentials();
  const auto path = utils::platform::ca_bundle_path();
  if (!path) return std::unexpected(path.error());
  // The distribution's bundle is a few hundred KiB.
  constexpr std::size_t kMaxBundleBytes = 16 * 1024 * 1024;
  auto pem = utils::platform::read_file(*path, kMaxBundleBytes);
  if (!pem)
    return std::unexpected(
        fmt::format("cannot read the certificate authorities in {}: {}", *path, pem.error().text()));
  ::grpc::SslCredentialsOptions options;
  options.pem_root_certs = std::move(*pem);
  return ::grpc::SslCredentials(options);
}

/// A message of `bytes`; a default ByteBuffer is no message at all, which a call cannot send.
::grpc::ByteBuffer message_of(std::string_view bytes) {
  ::grpc::Slice slice(bytes.data(), bytes.size());
  return ::grpc::ByteBuffer(&slice, 1);
}

/// One unary call on `stub`, the calling thread waiting for its end on a completion queue of its
/// own. The transport's callback form would do the waiting on threads of its own, which idle in
/// steps of 100 ms once nothing has happened for a second (any listing that waits for the next
/// window of calls): the program's end would then wait for the step to finish.
::grpc::Status call_and_wait(::grpc::GenericStub& stub, ::grpc::ClientContext& context,
                             const std::string& path, const ::grpc::ByteBuffer& request,
                             ::grpc::ByteBuffer& response) {
  ::grpc::CompletionQueue queue;
  ::grpc::Status status;
  const auto call = stub.PrepareUnaryCall(&context, path, request, &queue);
  call->StartCall();
  call->Finish(&response, &status, &status);
  {
    // Whoever owns the calling task may abandon the call; a cancel is only valid once it has
    // started.
    const std::stop_callback cancel(utils::task::current_stop_token(), [&context] { context.TryCancel(); });
    void* tag = nullptr;
    bool ok = false;
    (void)queue.Next(&tag, &ok);  // the call's only event: its end, whatever the status
  }
  queue.Shutdown();
  void* tag = nullptr;
  bool ok = false;
  while (queue.Next(&tag, &ok)) {
  }
  return status;
}

/// The reason a channel in transient failure gives: a fail-fast call on such a channel ends at
/// once, unsent, with the transport's error. Its path names no method of the platform, so a
/// connection restored in the meantime answers it as unknown and nothing happens.
std::string transport_failure(const std::shared_ptr<::grpc::Channel>& channel) {
  ::grpc::GenericStub stub(channel);
  ::grpc::ClientContext context;
  context.set_deadline(Clock::now() + std::chrono::seconds(1));
  ::grpc::ByteBuffer response;
  const ::grpc::Status status =
      call_and_wait(stub, context, "/zembu.ConnectionProbe/None", message_of({}), response);
  if (status.error_code() == ::grpc::StatusCode::UNAVAILABLE && !status.error_message().empty())
    return status.error_message();
  return "the connection failed";
}

/// Waits until `channel` is connected, starting a connection when it has none. Fails, with the
/// transport's reason, as soon as one attempt has failed, or once `timeout` has passed.
std::expected<void, std::string> wait_ready(const std::shared_ptr<::grpc::Channel>& channel,
                                            std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  bool attempted = false;
  for (;;) {
    const grpc_connectivity_state state = channel->GetState(/*try_to_connect=*/true);
    switch (state) {
      case GRPC_CHANNEL_READY:
        return {};
      case GRPC_CHANNEL_TRANSIENT_FAILURE:
        return std::unexpected(transport_failure(channel));
      case GRPC_CHANNEL_SHUTDOWN:
        return std::unexpected("the channel is shut down");
      case GRPC_CHANNEL_IDLE:
        if (attempted) return std::unexpected("the connection was closed");
        break;
      case GRPC_CHANNEL_CONNECTING:
        attempted = true;
        break;
    }
    if (!channel->WaitForStateChange(state, deadline))
      return std::unexpected(fmt::format("no connection within {:g} s", timeout.count() / 1000.0));
  }
}

/// What the transport's message says when it had no connection to send a call on.
constexpr std::string_view kTransportNotConnected = "failed to connect";

error::GrpcCode code_of(::grpc::StatusCode code) {
  const int number = static_cast<int>(code);
  if (number < 0 || number > static_cast<int>(error::GrpcCode::Unauthenticated))
    return error::GrpcCode::Unknown;
  return static_cast<error::GrpcCode>(number);
}

}  // namespace

std::expected<Channel, std::string> Channel::connect(const utils::http::Url& url,
                                                     std::chrono::milliseconds timeout) {
  static std::once_flag started;
  std::call_once(started, [] {
    gpr_set_log_function(drop_transport_log);
    // The runtime stays up until the process ends, never shut down: shutting it down when the last
    // channel goes joins its idle threads, which held up the end of every command that used it by
    // several milliseconds, while the process ending takes them along anyway.
    grpc_event_engine::experimental::SetEventEngineFactory(
        [] { return std::make_unique<WorkerEventEngine>(); });
    grpc_init();
  });

  auto target = target_of(url);
  if (!target) return std::unexpected(std::move(target).error());
  auto credentials = credentials_for(url);
  if (!credentials) return std::unexpected(std::move(credentials).error());
  ::grpc::ChannelArguments arguments;
  // A connection of its own, never one shared with another channel to the same place, so that
  // a channel's failure and its limits are its own.
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  auto channel = ::grpc::CreateCustomChannel(*target, *credentials, arguments);
  if (auto ready = wait_ready(channel, timeout); !ready) return std::unexpected(ready.error());
  return Channel(std::make_shared<Shared>(std::move(channel)));
}

std::expected<std::string, error::GrpcStatus> Channel::unary(const std::string& path,
                                                             std::string_view request,
                                                             const Metadata& metadata) const {
  // The transport stops the process on metadata it cannot carry instead of failing the call.
  for (const auto& [key, value] : metadata) {
    if (auto problem = utils::http::header_problem(key, value, utils::http::HeaderRoad::grpc))
      return std::unexpected(error::GrpcStatus{
          .code = error::GrpcCode::InvalidArgument, .message = std::move(*problem), .unsent = true});
  }
  const auto permit = shared_->in_flight.acquire();
  shared_->rate.acquire();
  const Clock::time_point deadline = Clock::now() + kCallTimeout;
  const auto not_ready = [](std::string_view reason) {
    return std::unexpected(error::GrpcStatus{.code = error::GrpcCode::Unknown,
                                             .message = std::string(kNotReadyPrefix) + std::string(reason),
                                             .unsent = true});
  };
  if (auto ready = wait_ready(shared_->channel, kCallTimeout); !ready) return not_ready(ready.error());

  ::grpc::ClientContext context;
  context.set_deadline(deadline);
  for (const auto& [key, value] : metadata) context.AddMetadata(key, value);
  ::grpc::ByteBuffer response;
  const ::grpc::Status status = call_and_wait(shared_->stub, context, path, message_of(request), response);
  // A connection that was ready when the call started may have gone in the meantime (its server
  // went away and the transport had not noticed yet): the transport then finds no connection to
  // send on and fails the call unsent, as it would on a channel known to be down. Its own text says
  // so, and the channel is no longer ready; a status the server sent leaves the channel ready.
  if (status.error_code() == ::grpc::StatusCode::UNAVAILABLE &&
      status.error_message().find(kTransportNotConnected) != std::string::npos &&
      shared_->channel->GetState(/*try_to_connect=*/false) != GRPC_CHANNEL_READY)
    return not_ready(status.error_message());
  if (!status.ok())
    return std::unexpected(error::GrpcStatus{code_of(status.error_code()), status.error_message()});
  if (!response.Valid())
    return std::unexpected(error::GrpcStatus{error::GrpcCode::Internal, "Missing response message."});
  std::vector<::grpc::Slice> slices;
  (void)response.Dump(&slices);
  std::string bytes;
  bytes.reserve(response.Length());
  for (const ::grpc::Slice& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return bytes;
}

}  // namespace zembu_common::ai::rpc

namespace zembu_common::ai::dez {

std::optional<rpc::Channel> GrpcChannels::get_grpc_channel(const std::optional<utils::http::Url>& url) {
  if (!url) return std::nullopt;
  auto channel = rpc::Channel::connect(*url);
  if (!channel) {
    logger.debug("Could not connect gRPC channel : " + channel.error());
    return std::nullopt;
  }
  return std::move(*channel);
}

}  // namespace zembu_common::ai::dez
