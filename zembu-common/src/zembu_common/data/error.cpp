/*
 * Turns failures of the S3 client, libgit2, the HTTP client, JSON handling, the system and awaited
 * tasks into `Error` values, and renders those values. Each conversion copies the texts it needs,
 * so the result does not depend on its source. The text, the debug form and equality all work from
 * the variant `kind`.
 */
#include <fmt/format.h>
#include <git2.h>

#include <array>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/data/error.hpp>
#include <zembu_common/utils/error_kind.hpp>
#include <zembu_common/utils/http_client.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/reader.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_common::data::error {

namespace {

std::string debug_string(std::string_view text) {
  std::string out;
  zembu_grpc::debug::write_string(out, text);
  return out;
}

/// The S3 error codes that name a failure the program tells apart; any other stays an S3 error.
struct S3Code {
  std::string_view code;
  Error::Kind kind;
};
// Several codes share a kind, so the code itself can't be recovered from the mapped error.
const std::array<S3Code, 9> kS3Codes = {{
    {"NoSuchKey", Error::ObjectNotFound{}},
    {"NoSuchBucket", Error::ContainerNotFound{}},
    {"BucketNotEmpty", Error::ContainerNotEmpty{}},
    {"AccessDenied", Error::PermissionDenied{}},
    {"AccountProblem", Error::PermissionDenied{}},
    {"AllAccessDisabled", Error::PermissionDenied{}},
    {"InvalidBucketOwner", Error::PermissionDenied{}},
    {"InvalidAccessKeyId", Error::InvalidCredentials{}},
    {"SignatureDoesNotMatch", Error::InvalidCredentials{}},
}};

}  // namespace

// A single invalid byte replaces the whole text; debug() still shows every byte.
std::string RawBytes::text() const {
  if (zembu_grpc::is_valid_utf8(bytes)) return bytes;
  return "<unable to parse bytes into utf8 str>";
}

std::string RawBytes::debug() const {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    // Without the cast, a byte of 0xFF would print as -1 where char is signed, not as 255.
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out += ']';
}

std::string pretty_record(std::string_view name,
                          std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  std::string out(name);
  out += " {\n";
  // Values go in as given, so callers quote texts with debug_string first and pass numbers bare.
  for (const auto& [field, value] : fields)
    fmt::format_to(std::back_inserter(out), "    {}: {},\n", field, value);
  return out += '}';
}

Error::Error(std::error_code code) : kind(Io{code.message()}) {}

Error::Error(const ai::error::JsonError& error) : kind(Serialize{error.text()}) {}

Error::Error(const zembu_grpc::json::Error& error) : kind(Serialize{error.text()}) {}

Error::Error(const utils::http_client::Failure& failure)
    : kind(HttpClient{pretty_record("Failure", {{"message", debug_string(failure.message)}})}) {}

Error Error::from_s3(const S3Failure& failure) {
  using K = S3Failure::Kind;
  switch (failure.kind) {
    case K::Construction:
      return S3Error{"failed to construct request"};
    case K::Timeout:
    case K::Dispatch:
      return NetworkError{failure.rendering};
    case K::Response:
      return S3Error{"response error"};
    case K::Service:
      break;
  }
  // The code is tried before the message: "NoSuchKey" gives ObjectNotFound and drops any message,
  // while an unlisted "SlowDown" without a message gives "unhandled error (SlowDown)".
  if (failure.code)
    for (const S3Code& row : kS3Codes)
      if (row.code == *failure.code) return row.kind;
  if (failure.message) return S3Error{*failure.message};
  return S3Error{failure.code ? "unhandled error (" + *failure.code + ")" : "unhandled error"};
}

Error Error::from_git(int code) {
  // libgit2 keeps this per thread, so call from_git on the thread that failed, before another
  // libgit2 call can replace it.
  const git_error* last = git_error_last();
  const int klass = last ? last->klass : GIT_ERROR_NONE;
  const std::string message =
      last && last->message ? last->message : "the git library failed without giving a reason";
  return GitError{pretty_record("Error", {{"code", std::to_string(code)},
                                          {"class", std::to_string(klass)},
                                          {"message", debug_string(message)}})};
}

Error Error::from_task_failure(std::exception_ptr failure) {
  std::string what = "unknown exception";
  // Rethrowing a null exception_ptr is undefined, so null must return before the try.
  if (!failure) return Io{"task failed"};
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  return Io{"task failed: " + what};
}

std::string Error::text() const {
  return utils::error_kind::text(kind);
}

std::string Error::debug() const {
  return utils::error_kind::debug(kind);
}

bool Error::operator==(const Error& other) const {
  // The payload structs have no operator== of their own, so equal kinds are compared by their
  // debug form.
  return kind.index() == other.kind.index() && debug() == other.debug();
}

}  // namespace zembu_common::data::error
