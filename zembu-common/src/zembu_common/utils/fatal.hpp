// The one way the program stops on a broken invariant, from any component.
#pragma once

#include <string_view>

namespace zembu_common::utils {

/// Stops the program on a broken invariant: writes `message` and a line end to standard error,
/// masked as every line of the run (log::write_stderr), and exits with status 101, running no
/// destructor and no exit handler.
[[noreturn]] void fatal(std::string_view message);

}  // namespace zembu_common::utils
