#include <grpcpp/version_info.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>
#include <zembu_common/ai/rpc/event_engine.hpp>
#include <zembu_common/utils/fatal.hpp>

// The engine interface is experimental and changes from one runtime release to the next, and so
// may what the runtime asks of an engine: which calls it makes was checked against this release.
// Check it again (the refusals below) before moving to another.
static_assert(GRPC_CPP_VERSION_MAJOR == 1 && GRPC_CPP_VERSION_MINOR == 51,
              "the event engine was written against gRPC 1.51");

namespace zembu_common::ai::rpc {

using grpc_event_engine::experimental::EventEngine;

namespace {

using Clock = std::chrono::steady_clock;
/// A task the engine owns (an invocable) or only runs (a closure, owned by whoever scheduled it).
using Task = std::variant<EventEngine::Closure*, absl::AnyInvocable<void()>>;

void run(Task& task) {
  if (auto* closure = std::get_if<EventEngine::Closure*>(&task)) {
    (*closure)->Run();
  } else {
    std::get<absl::AnyInvocable<void()>>(task)();
  }
}

/// Stops the program: the runtime asked for `call`, which this engine leaves to the runtime's own.
[[noreturn]] void refuse(std::string_view call) {
  utils::fatal("gRPC event engine: " + std::string(call) + " is not implemented by this program's engine");
}

/// The time `when` from now, the end of time for a delay too long to add.
Clock::time_point due_in(EventEngine::Duration when) {
  const Clock::time_point now = Clock::now();
  if (when <= EventEngine::Duration::zero()) return now;
  if (when >= Clock::time_point::max() - now) return Clock::time_point::max();
  return now + std::chrono::duration_cast<Clock::duration>(when);
}

}  // namespace

struct WorkerEventEngine::State : std::enable_shared_from_this<State> {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> ready;
  /// Timed tasks by due time, then by number, so that equal times keep the order they came in.
  std::map<std::pair<Clock::time_point, std::uint64_t>, Task> timed;
  /// The due time of each timed task, by number, for cancelling.
  std::unordered_map<std::uint64_t, Clock::time_point> due_of;
  std::uint64_t next_number = 1;
  bool stopping = false;
  std::vector<std::thread> workers;

  TaskHandle schedule(EventEngine::Duration when, Task task) {
    const Clock::time_point due = due_in(when);
    std::uint64_t number = 0;
    {
      const std::lock_guard lock(mutex);
      start_workers();
      number = next_number++;
      timed.emplace(std::pair{due, number}, std::move(task));
      due_of.emplace(number, due);
    }
    wake.notify_one();
    return TaskHandle{{static_cast<intptr_t>(number), reinterpret_cast<intptr_t>(this)}};
  }

  void enqueue(Task task) {
    {
      const std::lock_guard lock(mutex);
      start_workers();
      ready.push_back(std::move(task));
    }
    wake.notify_one();
  }

  /// Starts the workers with the first task: a channel whose calls end without one needs none.
  /// Called with the mutex held.
  void start_workers();

  /// Runs tasks until the engine stops; `self` keeps the state alive past the engine when the
  /// engine ends on this very thread.
  static void work(std::shared_ptr<State> self);
};

namespace {
/// The engine state whose worker the calling thread is, if any.
thread_local const WorkerEventEngine::State* current_worker_of = nullptr;
}  // namespace

void WorkerEventEngine::State::work(std::shared_ptr<State> self) {
  current_worker_of = self.get();
  std::unique_lock lock(self->mutex);
  for (;;) {
    if (self->stopping) return;
    std::optional<Task> task;
    if (!self->ready.empty()) {
      task.emplace(std::move(self->ready.front()));
      self->ready.pop_front();
    } else if (!self->timed.empty() && self->timed.begin()->first.first <= Clock::now()) {
      auto first = self->timed.begin();
      self->due_of.erase(first->first.second);
      task.emplace(std::move(first->second));
      self->timed.erase(first);
    }
    if (task) {
      lock.unlock();
      run(*task);
      task.reset();  // what an invocable held goes before the next wait
      lock.lock();
      continue;
    }
    if (self->timed.empty() || self->timed.begin()->first.first == Clock::time_point::max()) {
      self->wake.wait(lock);
    } else {
      self->wake.wait_until(lock, self->timed.begin()->first.first);
    }
  }
}

void WorkerEventEngine::State::start_workers() {
  if (!workers.empty()) return;
  for (int i = 0; i < kWorkers; ++i) workers.emplace_back(State::work, shared_from_this());
}

WorkerEventEngine::WorkerEventEngine() : state_(std::make_shared<State>()) {}

WorkerEventEngine::~WorkerEventEngine() {
  std::deque<Task> dropped_ready;
  std::map<std::pair<Clock::time_point, std::uint64_t>, Task> dropped_timed;
  std::vector<std::thread> workers;
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    dropped_ready.swap(state_->ready);
    dropped_timed.swap(state_->timed);
    state_->due_of.clear();
    workers.swap(state_->workers);
  }
  state_->wake.notify_all();
  for (std::thread& worker : workers) {
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();  // ends when the task that released the engine returns
    } else {
      worker.join();
    }
  }
}

bool WorkerEventEngine::IsWorkerThread() {
  return current_worker_of == state_.get();
}

std::unique_ptr<EventEngine::DNSResolver> WorkerEventEngine::GetDNSResolver(
    const DNSResolver::ResolverOptions&) {
  refuse("GetDNSResolver");
}

void WorkerEventEngine::Run(Closure* closure) {
  state_->enqueue(closure);
}

void WorkerEventEngine::Run(absl::AnyInvocable<void()> closure) {
  state_->enqueue(std::move(closure));
}

EventEngine::TaskHandle WorkerEventEngine::RunAfter(Duration when, Closure* closure) {
  return state_->schedule(when, closure);
}

EventEngine::TaskHandle WorkerEventEngine::RunAfter(Duration when, absl::AnyInvocable<void()> closure) {
  return state_->schedule(when, std::move(closure));
}

bool WorkerEventEngine::Cancel(TaskHandle handle) {
  if (handle.keys[1] != reinterpret_cast<intptr_t>(state_.get())) return false;
  std::optional<Task> cancelled;  // an invocable is destroyed outside the lock
  {
    const std::lock_guard lock(state_->mutex);
    const auto number = static_cast<std::uint64_t>(handle.keys[0]);
    const auto due = state_->due_of.find(number);
    if (due == state_->due_of.end()) return false;  // run, running or cancelled already
    const auto entry = state_->timed.find(std::pair{due->second, number});
    cancelled.emplace(std::move(entry->second));
    state_->timed.erase(entry);
    state_->due_of.erase(due);
  }
  return true;
}

absl::StatusOr<std::unique_ptr<EventEngine::Listener>> WorkerEventEngine::CreateListener(
    Listener::AcceptCallback, absl::AnyInvocable<void(absl::Status)>,
    const grpc_event_engine::experimental::EndpointConfig&,
    std::unique_ptr<grpc_event_engine::experimental::MemoryAllocatorFactory>) {
  refuse("CreateListener");
}

EventEngine::ConnectionHandle WorkerEventEngine::Connect(
    OnConnectCallback, const ResolvedAddress&, const grpc_event_engine::experimental::EndpointConfig&,
    grpc_event_engine::experimental::MemoryAllocator, Duration) {
  refuse("Connect");
}

bool WorkerEventEngine::CancelConnect(ConnectionHandle) {
  return false;
}

}  // namespace zembu_common::ai::rpc
