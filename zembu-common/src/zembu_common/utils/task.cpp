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
