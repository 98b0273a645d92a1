// `zembu debug`: the log lines of a failed run, found again by the session id the exit path showed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <zembu/dispatch.hpp>
#include <zembu/opts/opts.hpp>

namespace zembu::command::debug {

/// The UTC second of a session id (milliseconds since the Unix epoch) as the log lines write it,
/// "%Y-%m-%dT%H:%M:%S"; nothing when the id is not a decimal integer or names no representable date.
std::optional<std::string> session_second(std::string_view session_id);

/// Prints, in file order, every line of the log file written during the UTC second of the session
/// id, or the whole file without one; Io when the file cannot be read, Custom for an invalid id.
dispatch::Result run(const opts::Debug& options, dispatch::Env& env);

}  // namespace zembu::command::debug
