// The end of a run: success ends quietly; a failure is logged and printed with the session id under
// which its log lines can be found again, and the process ends with code 1.
#pragma once

#include <expected>
#include <zembu/error.hpp>

namespace zembu {

/// Returns on success, once standard output is flushed (a failed write or flush of it is the run's
/// failure, "IO error: ..."); otherwise logs the error, writes on standard error an empty line, the error
/// as a failure line, an empty line, "To print the full logs of this command:" and
/// "> zembu debug <session id>", and ends the process with exit code 1. A failed data-store secret
/// prompt is only logged, and ends the process with exit code 10.
void unwrap_or_exit(const std::expected<void, Error>& result);

}  // namespace zembu
