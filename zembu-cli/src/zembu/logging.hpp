// The run's log: the file every run of this installation appends to, the session id a failure is
// reported under, and the set-up of logging from the command line's -v and --json-log.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/platform.hpp>

namespace zembu::logging {

/// The program's own events: the command line at start-up and a run's failure at exit.
inline constexpr zembu_common::log::Logger logger("zembu");

/// `<user temp dir>/<installation id>/zembu.log`, computed on the first call (which reads the
/// installation id from the context store, so no caller may hold the store then) and kept; the
/// error when the temporary folder is refused.
const std::expected<std::filesystem::path, zembu_common::utils::platform::FileError>& log_file();

/// The log file open for reading (zembu_common::log::open_log_for_reading): the same checks as for
/// writing, nothing waited for.
std::expected<zembu_common::utils::platform::File, zembu_common::utils::platform::FileError> open_log_file();

/// Logs the run's failure `text` as an error and gives the session id it is reported under: the
/// UTC time stamped on that line, in milliseconds since the Unix epoch, as decimal digits (the time
/// of the call when no line was written). Taken from the line itself, so that `zembu debug <id>`
/// prints it even when the second ends while it is written. The exit path calls it once.
std::string report_failure(std::string_view text);

/// Opens the log file and installs logging: info for 0 or 1 `verbose`, debug for 2, trace for 3 or
/// more; every line also on standard error when `verbose` is at least 1, coloured there only with
/// `stderr_colour`; JSON lines with `json`. The file's text lines are coloured unless NO_COLOR is
/// set. A failure is written to standard error and the run goes on without logging.
void init_log(std::uint8_t verbose, bool json, bool stderr_colour);

}  // namespace zembu::logging
