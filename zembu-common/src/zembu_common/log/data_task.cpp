/*
 * Opens the span that tags a data task's log lines; the context is taken by value so that its four
 * id texts can be moved into the fields.
 */
#include <zembu_common/log/data_task.hpp>

namespace zembu_common::log {

Span data_task_span(DataLogContext context) {
  return Span::open(Level::Info, "zembu_common::log", "spawned_task",
                    {{"project_id", std::move(context.project_id)},
                     {"data_sync_id", std::move(context.data_sync_id)},
                     {"volume_id", std::move(context.volume_id)},
                     {"worker_id", std::move(context.worker_id)}});
}

}  // namespace zembu_common::log
