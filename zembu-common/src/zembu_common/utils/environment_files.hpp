// The files that the C library and the TLS library open by themselves at a path the environment
// names, outside the program's bounded reading: the time zone file of TZ (read as the first time is
// shown in local time), the host aliases file of HOSTALIASES (read as a name without a dot is looked
// up) and the key log file of SSLKEYLOGFILE (opened to append to as an HTTPS connection starts).
// Each is opened with a plain fopen, so a FIFO there would hold the program without a word.
#pragma once

#include <expected>
#include <string>

namespace zembu_common::utils::environment_files {

/// Judges, once for the run, each of those files the environment names: the files read by
/// utils::platform::judge_library_file, the key log by whether opening it to write would wait (a
/// FIFO or a socket); the sentence of the first refused, which names it and its variable. What is
/// not there passes, as the library then does without it.
const std::expected<void, std::string>& judge();

}  // namespace zembu_common::utils::environment_files
