// The concurrency primitives of the whole code base: asynchronous work runs as blocking functions
// on threads that are always joined, and talks through channels.
//
//   spawn            a function on a thread of its own (a new one or one left idle by an earlier
//                    task), whose result is taken by join(); waited for on destruction, and a task
//                    that ended in an exception nobody took stops the program
//   ThreadPool       a fixed set of workers for short blocking jobs (hashing, file metadata)
//   Channel<T>       a queue with an optional bound: send() and send_all() wait while full, and
//                    both sides fail once the other side has gone (close(), or every
//                    sender/receiver dropped)
//   Semaphore        a counting semaphore for limits on work in flight
//   RateLimiter      at most N permits per fixed window of time
//   StopScope        the stop token that blocking calls on this thread give up on (HTTP transfers,
//                    gRPC calls), so that the owner of a task can abandon what the task waits for
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ranges>
#include <stop_token>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace zembu_common::utils::task {

namespace detail {
/// Stops the program for a task that ended in `failure` where nobody can take it.
[[noreturn]] void stop_on_failed_task(std::exception_ptr failure);
/// The stop token of the work running on this thread.
inline thread_local std::stop_token current_stop;
}  // namespace detail

/// The stop token of the work running on this thread: blocking calls that can be abandoned give up
/// once a stop is requested on it. Outside any StopScope, a token that never stops.
inline const std::stop_token& current_stop_token() {
  return detail::current_stop;
}

/// Makes `token` the stop token of this thread while it lives. The work a task runs reaches the
/// network through layers that take no token of their own (a page fetcher, the platform client);
/// a scope around that work lets whoever owns the task call it off.
class StopScope {
 public:
  explicit StopScope(std::stop_token token)
      : previous_(std::exchange(detail::current_stop, std::move(token))) {}
  ~StopScope() { detail::current_stop = std::move(previous_); }
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  std::stop_token previous_;
};

/// A running function on a thread of its own. join() waits for it and returns its result; a handle
/// destroyed without join() still waits, so no task outlives its owner.
///
/// Errors are values here, so a task that ends in an exception has broken an invariant. join()
/// throws it to the caller; a handle that lets go of its task any other way (wait(), destruction,
/// assignment) stops the program through fatal, since nothing would ever see the failure and the
/// work it left undone would pass for done.
template <class R>
class JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::future<R> result) : result_(std::move(result)) {}
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&& other) noexcept {
    wait();
    result_ = std::move(other.result_);
    return *this;
  }
  ~JoinHandle() { wait(); }

  bool joinable() const { return result_.valid(); }
  /// Waits for the function and returns what it returned, or throws the exception it ended with.
  R join() { return result_.get(); }
  /// Waits for the function, if it still has one, and drops what it returned; stops the program
  /// when it ended in an exception.
  void wait() noexcept {
    if (!result_.valid()) return;
    try {
      result_.get();
    } catch (...) {
      detail::stop_on_failed_task(std::current_exception());
    }
  }

 private:
  std::future<R> result_;
};

namespace detail {
/// Runs `job` at once on a thread of its own: one that an earlier job has left idle, or a new one.
/// No job ever waits for another to free a thread, so jobs may wait on each other. Creating and
/// tearing down a thread (its stack, its memory arena) costs more than a small transfer, so
/// finished threads wait for the next job instead of ending.
void run_on_own_thread(std::move_only_function<void()> job);
}  // namespace detail

