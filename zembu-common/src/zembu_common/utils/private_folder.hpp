// Folders that hold what only the user may read (caches of private data, working copies of
// private repositories). Kept apart from platform.hpp, which nearly every file includes.
#pragma once

#include <expected>
#include <filesystem>
#include <zembu_common/utils/platform.hpp>

namespace zembu_common::utils::platform {

/// The folder `path`, made 0700 (its missing parents too) when missing: refused when it is a symbolic
/// link, another user's, or open to others.
std::expected<std::filesystem::path, FileError> private_folder(const std::filesystem::path& path);

}  // namespace zembu_common::utils::platform
