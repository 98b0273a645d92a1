// The log file of an installation: `<user temp dir>/<context uuid>/zembu.log`. It records request
// data, so its folder is private and the file readable by its owner only.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <zembu_common/utils/platform.hpp>

namespace zembu_common::log {

/// The log file's path for the installation `context_uuid`; refused (invalid argument) when the id
/// is not one plain path segment, or when the user's temporary folder is refused.
std::expected<std::filesystem::path, utils::platform::FileError> log_file_path(std::string_view context_uuid);

/// The log file of `context_uuid` open for appending: its folder created 0700 when missing, the file
/// created 0600; an existing folder or file of the user's is narrowed to those modes, and a
/// symbolic link, another user's entry or a file that is not a regular one is refused, a FIFO
/// without waiting for a reader.
std::expected<utils::platform::File, utils::platform::FileError> open_log_file(std::string_view context_uuid);

/// The log file of `context_uuid` open for reading, checked as open_log_file checks it, nothing
/// created: a symbolic link, another user's entry or a FIFO in its place is refused without
/// waiting for it.
std::expected<utils::platform::File, utils::platform::FileError> open_log_for_reading(
    std::string_view context_uuid);

}  // namespace zembu_common::log