/// Runs `fn(args...)` on a thread of its own. The function and its arguments are destroyed on that
/// thread as soon as it returns, before the result is handed over, so that what they hold — the
/// sender of a channel, say — has gone by the time join() returns.
template <class Fn, class... Args>
auto spawn(Fn&& fn, Args&&... args) {
  using R = std::invoke_result_t<std::decay_t<Fn>, std::decay_t<Args>...>;
  using Call = std::tuple<std::decay_t<Fn>, std::decay_t<Args>...>;
  std::promise<R> promise;
  auto result = promise.get_future();
  detail::run_on_own_thread(
      [promise = std::move(promise),
       call = std::make_unique<Call>(std::forward<Fn>(fn), std::forward<Args>(args)...)]() mutable {
        const auto invoke = [](auto&&... parts) -> R {
          return std::invoke(std::forward<decltype(parts)>(parts)...);
        };
        try {
          if constexpr (std::is_void_v<R>) {
            std::apply(invoke, std::move(*call));
            call.reset();
            promise.set_value();
          } else {
            R value = std::apply(invoke, std::move(*call));
            call.reset();
            promise.set_value(std::move(value));
          }
        } catch (...) {
          call.reset();
          promise.set_exception(std::current_exception());
        }
      });
  return JoinHandle<R>(std::move(result));
}

/// A fixed pool of worker threads; submit() hands back a future of the job's result. The
/// destructor finishes the queued jobs and joins the workers.
class ThreadPool {
 public:
  explicit ThreadPool(std::size_t workers = std::max(1u, std::thread::hardware_concurrency()));
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  template <class Fn>
  auto submit(Fn&& fn) {
    using R = std::invoke_result_t<std::decay_t<Fn>>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<Fn>(fn));
    auto result = task->get_future();
    push([task] { (*task)(); });
    return result;
  }

 private:
  void push(std::function<void()> job);
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

/// Why a channel operation failed: the other side has gone.
enum class ChannelError { Closed };
/// A wait for an item that reached its deadline first.
struct TimedOut {};

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> items;
  std::size_t bound = 0;  // 0: unbounded
  // Items the receiver has taken in one go and not yet handed out: they still count toward the
  // bound, so the senders never run further ahead of the reader than it says.
  std::size_t held = 0;
  std::size_t senders = 0;
  std::size_t receivers = 0;
  bool closed = false;
};
}  // namespace detail

template <class T>
class Receiver;

/// The sending side of a channel; copies are further senders.
template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  /// Queues `item`, waiting while a bounded channel is full; fails once the receiver has gone.
  bool send(T item) const {
    std::unique_lock lock(state_->mutex);
    if (!wait_for_room(lock)) return false;
    push(std::move(item));
    return true;
  }
  /// Queues every item of `items` in order, moving them out, as send() would one by one; but each
  /// wait for room is followed by as many items as there is room for, under one lock. Fails once
  /// the receiver has gone, with the items not yet queued left where they are.
  template <std::ranges::input_range Items>
  bool send_all(Items&& items) const {
    auto it = std::ranges::begin(items);
    const auto end = std::ranges::end(items);
    while (it != end) {
      std::unique_lock lock(state_->mutex);
      if (!wait_for_room(lock)) return false;
      do {
        push(std::move(*it));
        ++it;
      } while (it != end && has_room());
    }
    return true;
  }
  /// Whether the receiving side has gone.
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed || state_->receivers == 0;
  }

 private:
  /// Waits until the channel has room or the receiver has gone; true when there is room.
  bool wait_for_room(std::unique_lock<std::mutex>& lock) const {
    state_->changed.wait(lock, [&] { return state_->closed || state_->receivers == 0 || has_room(); });
    return !state_->closed && state_->receivers != 0;
  }
  bool has_room() const { return state_->bound == 0 || state_->items.size() + state_->held < state_->bound; }
  /// Queues one item, made in place from `item`; the caller holds the lock and has seen room.
  template <class U>
  void push(U&& item) const {
    state_->items.emplace_back(std::forward<U>(item));
    // Only a receiver waits for an item, and only on an empty channel.
    if (state_->items.size() == 1) state_->changed.notify_all();
  }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void release() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->changed.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

