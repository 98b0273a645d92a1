// The one error type of the data stores: every DataApi operation, every back end and the archive
// streaming report their failures as one of these 18 kinds. An error keeps only texts (and, for a
// body that did not parse, its bytes), never the failure it was made from: the rendering is taken
// when the error is built, so that a file or a connection behind the failure is let go at once.
//
// The debug form reaches users (a failed transfer item shows the command error's debug form, which
// holds this one), so both forms are fixed texts:
//
//   text()   Request error on DELETE https://s/c: [409] busy
//   debug()  RequestError { method: "DELETE", url: "https://s/c", response_code: 409, response_body: "busy" }
//
// The kinds the rest of the program tells apart are the five without payload (container or object
// not found, container not empty, invalid credentials, permission denied); the S3 answers map onto
// them through one table (from_s3).
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace zembu_grpc::json {
struct Error;
}
namespace zembu_common::ai::error {
struct JsonError;
}
namespace zembu_common::utils::http_client {
struct Failure;
}

namespace zembu_common::data::error {

/// The bytes of an answer that did not parse.
struct RawBytes {
  std::string bytes;

  /// The bytes as text when they are UTF-8 (all of them), else "<unable to parse bytes into utf8 str>".
  std::string text() const;
  /// The bytes as a list of decimal numbers: [104, 105].
  std::string debug() const;
  bool operator==(const RawBytes&) const = default;
};

/// How an operation of the S3 client failed, as the client reports it; from_s3 classifies it.
struct S3Failure {
  enum class Kind : std::uint8_t {
    /// The request could not be built.
    Construction,
    /// The request timed out.
    Timeout,
    /// The request could not be sent: connection, TLS or I/O failure before any answer.
    Dispatch,
    /// An answer came but could not be read or parsed.
    Response,
    /// The store answered with an error.
    Service,
  };
  Kind kind = Kind::Service;
  /// Timeout and Dispatch: the failure's structural rendering on one line.
  std::string rendering;
  /// Service: the error code of the store's answer, if it had one.
  std::optional<std::string> code;
  /// Service: the client's text of an error kind it models; none for one it does not.
  std::optional<std::string> message;
};

/// A record's structural rendering over several lines, one field per line, indented by four
/// spaces and followed by a comma; `fields` are (name, value already in debug form).
std::string pretty_record(std::string_view name,
                          std::initializer_list<std::pair<std::string_view, std::string>> fields);

struct Error {
  struct ContainerNotFound {
    static constexpr std::string_view name = "ContainerNotFound", format = "Container not found";
  };
  struct ContainerNotEmpty {
    static constexpr std::string_view name = "ContainerNotEmpty", format = "Container not empty";
  };
  struct ObjectNotFound {
    static constexpr std::string_view name = "ObjectNotFound", format = "Object not found";
  };
  struct NetworkError {
    std::string message;
    static constexpr std::string_view name = "NetworkError", format = "Network error: {}";
    auto payload() const { return std::tie(message); }
  };
  /// A request the store refused: its method, URL, status and body (as a failure shows it).
  struct RequestError {
    std::string method;
    std::string url;
    std::uint16_t response_code = 0;
    std::string response_body;
    static constexpr std::string_view name = "RequestError", format = "Request error on {} {}: [{}] {}";
    static constexpr std::string_view field_names[] = {"method", "url", "response_code", "response_body"};
    auto payload() const { return std::tie(method, url, response_code, response_body); }
  };
  /// An answer header that cannot be used: its name, and "Not found" or why its value is no text.
  struct HeaderError {
    std::string header;
    std::string reason;
    static constexpr std::string_view name = "HeaderError", format = "Header error: {}: {}";
    auto payload() const { return std::tie(header, reason); }
  };
  /// An answer body that did not parse: the parser's message and the body.
  struct Deserialize {
    std::string message;
    RawBytes bytes;
    static constexpr std::string_view name = "Deserialize",
                                      format = "Deserialize error: {}. Initial utf8 str was: {}";
    auto payload() const { return std::tie(message, bytes); }
  };
  struct Serialize {
    std::string message;
    static constexpr std::string_view name = "Serialize", format = "Serialize error: {}";
    auto payload() const { return std::tie(message); }
  };
  struct ReadBodyError {
    std::string message;
    static constexpr std::string_view name = "ReadBodyError", format = "Unable to read body of http call: {}";
    auto payload() const { return std::tie(message); }
  };
  struct InternalServerError {
    std::string message;
    static constexpr std::string_view name = "InternalServerError", format = "Internal server error: {}";
    auto payload() const { return std::tie(message); }
  };
  struct Io {
    std::string message;
    static constexpr std::string_view name = "Io", format = "IO error: {}";
    auto payload() const { return std::tie(message); }
  };
  struct Cli {
    std::string message;
    static constexpr std::string_view name = "Cli", format = "CLI error: {}";
    auto payload() const { return std::tie(message); }
  };
  /// A failure of the HTTP client, by its structural rendering over several lines.
  struct HttpClient {
    std::string message;
    static constexpr std::string_view name = "HttpClient", format = "libcurl error: {}";
    auto payload() const { return std::tie(message); }
  };
  struct S3Error {
    std::string message;
    static constexpr std::string_view name = "S3Error", format = "S3 error: {}";
    auto payload() const { return std::tie(message); }
  };
  struct GitError {
    std::string message;
    static constexpr std::string_view name = "GitError", format = "Git error: {}";
    auto payload() const { return std::tie(message); }
  };
  /// An operation the back end does not provide.
  struct NotImplemented {
    std::string message;
    static constexpr std::string_view name = "NotImplemented", format = "Not implemented: {}";
    auto payload() const { return std::tie(message); }
  };
  struct InvalidCredentials {
    static constexpr std::string_view name = "InvalidCredentials", format = "Invalid credentials";
  };
  struct PermissionDenied {
    static constexpr std::string_view name = "PermissionDenied", format = "Permission denied";
  };

