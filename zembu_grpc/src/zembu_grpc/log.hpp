// The protocol package's only way to the log: a process-wide sink that the logging set-up of the
// client library installs. Until one is installed, events go nowhere.
#pragma once

#include <string_view>

namespace zembu_grpc::log {

enum class Level { Error, Warn, Info, Debug, Trace };

using Sink = void (*)(Level level, std::string_view target, std::string_view message);

/// Installs the sink every later event goes to (nullptr drops events).
void set_sink(Sink sink);

/// Sends one event to the installed sink.
void emit(Level level, std::string_view target, std::string_view message);

}  // namespace zembu_grpc::log