/// The receiving side of a channel. Dropping it, or close(), makes every later send fail.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)), taken_(std::move(other.taken_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    release();
    state_ = std::move(other.state_);
    taken_ = std::move(other.taken_);
    return *this;
  }
  ~Receiver() { release(); }

  /// The next item, waiting for one; nothing once the channel is empty and every sender has gone.
  ///
  /// Whatever is queued is taken at once and handed out without the lock: a reader and a sender
  /// that both run flat out would otherwise fight over the lock at every item. The items taken
  /// count toward the bound until the last of them is handed out.
  std::optional<T> recv() {
    if (taken_.empty() && !take([](auto& lock, auto& changed, auto ready) {
          changed.wait(lock, ready);
          return true;
        }))
      return std::nullopt;
    return next();
  }
  /// As recv(), but waiting no later than `deadline`: TimedOut when it passed with nothing queued
  /// and the channel still open.
  template <class Clock, class Duration>
  std::expected<std::optional<T>, TimedOut> recv_until(
      const std::chrono::time_point<Clock, Duration>& deadline) {
    bool timed_out = false;
    if (taken_.empty() && !take([&](auto& lock, auto& changed, auto ready) {
          timed_out = !changed.wait_until(lock, deadline, ready);
          return !timed_out;
        }))
      return timed_out ? std::expected<std::optional<T>, TimedOut>(std::unexpect) : std::optional<T>();
    return next();
  }
  /// Whether items taken at the last wait are still to be handed out: the next recv() then returns
  /// at once.
  bool holds_items() const { return !taken_.empty(); }
  /// Stops the channel: senders fail from now on; items already queued can still be received.
  void close() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->changed.notify_all();
  }

 private:
  /// Takes whatever is queued once `wait` (given the lock, the condition and the readiness test)
  /// has seen an item, the last sender gone or the channel closed; false when there is no item.
  template <class Wait>
  bool take(Wait wait) {
    std::unique_lock lock(state_->mutex);
    if (std::exchange(state_->held, 0) != 0) state_->changed.notify_all();  // room for the senders
    const auto ready = [&] { return !state_->items.empty() || state_->senders == 0 || state_->closed; };
    if (!wait(lock, state_->changed, ready) || state_->items.empty()) return false;
    taken_.swap(state_->items);
    state_->held = taken_.size();
    return true;
  }
  std::optional<T> next() {
    std::optional<T> item(std::in_place, std::move(taken_.front()));
    taken_.pop_front();
    return item;
  }
  void release() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->receivers == 0) state_->changed.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
  std::deque<T> taken_;
};

/// A channel holding at most `bound` items (0: no bound).
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t bound) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->bound = bound;
  return {Sender<T>(state), Receiver<T>(state)};
}

/// A channel without a bound.
template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
  return channel<T>(0);
}

/// A counting semaphore whose permits are given back by an RAII guard.
class Semaphore {
 public:
  explicit Semaphore(std::size_t permits) : permits_(permits) {}

  class Permit {
   public:
    explicit Permit(Semaphore* owner) : owner_(owner) {}
    Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
      if (owner_) owner_->release();
    }

   private:
    Semaphore* owner_;
  };

  /// Waits for a permit.
  Permit acquire();

 private:
  void release();
  std::mutex mutex_;
  std::condition_variable available_;
  std::size_t permits_;
};

/// At most `permits` acquisitions in each fixed window of `window`; acquire() waits for the next
/// window when the current one is used up. A window starts with the first acquisition after the
/// previous one ended.
class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  /// Where the limiter reads the time and how it waits; tests give it a clock that moves only
  /// when they say.
  struct Time {
    std::function<Clock::time_point()> now;
    std::function<void(Clock::time_point)> sleep_until;
    /// The steady clock, and the calling thread asleep.
    static Time steady();
  };

  RateLimiter(std::size_t permits, Clock::duration window, Time time = Time::steady())
      : permits_(permits), window_(window), time_(std::move(time)) {}

  void acquire();

 private:
  std::mutex mutex_;
  std::size_t permits_;
  Clock::duration window_;
  Time time_;
  std::optional<Clock::time_point> window_start_;
  std::size_t used_ = 0;
};

}  // namespace zembu_common::utils::task