  using Kind =
      std::variant<ContainerNotFound, ContainerNotEmpty, ObjectNotFound, NetworkError, RequestError,
                   HeaderError, Deserialize, Serialize, ReadBodyError, InternalServerError, Io, Cli,
                   HttpClient, S3Error, GitError, NotImplemented, InvalidCredentials, PermissionDenied>;
  Kind kind;

  template <class K>
  requires std::constructible_from<Kind, K&&> Error(K&& kind) : kind(std::forward<K>(kind)) {}
  /// A failed file or stream operation: Io with the system's message.
  Error(std::error_code code);
  /// A JSON reading or writing failure: Serialize with its text (a parse failure too).
  Error(const ai::error::JsonError& error);
  Error(const zembu_grpc::json::Error& error);
  /// A failure of the HTTP client: HttpClient with its rendering over several lines.
  Error(const utils::http_client::Failure& failure);

  /// A failed S3 operation, the same for every operation: a service error whose code is in the
  /// table (compared exactly) is one of the five kinds without payload; any other S3Error or
  /// NetworkError (see S3Failure).
  static Error from_s3(const S3Failure& failure);
  /// The last libgit2 failure of this thread, which returned `code`: GitError with the code, the
  /// class and the message over several lines.
  static Error from_git(int code);
  /// A task that ended in `failure` where its result was awaited: Io with the failure's text.
  static Error from_task_failure(std::exception_ptr failure);

  /// Whether the error is of kind K.
  template <class K>
  bool is() const {
    return std::holds_alternative<K>(kind);
  }

  /// The text users see.
  std::string text() const;
  /// The kind's name and its payload: Name, Name("text") or RequestError { method: "…", … }.
  std::string debug() const;
  bool operator==(const Error&) const;
};

}  // namespace zembu_common::data::error
