// The program's name and version as the command line shows them. Apart from opts.hpp so that code
// which only names the program does not parse the whole command-line declaration.
#pragma once

#include <string_view>

namespace zembu::opts {

inline constexpr std::string_view kProgram = "zembu";
inline constexpr std::string_view kVersion = "3.34.0";

}  // namespace zembu::opts
