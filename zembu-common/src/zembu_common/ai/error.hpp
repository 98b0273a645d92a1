// The one error type of the platform client: every platform operation, REST request and response,
// access-token decoding, gRPC client accessor, WebSocket handshake, log following and remote exec
// reports its failure as one of these kinds. Building an error logs and prints nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <variant>
#include <zembu_common/utils/http.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/reader.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_common::ai::error {

/// A library's failure known by its message: `Name { message: "..." }` in debug forms.
template <zembu_grpc::FixedString Name>
struct MessageError {
  std::string message;

  /// The message as it is.
  const std::string& text() const { return message; }
  /// Name { message: "<message>" }.
  std::string debug() const {
    std::string out(Name.view());
    out += " { message: ";
    zembu_grpc::debug::write_string(out, message);
    return out += " }";
  }
  bool operator==(const MessageError&) const = default;
};

/// A failure of the HTTP client: building or carrying out a request, a redirect, a timeout, reading
/// or decoding a body.
using HttpError = MessageError<"HttpError">;
/// A failure of the WebSocket connection: connecting, TLS, the handshake or the open stream.
using WebSocketError = MessageError<"WebSocketError">;

/// The status codes of a gRPC call.
enum class GrpcCode : int {
  Ok = 0,
  Cancelled = 1,
  Unknown = 2,
  InvalidArgument = 3,
  DeadlineExceeded = 4,
  NotFound = 5,
  AlreadyExists = 6,
  PermissionDenied = 7,
  ResourceExhausted = 8,
  FailedPrecondition = 9,
  Aborted = 10,
  OutOfRange = 11,
  Unimplemented = 12,
  Internal = 13,
  Unavailable = 14,
  DataLoss = 15,
  Unauthenticated = 16,
};

/// The status a failed gRPC call ended with.
struct GrpcStatus {
  GrpcCode code = GrpcCode::Unknown;
  std::string message;
  /// Set only where the call was refused before any of it left this process (the channel was not
  /// ready, the credentials could not travel as metadata): nothing can have happened on the
  /// platform. Any other failure may have been acted upon there, whatever its code or message says.
  bool unsent = false;

  /// status: Unavailable, message: "<message>" (a code outside the table by its number).
  std::string text() const;
  /// Status { code: Unavailable, message: "<message>" }.
  std::string debug() const;
  bool operator==(const GrpcStatus&) const = default;
};

/// A failure of the JSON reader (with its place) or writer (line 0: no place).
struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  JsonError(std::string message, std::size_t line = 0, std::size_t column = 0)
      : message(std::move(message)), line(line), column(column) {}
  JsonError(zembu_grpc::json::Error error) : JsonError(std::move(error.message), error.line, error.column) {}

  /// The message, then " at line L column C" when it has a place.
  std::string text() const;
  /// Error("<message>", line: L, column: C).
  std::string debug() const;
  bool operator==(const JsonError&) const = default;
};

/// A failed call to the operating system.
struct OsError {
  std::error_code code;

  /// The system's message for the code.
  std::string text() const { return code.message(); }
  /// Os { code: 2, message: "No such file or directory" }; codes of other categories name theirs.
  std::string debug() const;
  bool operator==(const OsError&) const = default;
};

