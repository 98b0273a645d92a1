// The event engine the RPC runtime runs its tasks and timers on: tasks run on its workers, timers
// in due order, cancelled tasks never, and the engine can end on one of its own workers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <zembu_common/ai/rpc/event_engine.hpp>

namespace zembu_common::ai::rpc::test {
namespace {

using namespace std::chrono_literals;
using Engine = grpc_event_engine::experimental::EventEngine;

/// Counts how many of its copies are still alive, to see that the engine destroyed a task.
struct Held {
  std::shared_ptr<int> token = std::make_shared<int>(0);
  long alive() const { return token.use_count(); }
};

TEST(WorkerEventEngine, RunsTasksOnItsWorkersAndTimersInDueOrder) {
  WorkerEventEngine engine;
  EXPECT_FALSE(engine.IsWorkerThread());

  std::promise<bool> on_worker;
  engine.Run([&] { on_worker.set_value(engine.IsWorkerThread()); });
  EXPECT_TRUE(on_worker.get_future().get());

  struct Flag : Engine::Closure {
    std::promise<void> done;
    void Run() override { done.set_value(); }
  } closure;
  engine.Run(&closure);
  EXPECT_EQ(closure.done.get_future().wait_for(5s), std::future_status::ready);

  std::mutex mutex;
  std::vector<int> order;
  std::promise<void> last;
  const auto note = [&](int n) {
    const std::lock_guard lock(mutex);
    order.push_back(n);
    if (order.size() == 4) last.set_value();
  };
  engine.RunAfter(60ms, [&] { note(3); });
  engine.RunAfter(20ms, [&] { note(1); });
  engine.RunAfter(40ms, [&] { note(2); });
  engine.RunAfter(-5ms, [&] { note(0); });  // a delay already past runs at once
  ASSERT_EQ(last.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(WorkerEventEngine, ACancelledTaskNeverRunsAndIsDestroyed) {
  WorkerEventEngine engine;
  std::atomic<bool> ran = false;
  Held held;
  // The longest delay there is must neither overflow into the past nor keep Cancel from working.
  for (const Engine::Duration delay : {Engine::Duration(1h), Engine::Duration::max()}) {
    const Engine::TaskHandle handle = engine.RunAfter(delay, [&ran, held] { ran = true; });
    EXPECT_EQ(held.alive(), 2);
    EXPECT_TRUE(engine.Cancel(handle));
    EXPECT_EQ(held.alive(), 1) << "a cancelled task is destroyed at once";
    EXPECT_FALSE(engine.Cancel(handle)) << "a second cancel finds nothing";
  }

  std::promise<void> done;
  const Engine::TaskHandle finished = engine.RunAfter(0ms, [&] { done.set_value(); });
  done.get_future().wait();
  EXPECT_FALSE(engine.Cancel(finished)) << "a task that ran cannot be cancelled";

  WorkerEventEngine other;
  const Engine::TaskHandle foreign = other.RunAfter(1h, [] {});
  EXPECT_FALSE(engine.Cancel(foreign)) << "a handle of another engine";
  EXPECT_TRUE(other.Cancel(foreign));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(ran);
}

TEST(WorkerEventEngine, ABlockedTaskLeavesTheTimersRunning) {
  WorkerEventEngine engine;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  engine.Run([released] { released.wait(); });
  std::promise<void> timer;
  engine.RunAfter(10ms, [&] { timer.set_value(); });
  EXPECT_EQ(timer.get_future().wait_for(5s), std::future_status::ready);
  release.set_value();
}

TEST(WorkerEventEngine, EndsOnItsOwnWorkerAndDropsWhatIsPending) {
  Held held;
  std::promise<void> ended;
  {
    auto engine = std::make_shared<WorkerEventEngine>();
    engine->RunAfter(1h, [held] {});
    EXPECT_EQ(held.alive(), 2);
    // The task holds the last reference: the engine ends on its own worker, which must neither
    // wait for itself nor touch the engine afterwards.
    engine->Run([engine = std::move(engine), &ended]() mutable {
      engine.reset();
      ended.set_value();
    });
  }
  ASSERT_EQ(ended.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(held.alive(), 1) << "a pending timer is dropped with the engine";
}

// What the engine leaves to the runtime's own transport stops the program, naming the call: an
// error answered instead would fail the call, and the operation would go over REST unnoticed.
TEST(WorkerEventEngineDeathTest, WhatItLeavesToTheRuntimeStopsTheProgram) {
  struct NoSettings : grpc_event_engine::experimental::EndpointConfig {
    absl::optional<int> GetInt(absl::string_view) const override { return absl::nullopt; }
    absl::optional<absl::string_view> GetString(absl::string_view) const override { return absl::nullopt; }
    void* GetVoidPointer(absl::string_view) const override { return nullptr; }
  } settings;
  WorkerEventEngine engine;
  const auto stops = ::testing::ExitedWithCode(101);
  EXPECT_EXIT(engine.GetDNSResolver({}), stops, "GetDNSResolver is not implemented");
  EXPECT_EXIT(engine.CreateListener([](auto&&...) {}, [](absl::Status) {}, settings, nullptr), stops,
              "CreateListener is not implemented");
  EXPECT_EXIT(engine.Connect([](auto&&) {}, {}, settings, {}, Engine::Duration(1s)), stops,
              "Connect is not implemented");
}

}  // namespace
}  // namespace zembu_common::ai::rpc::test
