#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace zembu_common::utils::task