struct Error {
  /// A failure told by a text of its own, shown as it is.
  struct Simple {
    std::string message;
    static constexpr std::string_view name = "Simple", format = "{}";
    auto payload() const { return std::tie(message); }
  };
  /// An access token whose claims cannot be read.
  struct TokenInvalid {
    static constexpr std::string_view name = "TokenInvalid", format = "invalid token";
  };
  /// A stored access token past its expiry.
  struct TokenExpired {
    static constexpr std::string_view name = "TokenExpired", format = "expired token";
  };
  /// A token holding a character that no request header can carry: it could never be sent.
  struct TokenUnsendable {
    std::string reason;
    static constexpr std::string_view name = "TokenUnsendable", format = "the token cannot be sent: {}";
    auto payload() const { return std::tie(reason); }
  };
  /// A request that needs an access token while the client holds none.
  struct NotAuthenticated {
    static constexpr std::string_view name = "NotAuthenticated", format = "not authenticated";
  };
  struct OAuth2 {
    std::string message;
    static constexpr std::string_view name = "OAuth2", format = "OAuth2 error: {}";
    auto payload() const { return std::tie(message); }
  };
  /// A REST request that could not be built or carried out.
  struct Request {
    HttpError error;
    static constexpr std::string_view name = "Request", format = "request error: {}";
    auto payload() const { return std::tie(error); }
  };
  /// A failed gRPC call.
  struct Grpc {
    GrpcStatus status;
    static constexpr std::string_view name = "Grpc", format = "Grpc error: {}";
    auto payload() const { return std::tie(status); }
  };
  /// A create whose gRPC call failed where the platform may have carried it out: it is not sent
  /// again, and the user learns that the object may exist.
  struct GrpcMaybeCreated {
    GrpcStatus status;
    static constexpr std::string_view name = "GrpcMaybeCreated",
                                      format =
                                          "Grpc error: {}; the object may have been created: list "
                                          "before trying again";
    auto payload() const { return std::tie(status); }
  };
  /// A REST answer with a status the caller did not accept, and the message of its error body.
  struct Response {
    std::uint16_t status_code = 0;
    std::string message;
    static constexpr std::string_view name = "Response", format = "request error: {}: {}";
    static constexpr std::string_view field_names[] = {"status_code", "message"};
    auto payload() const { return std::tie(status_code, message); }
  };
  struct Header {
    std::string header;
    std::string reason;
    static constexpr std::string_view name = "Header", format = "header \"{}\": {}";
    auto payload() const { return std::tie(header, reason); }
  };
  struct DeserializeHttp {
    HttpError error;
    static constexpr std::string_view name = "DeserializeHttp", format = "deserialize error: {}";
    auto payload() const { return std::tie(error); }
  };
  struct ReadResponseContent {
    HttpError error;
    static constexpr std::string_view name = "ReadResponseContent",
                                      format = "read http response content error: {}";
    auto payload() const { return std::tie(error); }
  };
  struct DeserializeJson {
    JsonError error;
    static constexpr std::string_view name = "DeserializeJson", format = "deserialize error: {}";
    auto payload() const { return std::tie(error); }
  };
  /// A body that does not decode into the expected type, with the body's text.
  struct DeserializeWithContent {
    JsonError error;
    std::string content;
    static constexpr std::string_view name = "DeserializeWithContent",
                                      format = "deserialize error: {}, string is {}";
    auto payload() const { return std::tie(error, content); }
  };
  struct InternalServer {
    std::string message;
    static constexpr std::string_view name = "InternalServer", format = "internal server error: {}";
    auto payload() const { return std::tie(message); }
  };
  struct IoError {
    OsError error;
    static constexpr std::string_view name = "IoError", format = "IO error: {}";
    auto payload() const { return std::tie(error); }
  };
  struct WebSocket {
    WebSocketError error;
    static constexpr std::string_view name = "WebSocket", format = "WebSocket error: {}";
    auto payload() const { return std::tie(error); }
  };
  struct UrlError {
    utils::http::UrlError error;
    static constexpr std::string_view name = "UrlError", format = "url error: {}";
    auto payload() const { return std::tie(error); }
  };
  /// Writing log bytes to the caller's writer failed.
  struct StdIoError {
    OsError error;
    static constexpr std::string_view name = "StdIoError", format = "StdIo error: {}";
    auto payload() const { return std::tie(error); }
  };
  struct Json {
    JsonError error;
    static constexpr std::string_view name = "Json", format = "JSON error: {}";
    auto payload() const { return std::tie(error); }
  };

  using Kind = std::variant<Simple, TokenInvalid, TokenExpired, TokenUnsendable, NotAuthenticated, OAuth2,
                            Request, Grpc, GrpcMaybeCreated, Response, Header, DeserializeHttp,
                            ReadResponseContent, DeserializeJson, DeserializeWithContent, InternalServer,
                            IoError, WebSocket, UrlError, StdIoError, Json>;
  Kind kind;

  template <class K>
  requires std::constructible_from<Kind, K&&> Error(K&& kind) : kind(std::forward<K>(kind)) {}
  /// A URL that could not be parsed crosses into this layer as its own kind.
  Error(utils::http::UrlError error) : kind(UrlError{std::move(error)}) {}
  /// So does the status of a failed gRPC call.
  Error(GrpcStatus status) : kind(Grpc{std::move(status)}) {}

  /// The text users see, with no final punctuation or line break.
  std::string text() const;
  /// The kind's name and its payload, for logs.
  std::string debug() const;
};

}  // namespace zembu_common::ai::error
