#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ranges>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <zembu_common/utils/task.hpp>

namespace zembu_common::utils::task {
namespace {

TEST(Channel, BoundedSenderWaitsForRoomAndOrderIsKept) {
  auto [tx, rx] = channel<int>(2);
  auto producer = spawn([tx = std::move(tx)]() mutable {
    int sent = 0;
    for (int i = 0; i < 100; ++i) sent += tx.send(i);
    return sent;
  });
  std::vector<int> got;
  while (auto v = rx.recv()) got.push_back(*v);  // ends when the only sender has gone
  EXPECT_EQ(producer.join(), 100);
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
}

// A sender of a whole range and a receiver that takes whatever is queued at once: order is kept,
// and the sender is never further ahead of what the reader has been handed than the bound, even
// counting items the receiver has taken but not yet handed out.
TEST(Channel, SendAllKeepsOrderAndTheBoundCountsItemsTakenButNotYetRead) {
  for (const std::size_t bound : {std::size_t{1}, std::size_t{3}, std::size_t{16}}) {
    auto [tx, rx] = channel<int>(bound);
    std::atomic<std::size_t> produced{0};
    auto producer = spawn([&produced, tx = std::move(tx)]() mutable {
      // Counted as each item is taken from the range, which is under the channel's lock.
      return tx.send_all(std::views::iota(0, 500) | std::views::transform([&produced](int i) {
                           ++produced;
                           return i;
                         }));
    });
    std::vector<int> got;
    while (auto v = rx.recv()) {
      got.push_back(*v);
      if (got.size() % 7 == 0) std::this_thread::yield();  // let the sender catch up now and then
      ASSERT_LE(produced.load(), got.size() + bound) << "bound " << bound;
    }
    EXPECT_TRUE(producer.join());
    ASSERT_EQ(got.size(), 500u) << "bound " << bound;
    for (int i = 0; i < 500; ++i) ASSERT_EQ(got[i], i) << "bound " << bound;
  }
}

// The items not yet queued when the receiver goes stay where they were.
TEST(Channel, SendAllFailsOnceTheReceiverHasGoneAndKeepsWhatItDidNotQueue) {
  auto [tx, rx] = channel<std::string>(2);
  std::vector<std::string> items(10, "kept");
  auto producer = spawn([&items, tx = std::move(tx)]() mutable { return tx.send_all(items); });
  ASSERT_EQ(rx.recv(), "kept");
  { auto gone = std::move(rx); }
  EXPECT_FALSE(producer.join());
  EXPECT_EQ(items.back(), "kept");
}

TEST(Channel, SendFailsOnceTheReceiverHasGoneEvenWhileWaitingForRoom) {
  auto [tx, rx] = channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  auto blocked = spawn([tx = tx]() mutable { return tx.send(2); });  // waits: the channel is full
  { auto gone = std::move(rx); }
  EXPECT_FALSE(blocked.join());
  EXPECT_FALSE(tx.send(3));
  EXPECT_TRUE(tx.is_closed());
}

TEST(Channel, CloseStopsSendersButQueuedItemsStillArrive) {
  auto [tx, rx] = unbounded_channel<std::string>();
  ASSERT_TRUE(tx.send("a"));
  rx.close();
  EXPECT_FALSE(tx.send("b"));
  EXPECT_EQ(rx.recv(), "a");
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, EveryCopyOfTheSenderMustGoBeforeTheEnd) {
  auto [tx, rx] = unbounded_channel<int>();
  {
    Sender<int> copy = tx;
    { auto first = std::move(tx); }
    ASSERT_TRUE(copy.send(7));
  }
  EXPECT_EQ(rx.recv(), 7);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

// A deadline already past still hands out what is queued, and tells an open, empty channel (time
// out) from a closed one (the end).
TEST(Channel, RecvUntilGivesQueuedItemsThenTimesOutWhileOpenAndEndsOnceClosed) {
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  auto [tx, rx] = unbounded_channel<int>();
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  EXPECT_EQ(rx.recv_until(past).value(), std::optional<int>(1));
  EXPECT_EQ(rx.recv_until(past).value(), std::optional<int>(2));
  EXPECT_FALSE(rx.recv_until(past).has_value());
  auto late = spawn([tx = tx] { return tx.send(3); });
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + std::chrono::hours(1)).value(),
            std::optional<int>(3));
  EXPECT_TRUE(late.join());
  rx.close();
  EXPECT_EQ(rx.recv_until(past).value(), std::optional<int>());
}

/// A task that fails the way a broken invariant does.
JoinHandle<int> failing_task() {
  return spawn([]() -> int { throw std::logic_error("no page 2"); });
}

TEST(JoinHandle, JoinThrowsTheTasksExceptionToTheCaller) {
  auto task = failing_task();
  EXPECT_THROW(task.join(), std::logic_error);
  EXPECT_FALSE(task.joinable());
}

// Letting go of a failed task any other way would lose its failure: the program stops instead.
TEST(JoinHandle, AFailureNobodyTakesStopsTheProgram) {
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"destroyed", [] { auto task = failing_task(); }},
      {"waited for", [] { failing_task().wait(); }},
      {"assigned over",
       [] {
         auto task = failing_task();
         task = spawn([] { return 1; });
       }},
  };
  for (const auto& [name, let_go] : cases)
    EXPECT_EXIT(let_go(), ::testing::ExitedWithCode(101),
                "^Unexpected error: background task failed: no page 2\n$")
        << name;
  // A task that returned is let go of quietly.
  spawn([] { return 1; }).wait();
}

