// The pattern that tells a git address naming its protocol from the short SSH form (user@host:path).
// Declared apart from the credentials so that their header does not bring <regex> to every module
// that uses them.
#pragma once

#include <regex>

namespace zembu_common::ai::dez {

/// "^(http://|https://|ssh://)": a git address that names its protocol. Compiled on first use.
const std::regex& git_protocol_prefix();

}  // namespace zembu_common::ai::dez
