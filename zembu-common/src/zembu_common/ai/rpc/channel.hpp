// A gRPC channel as the client uses it: one HTTP/2 connection to the platform, connected when it
// is opened, with limits that every call on it shares (5 s per call, 256 calls in flight, 5 calls
// per 1 s window). Copies are cheap handles on the same connection and the same limits.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/utils/http.hpp>

namespace grpc {
class Channel;
}

namespace zembu_common::ai::rpc {

/// The metadata of one call: lower-case keys with text values, in the order they are sent.
using Metadata = std::vector<std::pair<std::string, std::string>>;

/// How long one call may take once the limits let it start; the transport then fails it.
inline constexpr std::chrono::seconds kCallTimeout{5};
/// Calls on one channel at the same time; further calls wait.
inline constexpr std::size_t kMaxCallsInFlight = 256;
/// Calls that may start in one window of kRateWindow; further calls wait for the next window.
inline constexpr std::size_t kCallsPerWindow = 5;
inline constexpr std::chrono::seconds kRateWindow{1};
/// How long opening a channel may wait for the connection, so that an endpoint that never answers
/// does not stall every command.
inline constexpr std::chrono::seconds kConnectTimeout{10};
/// The start of the message of a call that failed because the channel was not ready.
inline constexpr std::string_view kNotReadyPrefix = "Service was not ready: ";

class Channel {
 public:
  /// A channel to the host and port of `url`, connected now: TLS with ALPN h2 and the roots of
  /// ca_bundle_path() for "https", plain HTTP/2 for any other scheme; the transport's reason when
  /// the connection is not made within `timeout`.
  static std::expected<Channel, std::string> connect(const utils::http::Url& url,
                                                     std::chrono::milliseconds timeout = kConnectTimeout);

  /// Sends one unary call of `path` carrying `request` and `metadata` once the channel's limits
  /// let it start, and returns the bytes of the answer's message, or the call's status. Metadata
  /// that a call cannot carry (http::header_problem on the gRPC road) fails it at once, unsent:
  /// InvalidArgument naming the key, never showing the value.
  std::expected<std::string, error::GrpcStatus> unary(const std::string& path, std::string_view request,
                                                      const Metadata& metadata) const;

  /// Whether both handles share one connection.
  bool operator==(const Channel&) const = default;

 private:
  struct Shared;
  explicit Channel(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<Shared> shared_;
};

}  // namespace zembu_common::ai::rpc
