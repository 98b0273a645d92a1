// Data tasks run inside one span that names the transfer they belong to, so every line a task (and
// everything it calls) writes can be traced back to its project, data sync, volume and worker.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <zembu_common/log/span.hpp>

namespace zembu_common::log {

// The ids that tag the log lines of a transfer; an id not set is the text "null". Set the texts
// by name (DataLogContext{.project_id = id}); the worker's number through with_worker_id.
struct DataLogContext {
  std::string project_id = "null";
  std::string data_sync_id = "null";
  std::string volume_id = "null";
  std::string worker_id = "null";

  /// A copy with the worker id replaced by `id` in decimal.
  DataLogContext with_worker_id(std::uint32_t id) const {
    DataLogContext copy = *this;
    copy.worker_id = std::to_string(id);
    return copy;
  }
  bool operator==(const DataLogContext&) const = default;
};

/// The span of a data task, "spawned_task" at info level under "zembu_common::log", with the fields
/// project_id, data_sync_id, volume_id and worker_id as texts; disabled when info is filtered out.
Span data_task_span(DataLogContext context);

/// Runs `task` on the calling thread inside the data-task span of `context` and returns its result
/// unchanged; writes no event of its own. Spawn a thread that calls this to start a logged task.
template <class F>
std::invoke_result_t<F> run_future_with_log(DataLogContext context, F&& task) {
  return data_task_span(std::move(context)).in_scope(std::forward<F>(task));
}

/// Runs `task` as run_future_with_log does when `context` is given, else directly.
template <class F>
std::invoke_result_t<F> run_maybe_with_log(std::optional<DataLogContext> context, F&& task) {
  if (!context) return std::invoke(std::forward<F>(task));
  return run_future_with_log(std::move(*context), std::forward<F>(task));
}

}  // namespace zembu_common::log
