/*
 * Turns the platform client's errors into the text users see and the debug form meant for logs.
 * `Error` passes its kind on to the `error_kind` helpers, while the gRPC, JSON and system payloads
 * render themselves with methods of the same two names. Messages set between quotes go through
 * `debug_text`, and codes become names through two constant tables. Nothing here changes the error
 * it renders.
 */
#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <utility>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/utils/error_kind.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu_common::ai::error {
namespace {

// The position is the code's number, so the order must follow `GrpcCode`: 14 gives "Unavailable".
// A new code needs its name here and a larger array size, or it is shown as a number.
constexpr std::array<std::string_view, 17> kGrpcCodeNames = {
    "Ok",       "Cancelled",      "Unknown",          "InvalidArgument",   "DeadlineExceeded",
    "NotFound", "AlreadyExists",  "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
    "Aborted",  "OutOfRange",     "Unimplemented",    "Internal",          "Unavailable",
    "DataLoss", "Unauthenticated"};

/// The code's name, or its number when the table has none.
std::string code_name(GrpcCode code) {
  const auto number = static_cast<int>(code);
  // The enum can hold any int, so both ends are checked before indexing: 17 comes out as "17" and
  // -1 as "-1".
  if (number >= 0 && static_cast<std::size_t>(number) < kGrpcCodeNames.size())
    return std::string(kGrpcCodeNames[static_cast<std::size_t>(number)]);
  return std::to_string(number);
}

/// The kind a system error number falls under, as the diagnostic form names it.
std::string_view os_error_kind(int number) {
  static constexpr std::pair<int, std::string_view> kKinds[] = {
      {EPERM, "PermissionDenied"},
      {EACCES, "PermissionDenied"},
      {ENOENT, "NotFound"},
      {EINTR, "Interrupted"},
      {E2BIG, "ArgumentListTooLong"},
      {EAGAIN, "WouldBlock"},
      {ENOMEM, "OutOfMemory"},
      {EBUSY, "ResourceBusy"},
      {EEXIST, "AlreadyExists"},
      {EXDEV, "CrossesDevices"},
      {ENOTDIR, "NotADirectory"},
      {EISDIR, "IsADirectory"},
      {EINVAL, "InvalidInput"},
      {ETXTBSY, "ExecutableFileBusy"},
      {EFBIG, "FileTooLarge"},
      {ENOSPC, "StorageFull"},
      {ESPIPE, "NotSeekable"},
      {EROFS, "ReadOnlyFilesystem"},
      {EMLINK, "TooManyLinks"},
      {EPIPE, "BrokenPipe"},
      {EDEADLK, "Deadlock"},
      {ENAMETOOLONG, "InvalidFilename"},
      {ENOSYS, "Unsupported"},
      {ENOTEMPTY, "DirectoryNotEmpty"},
      {ELOOP, "FilesystemLoop"},
      {EADDRINUSE, "AddrInUse"},
      {EADDRNOTAVAIL, "AddrNotAvailable"},
      {ENETDOWN, "NetworkDown"},
      {ENETUNREACH, "NetworkUnreachable"},
      {ECONNABORTED, "ConnectionAborted"},
      {ECONNRESET, "ConnectionReset"},
      {ENOTCONN, "NotConnected"},
      {ETIMEDOUT, "TimedOut"},
      {ECONNREFUSED, "ConnectionRefused"},
      {EHOSTUNREACH, "HostUnreachable"},
      {ESTALE, "StaleNetworkFileHandle"},
      {EDQUOT, "FilesystemQuotaExceeded"},
  };
  // The table is searched from the top and the first match wins, so a number listed twice would
  // keep its earlier kind.
  for (const auto& [code, kind] : kKinds)
    if (code == number) return kind;
  return "Uncategorized";
}

std::string debug_text(std::string_view text) {
  std::string out;
  zembu_grpc::debug::write_string(out, text);
  return out;
}

}  // namespace

// The platform's message may quote the refused request, its environment values included, at any
// length: shown as any text of an answer is, masked whole, then cut.
std::string GrpcStatus::text() const {
  return fmt::format("status: {}, message: {}", code_name(code), debug_text(utils::util::cut_text(message)));
}

// The message is cut before it is quoted, as in `text`, so the cut cannot split an escape or drop
// the closing quote. `unsent` shows in neither form; code that depends on it must read the field.
std::string GrpcStatus::debug() const {
  return fmt::format("Status {{ code: {}, message: {} }}", code_name(code),
                     debug_text(utils::util::cut_text(message)));
}

std::string JsonError::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string JsonError::debug() const {
  return fmt::format("Error({}, line: {}, column: {})", debug_text(message), line, column);
}

std::string OsError::debug() const {
  const std::error_category& category = code.category();
  // Only in these two categories is the value looked up as an errno number, so that code 2 gets
  // the kind "NotFound". The same 2 in another category may mean something else, so that form
  // gives the category's name and no kind.
  if (category == std::system_category() || category == std::generic_category())
    return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", code.value(), os_error_kind(code.value()),
                       debug_text(code.message()));
  return fmt::format("Custom {{ category: {}, code: {}, message: {} }}", debug_text(category.name()),
                     code.value(), debug_text(code.message()));
}

// The wording comes from the `format` and `payload` that each kind declares, so a new kind needs
// no branch here or in `debug`.
std::string Error::text() const {
  return utils::error_kind::text(kind);
}

std::string Error::debug() const {
  return utils::error_kind::debug(kind);
}

}  // namespace zembu_common::ai::error
