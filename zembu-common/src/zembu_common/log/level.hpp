// Levels of log events and the filter the command line chooses.
#pragma once

#include <string_view>
#include <zembu_grpc/log.hpp>

namespace zembu_common::log {

// One enumeration for the whole program, so the protocol package's events need no translation.
// Error is the least verbose; a filter at level L passes L and everything less verbose.
using Level = zembu_grpc::log::Level;

/// The most verbose level written for `verbose` "-v" options: info for none or one, debug for two,
/// trace for three or more.
Level level_for_verbosity(int verbose);

/// "error", "warn", "info", "debug" or "trace".
std::string_view level_name(Level level);

}  // namespace zembu_common::log
