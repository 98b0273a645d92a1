#pragma once

#include <string_view>

namespace zembu::utils {

/// Stops the program on a broken invariant: writes `message` and a line end to standard error and
/// exits with status 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace zembu::utils
