/*
 * Pins the two renderings of the client's Error, the readable text() and the structured debug(),
 * to exact strings, then checks which alternative its kind variant holds. A table pairs sample
 * errors with both strings, and one loop compares them, so a new kind is covered by adding a row.
 * The second test looks at the variant itself, because some kinds open their text with the same
 * words and cannot be told apart by that prefix.
 */
#include <gtest/gtest.h>

#include <zembu_common/ai/error.hpp>

namespace zembu_common::ai::error {
namespace {

// The strings are compared whole, so a change in punctuation, quoting or field order of either
// rendering fails here.
TEST(ClientError, TextAndDebugOfEveryKind) {
  // Parsing has to fail for error() to be valid; "example.com" has no scheme, so it counts as a
  // relative URL without a base. The result goes into the table as it is and must convert to the
  // UrlError kind.
  const auto url_error = utils::http::Url::parse("example.com").error();
  // On Linux this condition has the value 2, which the debug form prints as code: 2 beside kind:
  // NotFound; the message is the system's own wording for it.
  const OsError not_found{std::make_error_code(std::errc::no_such_file_or_directory)};
  const JsonError eof{zembu_grpc::json::Error{"EOF while parsing a value", 1, 0}};
  // Holding an Error rather than one kind lets a row start from a kind, a GrpcStatus or the URL
  // error, each converted on the way in.
  struct Case {
    Error error;
    std::string text;
    std::string debug;
  };
  // Edge cases sit among the plain rows. Empty strings keep their quotes in the debug form, and a
  // gRPC code without a name, 42, prints as its number. Long gRPC messages are cut at 4096 bytes
  // with the rest counted: 5000 bytes leave 5000 - 4096 = 904, in both renderings.
  const Case cases[] = {
      {Error::Simple{"failed to get temporary auth token for \"s3\""},
       "failed to get temporary auth token for \"s3\"",
       R"(Simple("failed to get temporary auth token for \"s3\""))"},
      {Error::Simple{""}, "", R"(Simple(""))"},
      {Error::TokenInvalid{}, "invalid token", "TokenInvalid"},
      {Error::TokenExpired{}, "expired token", "TokenExpired"},
      {Error::NotAuthenticated{}, "not authenticated", "NotAuthenticated"},
      {Error::OAuth2{"Impossible to authenticate with OAUTH2: denied"},
       "OAuth2 error: Impossible to authenticate with OAUTH2: denied",
       R"(OAuth2("Impossible to authenticate with OAUTH2: denied"))"},
      {Error::Request{HttpError{"Couldn't connect to server"}}, "request error: Couldn't connect to server",
       R"(Request(HttpError { message: "Couldn't connect to server" }))"},
      {GrpcStatus{GrpcCode::Unavailable, "tcp connect error"},
       R"(Grpc error: status: Unavailable, message: "tcp connect error")",
       R"(Grpc(Status { code: Unavailable, message: "tcp connect error" }))"},
      {GrpcStatus{GrpcCode{42}, ""}, R"(Grpc error: status: 42, message: "")",
       R"(Grpc(Status { code: 42, message: "" }))"},
      // A message of any length shows as much as a line of an answer's text.
      {GrpcStatus{GrpcCode::Internal, std::string(5000, 'm')},
       R"(Grpc error: status: Internal, message: ")" + std::string(4096, 'm') + "... (904 more bytes)\"",
       R"(Grpc(Status { code: Internal, message: ")" + std::string(4096, 'm') + "... (904 more bytes)\" })"},
      {Error::Response{404, "job not found"}, "request error: 404: job not found",
       R"(Response { status_code: 404, message: "job not found" })"},
      {Error::Header{"", "invalid header value"}, R"(header "": invalid header value)",
       R"(Header("", "invalid header value"))"},
      {Error::Header{"X-Project-Id", "invalid value"}, R"(header "X-Project-Id": invalid value)",
       R"(Header("X-Project-Id", "invalid value"))"},
      {Error::DeserializeHttp{HttpError{"error decoding response body"}},
       "deserialize error: error decoding response body",
       R"(DeserializeHttp(HttpError { message: "error decoding response body" }))"},
      {Error::ReadResponseContent{HttpError{"connection reset"}},
       "read http response content error: connection reset",
       R"(ReadResponseContent(HttpError { message: "connection reset" }))"},
      {Error::DeserializeJson{eof}, "deserialize error: EOF while parsing a value at line 1 column 0",
       R"(DeserializeJson(Error("EOF while parsing a value", line: 1, column: 0)))"},
      {Error::DeserializeWithContent{eof, ""},
       "deserialize error: EOF while parsing a value at line 1 column 0, string is ",
       R"(DeserializeWithContent(Error("EOF while parsing a value", line: 1, column: 0), ""))"},
      {Error::InternalServer{"boom"}, "internal server error: boom", R"(InternalServer("boom"))"},
      {Error::IoError{not_found}, "IO error: No such file or directory",
       R"(IoError(Os { code: 2, kind: NotFound, message: "No such file or directory" }))"},
      {Error::WebSocket{WebSocketError{"Connection closed normally"}},
       "WebSocket error: Connection closed normally",
       R"(WebSocket(WebSocketError { message: "Connection closed normally" }))"},
      {url_error, "url error: url example.com cannot be parsed relative URL without a base",
       R"(UrlError(ParseError("example.com", RelativeUrlWithoutBase)))"},
      {Error::IoError{OsError{std::make_error_code(std::errc::not_a_directory)}}, "IO error: Not a directory",
       R"(IoError(Os { code: 20, kind: NotADirectory, message: "Not a directory" }))"},
      {Error::StdIoError{OsError{std::make_error_code(std::errc::broken_pipe)}}, "StdIo error: Broken pipe",
       R"(StdIoError(Os { code: 32, kind: BrokenPipe, message: "Broken pipe" }))"},
      {Error::Json{JsonError{"Invalid variant 99"}}, "JSON error: Invalid variant 99",
       R"(Json(Error("Invalid variant 99", line: 0, column: 0)))"},
  };
  // EXPECT rather than ASSERT keeps the loop going, so one run reports each row that differs.
  for (const auto& c : cases) {
    // The debug string labels the failure because it names the kind, even for Simple{""}, whose
    // text is empty.
    EXPECT_EQ(c.error.text(), c.text) << c.debug;
    EXPECT_EQ(c.error.debug(), c.debug) << c.text;
  }
}

// Request and Response both begin with "request error: ", so code that must distinguish them has
// to inspect kind, not the text.
TEST(ClientError, KindsStayApartWhereTheirTextsMeet) {
  // With the same "x" inside, this one reads "request error: x", while the Response below adds its
  // status: "request error: 500: x".
  const Error request = Error::Request{HttpError{"x"}};
  const Error response = Error::Response{500, "x"};
  EXPECT_TRUE(std::holds_alternative<Error::Request>(request.kind));
  EXPECT_TRUE(std::holds_alternative<Error::Response>(response.kind));
  // A bare status becomes the Grpc kind by conversion alone, even when default constructed.
  EXPECT_TRUE(std::holds_alternative<Error::Grpc>(Error(GrpcStatus{}).kind));
  // Json and DeserializeJson both wrap a JsonError, so the payload type does not settle the kind;
  // the wrapper named at construction does.
  EXPECT_TRUE(
      std::holds_alternative<Error::DeserializeJson>(Error(Error::DeserializeJson{JsonError{"x"}}).kind));
}

}  // namespace
}  // namespace zembu_common::ai::error
