// What the protocol package needs to know about the machine it runs on.
#pragma once

#include <filesystem>
#include <optional>

namespace zembu_grpc::platform {

/// The current user's home directory: `$HOME` when it is set and not empty, else the home of the
/// user's entry in the password database; nothing when neither gives one.
std::optional<std::filesystem::path> home_dir();

}  // namespace zembu_grpc::platform
