// libcurl is opened at the first call of one of its functions, not loaded with the program; its
// functions are called by their own names all the same.
#pragma once

#include <string>
#include <string_view>

namespace zembu_common::utils::libcurl {

/// The failure to create `what` (a handle of libcurl's), with the reason when libcurl cannot be
/// opened: "cannot create <what>[: <reason>]".
std::string cannot_create(std::string_view what);

}  // namespace zembu_common::utils::libcurl
