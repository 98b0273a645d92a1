// The command line as the log records it: every argument as given, but the secrets.
#pragma once

#include <span>
#include <string>

namespace CLI {
class App;
}

namespace zembu::opts {

/// `args` (the program path first) joined by blanks, with "******" in place of the values of
/// --token, --app-token, -p and --password (given apart, after "=", or glued to "-p") and of the
/// secret positional arguments (PASSWORD, SECRET_KEY) of the commands chosen in `parsed`.
std::string masked_command_line(const CLI::App& parsed, std::span<const char* const> args);

}  // namespace zembu::opts
