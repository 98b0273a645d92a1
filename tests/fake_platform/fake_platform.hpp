// The fake platform seen from a GoogleTest fixture: starts server.py beside this file as a child
// process, and scripts it and reads back what it received through its JSON control endpoint.
// README.md beside this file describes the scripts and the records.
#pragma once

#include <sys/types.h>

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace fake_platform {

/// Where a running fake platform listens, all on 127.0.0.1.
struct Endpoints {
  int grpc = 0;         ///< gRPC, cleartext HTTP/2
  int grpc_tls = 0;     ///< gRPC over TLS
  int http = 0;         ///< REST, OAuth2 token endpoint and WebSocket, cleartext HTTP/1.1
  int https = 0;        ///< the same over TLS, HTTP/1.1 or HTTP/2 as ALPN agrees
  int control = 0;      ///< the JSON control endpoint
  std::string ca_file;  ///< PEM of the CA that signed the certificate of 127.0.0.1 and localhost
};

/// The sides a client URL can point at.
enum class Side { http, https, ws, wss, grpc, grpc_tls };

class FakePlatform {
 public:
  /// Starts the server and waits until every port listens; the error says why it could not.
  static std::expected<FakePlatform, std::string> start();
  /// start() for a whole test suite: a server that cannot start ends the test process with its
  /// reason. A failed suite set-up would leave every test of the suite reported as skipped.
  static FakePlatform start_for_suite();

  FakePlatform(FakePlatform&& other) noexcept;
  FakePlatform& operator=(FakePlatform&& other) noexcept;
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;
  /// Stops the server: closes its standard input, waits up to 5 s, then kills it.
  ~FakePlatform();

  /// The ports and the CA file.
  const Endpoints& endpoints() const { return endpoints_; }
  /// Base URL of one side without a trailing slash: "https://127.0.0.1:<port>"; gRPC sides use
  /// http and https, as a configured gRPC URL does.
  std::string url(Side side) const;

  /// Adds a script; returns its id, or the server's reason for refusing it.
  std::expected<int, std::string> script(const nlohmann::json& spec) const;
  /// The requests received so far, oldest first, of one kind ("grpc", "rest", "ws", "token") or all.
  std::expected<nlohmann::json, std::string> requests(std::string_view kind = {}) const;
  /// Scripts with uses left.
  std::expected<nlohmann::json, std::string> unused() const;
  /// Forgets every script and request.
  std::expected<void, std::string> reset() const;
  /// One line per thing a test should fail on, empty when none: scripts with uses left, requests no
  /// script answered, gRPC requests the protobuf runtime could not parse or found unknown fields in.
  std::string problems() const;

 private:
  FakePlatform(pid_t pid, int stdin_fd, Endpoints endpoints);
  /// The JSON answer of one control request (body empty: GET), or why there is none.
  std::expected<nlohmann::json, std::string> control(std::string_view path, const std::string* body) const;
  /// The member `key` of one control request's JSON answer (null when missing), or why there is none.
  std::expected<nlohmann::json, std::string> member(std::string_view path, const std::string* body,
                                                    const char* key) const;
  void stop();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  Endpoints endpoints_;
};

}  // namespace fake_platform
