// Log events and the per-module logger that writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <utility>
#include <zembu_common/log/field.hpp>
#include <zembu_common/log/level.hpp>
#include <zembu_common/log/span.hpp>

namespace zembu_common::log {

// Where in the source an event was written.
struct Location {
  std::string_view file;
  std::uint_least32_t line = 0;
};

// One event as the subscriber sees it; it borrows everything and lives for one call.
struct Event {
  Level level = Level::Info;
  std::string_view target;   // the module that writes it: "zembu_common::ai::api"
  std::string_view message;  // empty when the event has none
  std::span<const Field> fields;
  std::optional<Location> location;  // none for events forwarded from the protocol package
};

/// Whether an event at `level` would be written now; false while no subscriber is installed.
bool enabled(Level level);

/// Hands `event` to the installed subscriber, inside the calling thread's current span.
void dispatch(const Event& event);

// Writes the events of one level under one target: `logger.info("message", {{"field", value}})`.
class LevelLogger {
 public:
  constexpr LevelLogger(std::string_view target, Level level) : target_(target), level_(level) {}

  /// Writes an event with `message` and `fields`, located at the caller, when its level passes.
  void operator()(std::string_view message, const Fields& fields = {},
                  std::source_location where = std::source_location::current()) const;
  /// Whether an event of this level would be written now; check it before building costly fields.
  bool enabled() const { return log::enabled(level_); }

 private:
  std::string_view target_;
  Level level_;
};

// The events and spans of one module, under its target (its module path).
class Logger {
 public:
  constexpr explicit Logger(std::string_view target)
      : error(target, Level::Error),
        warn(target, Level::Warn),
        info(target, Level::Info),
        debug(target, Level::Debug),
        trace(target, Level::Trace),
        target_(target) {}

  LevelLogger error, warn, info, debug, trace;

  std::string_view target() const { return target_; }
  /// Writes an event at `level`, which the caller chose at run time.
  void event(Level level, std::string_view message, const Fields& fields = {},
             std::source_location where = std::source_location::current()) const {
    LevelLogger(target_, level)(message, fields, where);
  }
  /// A span called `name` at `level` under this logger's target (see Span::open).
  Span span(Level level, std::string_view name, Fields fields = {}) const {
    return Span::open(level, target_, name, std::move(fields));
  }

 private:
  std::string_view target_;
};

}  // namespace zembu_common::log
