// The data error: the texts and debug forms of its 18 kinds (both reach users), the conversions
// from outside failures, and the classification of S3 failures.
#include <git2.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/data/download_response.hpp>
#include <zembu_common/data/error.hpp>
#include <zembu_common/utils/http_client.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::data::error {
namespace {

TEST(DataError, TextAndDebugOfEveryKind) {
  struct Case {
    Error error;
    // `text` is the message as a sentence; `debug` is the kind's name followed by its values, or
    // the name alone when the kind carries none.
    std::string text, debug;
  };
  // Deserialize keeps raw bytes: the debug form lists them as decimal numbers, so {"a" is 123, 34,
  // 97, 34, while the text shows them as a string only if they are valid UTF-8. The byte 0xff
  // never occurs in UTF-8, so "a\xff" gets the placeholder instead. No bytes give an empty list
  // and an empty tail. Quotes and line breaks inside a value are escaped in the debug form and
  // left as they are in the text, as the HttpClient row shows.
  const Case cases[] = {
      {Error::ContainerNotFound{}, "Container not found", "ContainerNotFound"},
      {Error::ContainerNotEmpty{}, "Container not empty", "ContainerNotEmpty"},
      {Error::ObjectNotFound{}, "Object not found", "ObjectNotFound"},
      {Error::NetworkError{"reset by peer"}, "Network error: reset by peer",
       R"(NetworkError("reset by peer"))"},
      {Error::RequestError{"DELETE", "https://s/v1/c", 409, "Conflict"},
       "Request error on DELETE https://s/v1/c: [409] Conflict",
       R"(RequestError { method: "DELETE", url: "https://s/v1/c", response_code: 409, response_body: "Conflict" })"},
      {Error::HeaderError{"ETag", "Not found"}, "Header error: ETag: Not found",
       R"(HeaderError("ETag", "Not found"))"},
      {Error::Deserialize{"expected value", {"{\"a\""}},
       "Deserialize error: expected value. Initial utf8 str was: {\"a\"",
       R"(Deserialize("expected value", [123, 34, 97, 34]))"},
      {Error::Deserialize{"eof", {""}},
       "Deserialize error: eof. Initial utf8 str was: ", R"(Deserialize("eof", []))"},
      {Error::Deserialize{"bad", {"a\xff"}},
       "Deserialize error: bad. Initial utf8 str was: <unable to parse bytes into utf8 str>",
       R"(Deserialize("bad", [97, 255]))"},
      {Error::Serialize{"key must be a string"}, "Serialize error: key must be a string",
       R"(Serialize("key must be a string"))"},
      {Error::ReadBodyError{"closed"}, "Unable to read body of http call: closed",
       R"(ReadBodyError("closed"))"},
      {Error::InternalServerError{"oops"}, "Internal server error: oops", R"(InternalServerError("oops"))"},
      {Error::Io{"No such file"}, "IO error: No such file", R"(Io("No such file"))"},
      {Error::Cli{"bad"}, "CLI error: bad", R"(Cli("bad"))"},
      {Error::HttpClient{"Failure {\n    message: \"x\",\n}"},
       "libcurl error: Failure {\n    message: \"x\",\n}",
       R"(HttpClient("Failure {\n    message: \"x\",\n}"))"},
      {Error::S3Error{"unhandled error"}, "S3 error: unhandled error", R"(S3Error("unhandled error"))"},
      {Error::GitError{"Error {}"}, "Git error: Error {}", R"(GitError("Error {}"))"},
      {Error::NotImplemented{"copy_object"}, "Not implemented: copy_object",
       R"(NotImplemented("copy_object"))"},
      {Error::InvalidCredentials{}, "Invalid credentials", "InvalidCredentials"},
      {Error::PermissionDenied{}, "Permission denied", "PermissionDenied"},
  };
  for (const auto& c : cases) {
    // Each check is labelled with the other form, so a failure tells which row it came from even
    // if the form under test is empty.
    EXPECT_EQ(c.error.text(), c.text) << c.debug;
    EXPECT_EQ(c.error.debug(), c.debug) << c.text;
  }
}

TEST(DataError, ConversionsKeepOnlyTheRendering) {
  // Only the system's message survives; the number of the error code appears nowhere in the
  // result.
  EXPECT_EQ(Error(std::error_code(ENOENT, std::system_category())).debug(),
            R"(Io("No such file or directory"))");
  // A JSON parse failure is a Serialize error, never Deserialize (which carries the bytes).
  const auto parsed = zembu_grpc::json::from_json<std::uint64_t>("[1");
  // The array is never closed, and a number was asked for, so the parse has to fail. Without this
  // check, reading the error in the next line would have no error to read.
  ASSERT_FALSE(parsed);
  // The parser's own text, position included, follows the prefix unchanged.
  EXPECT_EQ(Error(parsed.error()).text(), "Serialize error: " + parsed.error().text());
  EXPECT_EQ(Error(ai::error::JsonError("key must be a string")).text(),
            "Serialize error: key must be a string");
  // The failure is rendered in its multi-line form, with the field indented by four spaces and a
  // comma after it, and those line breaks are part of the text.
  EXPECT_EQ(Error(utils::http_client::Failure{"Could not resolve host: s"}).text(),
            "libcurl error: Failure {\n    message: \"Could not resolve host: s\",\n}");
  // The exception is passed as a pointer because that is how a failure leaves a task; its what()
  // text ends up behind "task failed: ".
  EXPECT_EQ(Error::from_task_failure(std::make_exception_ptr(std::runtime_error("boom"))).text(),
            "IO error: task failed: boom");

  // libgit2 must be initialized before its other functions are used, and the shutdown at the end
  // of the test balances this call.
  git_libgit2_init();
  git_repository* repository = nullptr;
  const int code =
      git_repository_open_ext(&repository, "/nonexistent/zembu", GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
  // GIT_ENOTFOUND is -3, the number that the rendered error shows as its code.
  ASSERT_EQ(code, GIT_ENOTFOUND);
  // Only the code is handed over, so class and message come from the last error libgit2 keeps for
  // the thread. The conversion therefore has to run before another libgit2 call can replace that
  // error, and before the shutdown.
  EXPECT_EQ(Error::from_git(code).text(),
            "Git error: Error {\n"
            "    code: -3,\n"
            "    class: 2,\n"
            "    message: \"failed to resolve path '/nonexistent/zembu': No such file or directory\",\n"
            "}");
  git_libgit2_shutdown();
}

TEST(DataError, S3ServiceCodesMapExactly) {
  using Kind = S3Failure::Kind;
  struct Case {
    std::optional<std::string> code;
    // Used only when the code is not one of the known ones: the first row's message does not
    // appear in its result.
    std::optional<std::string> message;
    std::string debug;
  };
  // A known code decides the kind by itself. For any other, the message is taken if there is one;
  // without it the text is "unhandled error" with the code in brackets, or without brackets if the
  // code is missing too. A message that starts with a known code, such as "NoSuchKey: gone", is
  // not searched for it. The raw strings with an x in their delimiter contain a bracket followed
  // by a quote, which would end the plain form too early.
  const Case cases[] = {
      {"NoSuchKey", "The specified key does not exist.", "ObjectNotFound"},
      {"NoSuchBucket", std::nullopt, "ContainerNotFound"},
      {"BucketNotEmpty", std::nullopt, "ContainerNotEmpty"},
      {"AccessDenied", std::nullopt, "PermissionDenied"},
      {"AccountProblem", std::nullopt, "PermissionDenied"},
      {"AllAccessDisabled", std::nullopt, "PermissionDenied"},
      {"InvalidBucketOwner", std::nullopt, "PermissionDenied"},
      {"InvalidAccessKeyId", std::nullopt, "InvalidCredentials"},
      {"SignatureDoesNotMatch", std::nullopt, "InvalidCredentials"},
      // Compared exactly: another case, or a space, is another code.
      {"nosuchkey", "NoSuchKey: gone", R"(S3Error("NoSuchKey: gone"))"},
      {"NoSuchKey ", std::nullopt, R"x(S3Error("unhandled error (NoSuchKey )"))x"},
      {"SlowDown", std::nullopt, R"x(S3Error("unhandled error (SlowDown)"))x"},
      {std::nullopt, std::nullopt, R"(S3Error("unhandled error"))"},
      {std::nullopt, "InvalidObjectState: archived", R"(S3Error("InvalidObjectState: archived"))"},
  };
  // The debug form is compared because it names the kind; a text alone could come from a different
  // kind with similar wording.
  for (const auto& c : cases)
    EXPECT_EQ(Error::from_s3({Kind::Service, {}, c.code, c.message}).debug(), c.debug)
        << c.code.value_or("none");

  // The code counts only for a failure reported by the service. Here "NoSuchKey" is set and still
  // does not lead to ObjectNotFound.
  EXPECT_EQ(Error::from_s3({Kind::Construction, {}, "NoSuchKey", {}}).text(),
            "S3 error: failed to construct request");
  // A timeout, like the dispatch failure after it, counts as a network error and keeps the given
  // detail as its text.
  EXPECT_EQ(Error::from_s3({Kind::Timeout, "TimeoutError { source: \"read\" }", {}, {}}).text(),
            "Network error: TimeoutError { source: \"read\" }");
  EXPECT_EQ(Error::from_s3({Kind::Dispatch, "DispatchFailure(Io)", {}, {}}).debug(),
            R"x(NetworkError("DispatchFailure(Io)"))x");
  // An unusable response is treated like a failed construction: a fixed text, with the code
  // "NoSuchBucket" ignored.
  EXPECT_EQ(Error::from_s3({Kind::Response, {}, "NoSuchBucket", {}}).text(), "S3 error: response error");
}

TEST(DownloadResponses, PermissionsOnlyFromVisibleText) {
  using download_response::DownloadResponse;
  EXPECT_EQ(DownloadResponse::permissions_from(std::nullopt), std::nullopt);
  EXPECT_EQ(DownloadResponse::permissions_from("0644"), "0644");
  // A space counts as visible text, so a value with one in the middle is kept whole.
  EXPECT_EQ(DownloadResponse::permissions_from("rw r"), "rw r");
  // The literal is split because a hex escape takes every hex digit that follows: "\x014" would be
  // read as one escape. Joined, the value is 0, 6, the control character 1, and 4, and that one
  // character makes the whole value unusable.
  EXPECT_EQ(DownloadResponse::permissions_from("06\x01"
                                               "4"),
            std::nullopt);
  // These two bytes are valid UTF-8 for an accented letter, but they lie outside ASCII, so no
  // permissions are taken from them.
  EXPECT_EQ(DownloadResponse::permissions_from("\xc3\xa9"), std::nullopt);

  // Both streams are absent here and the debug form still says "bytes_stream: ...": it does not
  // tell whether there is a stream. The extra brackets keep the macro from splitting the braces at
  // their commas.
  EXPECT_EQ((DownloadResponse{"0644", std::nullopt, std::nullopt}).debug(),
            R"(DownloadResponse { perm_header: Some("0644"), bytes_stream: ...})");
  const auto counts = DownloadResponse::new_nb_bytes(utils::paging::spawn_stream<std::uint64_t, Error>(
      [](utils::task::Sender<std::expected<std::uint64_t, Error>>& sender) { sender.send(7); }));
  EXPECT_EQ(counts.debug(), "DownloadResponse { perm_header: None, bytes_stream: ...}");
  // A response built from byte counts fills only the counting stream, so a reader has to look at
  // which of the two is set.
  EXPECT_FALSE(counts.bytes_stream);
  ASSERT_TRUE(counts.nb_bytes_stream);
}

}  // namespace
}  // namespace zembu_common::data::error
