/*
 * Turns one logger call into an event and dispatches it, after a level check that spares filtered
 * calls the work; the event only borrows the caller's texts.
 */
#include <zembu_common/log/event.hpp>

namespace zembu_common::log {

void LevelLogger::operator()(std::string_view message, const Fields& fields,
                             std::source_location where) const {
  if (!enabled()) return;
  dispatch(Event{.level = level_,
                 .target = target_,
                 .message = message,
                 .fields = fields,
                 .location = Location{where.file_name(), where.line()}});
}

}  // namespace zembu_common::log
