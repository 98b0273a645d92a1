#include <pthread.h>

#include <string>
#include <zembu_common/utils/fatal.hpp>
#include <zembu_common/utils/task.hpp>

namespace zembu_common::utils::task {

namespace detail {

void stop_on_failed_task(std::exception_ptr failure) {
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  fatal("Unexpected error: background task failed: " + what);
}

namespace {

/// Threads that have finished their job and wait for the next one.
///
/// A job goes to an idle thread, counted off as it is promised one, or to a new thread when none is
/// idle: every job has a thread of its own at once. The threads never end while few are idle, and
/// the set is never destroyed: at exit the idle ones are still waiting on it.
class IdleThreads {
 public:
  void run(std::move_only_function<void()> job) {
    {
      const std::lock_guard lock(mutex_);
      if (unpromised_ > 0) {
        --unpromised_;
        jobs_.push_back(std::move(job));
        queued_.notify_one();
        return;
      }
    }
    // When no thread can be started, the job is dropped with the lambda and the caller gets the
    // exception, as it would from std::thread.
    std::thread([this, job = std::move(job)]() mutable { serve(std::move(job)); }).detach();
  }

  /// The set of this process. A child made by fork() has none of its parent's threads: it starts
  /// an empty set of its own, leaving the parent's (and whatever lock it held) untouched.
  static IdleThreads& current() {
    static const bool registered = [] {
      ::pthread_atfork(nullptr, nullptr, [] { current_set() = new IdleThreads; });
      return true;
    }();
    (void)registered;
    return *current_set();
  }

 private:
  // Beyond this many, a thread that finishes its job ends instead of waiting for another.
  static constexpr std::size_t kMostIdle = 64;

  static IdleThreads*& current_set() {
    static IdleThreads* set = new IdleThreads;
    return set;
  }

  /// Runs `job`, then whichever queued job this thread takes next, until enough others are idle.
  void serve(std::move_only_function<void()> job) {
    for (;;) {
      job();
      job = nullptr;  // what the job held goes before the thread waits again
      std::unique_lock lock(mutex_);
      if (unpromised_ >= kMostIdle) return;
      ++unpromised_;
      // Any waiting thread may take any queued job: there are as many waiting as jobs promised.
      queued_.wait(lock, [&] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::move_only_function<void()>> jobs_;
  std::size_t unpromised_ = 0;  // idle threads that no queued job has been promised to
};

}  // namespace

void run_on_own_thread(std::move_only_function<void()> job) {
  IdleThreads::current().run(std::move(job));
}

}  // namespace detail

ThreadPool::ThreadPool(std::size_t workers) {
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void ThreadPool::push(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void ThreadPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and every queued job done
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

Semaphore::Permit Semaphore::acquire() {
  std::unique_lock lock(mutex_);
  available_.wait(lock, [&] { return permits_ > 0; });
  --permits_;
  return Permit(this);
}

void Semaphore::release() {
  {
    std::lock_guard lock(mutex_);
    ++permits_;
  }
  available_.notify_one();
}

RateLimiter::Time RateLimiter::Time::steady() {
  return {.now = [] { return Clock::now(); },
          .sleep_until = [](Clock::time_point until) { std::this_thread::sleep_until(until); }};
}

void RateLimiter::acquire() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const Clock::time_point now = time_.now();
    if (!window_start_ || now - *window_start_ >= window_) {
      window_start_ = now;
      used_ = 0;
    }
    if (used_ < permits_) {
      ++used_;
      return;
    }
    // Sleeping with the lock held keeps the waiters in line for the next window.
    time_.sleep_until(*window_start_ + window_);
  }
}

}  // namespace zembu_common::utils::task
