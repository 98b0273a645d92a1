/*
 * Turns a verbosity count into a level, and a level into its name.
 */
#include <zembu_common/log/level.hpp>

namespace zembu_common::log {

Level level_for_verbosity(int verbose) {
  if (verbose >= 3) return Level::Trace;
  return verbose == 2 ? Level::Debug : Level::Info;
}

std::string_view level_name(Level level) {
  // Must follow the order of Level's values, which index it.
  static constexpr std::string_view kNames[] = {"error", "warn", "info", "debug", "trace"};
  return kNames[static_cast<int>(level)];
}

}  // namespace zembu_common::log