// Threads are kept for later tasks: what a task held must still be gone by the time its join()
// returns, on a new thread and on one that an earlier task left idle.
TEST(JoinHandle, WhatTheTaskHeldIsGoneWhenJoinReturns) {
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  for (int round = 0; round < 200; ++round) {
    auto [tx, rx] = unbounded_channel<int>();
    auto task = spawn([tx = std::move(tx)](int value) { return tx.send(value); }, round);
    ASSERT_TRUE(task.join());
    EXPECT_EQ(rx.recv_until(past).value(), std::optional<int>(round));
    // The end, not a time-out: the task's sender has gone.
    ASSERT_EQ(rx.recv_until(past).value(), std::optional<int>()) << round;
  }
}

/// Starts `count` tasks that each wait, up to 10 s, until all of them have started; how many saw
/// all the others.
int tasks_that_meet(int count) {
  std::atomic<int> started{0};
  std::vector<JoinHandle<bool>> tasks;
  for (int i = 0; i < count; ++i)
    tasks.push_back(spawn([&started, count] {
      ++started;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (started.load() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return started.load() == count;
    }));
  return static_cast<int>(std::ranges::count(tasks | std::views::transform(&JoinHandle<bool>::join), true));
}

// Each task has a thread of its own at once, whether threads are idle or not, so tasks may wait on
// each other; and a child made by fork() does not count on its parent's idle threads.
TEST(JoinHandle, EveryTaskRunsAtOnceOnIdleOrNewThreads) {
  EXPECT_EQ(tasks_that_meet(40), 40);
  EXPECT_EQ(tasks_that_meet(10), 10);  // all on idle threads
  EXPECT_EQ(tasks_that_meet(60), 60);  // 40 idle threads and 20 new ones
  EXPECT_EXIT(
      {
        ::alarm(10);  // a task waiting for a thread of the parent would hang the child
        std::exit(tasks_that_meet(3) == 3 ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(ThreadPool, RunsEveryJobAndFinishesTheQueueOnDestruction) {
  std::atomic<int> done{0};
  std::vector<std::future<int>> results;
  {
    ThreadPool pool(2);
    for (int i = 0; i < 50; ++i)
      results.push_back(pool.submit([i, &done] {
        ++done;
        return i * i;
      }));
  }
  EXPECT_EQ(done.load(), 50);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(results[i].get(), i * i);
}

TEST(Semaphore, LimitsWorkInFlight) {
  Semaphore limit(3);
  std::atomic<int> inside{0}, most{0};
  std::vector<JoinHandle<void>> workers;
  for (int i = 0; i < 12; ++i)
    workers.push_back(spawn([&] {
      auto permit = limit.acquire();
      int now = ++inside;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      --inside;
    }));
  for (auto& w : workers) w.join();
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 1);
}

TEST(RateLimiter, TheWindowsPermitsAreUsedThenTheNextWindowIsAwaited) {
  using namespace std::chrono;
  RateLimiter limiter(3, milliseconds(200));
  auto start = steady_clock::now();
  for (int i = 0; i < 3; ++i) limiter.acquire();
  limiter.acquire();  // the fourth waits for the next window
  EXPECT_GE(steady_clock::now() - start, milliseconds(200));
}

// The rule itself, on a clock of the test's own that moves only when the test or the limiter's
// wait moves it: exact instants, whatever the load of the machine.
TEST(RateLimiter, GrantsEachWindowsPermitsThenWaitsForTheWindowToEnd) {
  using std::chrono::milliseconds;
  using TimePoint = RateLimiter::Clock::time_point;
  struct Case {
    const char* name;
    std::vector<int> arrivals;  // ms after the start, in order
    std::vector<int> granted;   // ms after the start
  };
  const Case cases[] = {
      {"six at once: the sixth waits for the next window", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1000}},
      {"spread over the window: the sixth waits for its end",
       {0, 100, 200, 300, 400, 500},
       {0, 100, 200, 300, 400, 1000}},
      {"the window has ended: no wait", {0, 0, 0, 0, 0, 1000}, {0, 0, 0, 0, 0, 1000}},
      {"a window starts at the first call after the last one ended, not on a grid",
       {0, 0, 0, 0, 0, 1500, 1500, 1500, 1500, 1500, 2400},
       {0, 0, 0, 0, 0, 1500, 1500, 1500, 1500, 1500, 2500}},
      {"eleven at once: three windows",
       std::vector<int>(11, 0),
       {0, 0, 0, 0, 0, 1000, 1000, 1000, 1000, 1000, 2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TimePoint start{std::chrono::hours(1)};
    TimePoint now = start;
    RateLimiter limiter(
        5, std::chrono::seconds(1),
        {.now = [&] { return now; }, .sleep_until = [&](TimePoint until) { now = std::max(now, until); }});
    std::vector<int> granted;
    for (const int arrival : c.arrivals) {
      now = std::max(now, start + milliseconds(arrival));
      limiter.acquire();
      granted.push_back(static_cast<int>(std::chrono::duration_cast<milliseconds>(now - start).count()));
    }
    EXPECT_EQ(granted, c.granted);
  }
}

}  // namespace
}  // namespace zembu_common::utils::task
