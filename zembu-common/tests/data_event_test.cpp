// Transfer events as the progress display shows and logs them, and the workers that send them:
// events stamped with the worker's id, lost quietly once the display has gone, and tasks started
// inside the transfer's logging span.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include <zembu_common/data/event.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_testing/log_capture.hpp>

namespace zembu_common::data::event {
namespace {

using utils::task::unbounded_channel;

TEST(DataEvent, TagsAndDebugForms) {
  struct Case {
    DataEvent event;
    std::string_view tag;
    // Carries the event's values, with quotes and line breaks escaped, whereas the tag names only
    // the kind.
    std::string_view debug;
  };
  // The number in the Download row is the largest a 64-bit unsigned integer holds, so a signed or
  // narrower conversion on the way to the text would show.
  const Case cases[] = {
      {DataEvent::New{}, "New", "New"},
      {DataEvent::Ready{"a.bin"}, "Ready", R"(Ready("a.bin"))"},
      {DataEvent::HashBytes{"my \"big\" file", 8192}, "Hash", R"(HashBytes("my \"big\" file", 8192))"},
      {DataEvent::Skip{}, "Skip", "Skip"},
      {DataEvent::Upload{0}, "Upload", "Upload(0)"},
      {DataEvent::Download{18446744073709551615u}, "Downld", "Download(18446744073709551615)"},
      {DataEvent::Done{}, "Done", "Done"},
      {DataEvent::Deleted{}, "Delete", "Deleted"},
      {DataEvent::Error{"DataApi(\"gone\")\n"}, "Error", R"(Error("DataApi(\"gone\")\n"))"},
      {DataEvent::Finish{}, "Finish", "Finish"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt::format("{}", c.event), c.tag);
    // Six characters is the limit for a tag, which is why Download is shortened to "Downld".
    EXPECT_LE(c.tag.size(), 6u);
    EXPECT_EQ(c.event.debug(), c.debug);
  }
  // The display pads the tag as the caller asks.
  EXPECT_EQ(fmt::format("{:>8}", DataEvent(DataEvent::Download{5})), "  Downld");
  // Width and fill follow the usual rules for strings: with a width alone the text stands on the
  // left, so "Skip" gets two spaces after it, and centring "Done" in eight columns puts two stars
  // on each side.
  EXPECT_EQ(fmt::format("{:6}|", DataEvent(DataEvent::Skip{})), "Skip  |");
  EXPECT_EQ(fmt::format("{:*^8}", DataEvent(DataEvent::Done{})), "**Done**");
}

TEST(Worker, StampsItsIdAndItsContextNamesIt) {
  auto [sender, receiver] = unbounded_channel<WorkerEvent>();
  // The context comes with worker_id "0", which the worker replaces by its own id, 3, while
  // project_id is kept.
  const Worker worker(3, sender, DataLogContext{.project_id = "p", .worker_id = "0"});
  ASSERT_TRUE(worker.log_context());
  EXPECT_EQ(*worker.log_context(), (DataLogContext{.project_id = "p", .worker_id = "3"}));
  // Without a context the worker does not make one up, not even one with only its id.
  EXPECT_FALSE(Worker(4, sender).log_context());

  // A copy is one more sender on the same channel, with the same id.
  const Worker copy = worker;
  worker.send_event(DataEvent::Ready{"x"});
  copy.send_event(DataEvent::Done{});
  Worker(7, sender).send_event(DataEvent::New{});
  // All three workers feed one channel and send from this thread, so the events arrive in the
  // order in which they were sent.
  EXPECT_EQ(receiver.recv(), (WorkerEvent{3, DataEvent::Ready{"x"}}));
  EXPECT_EQ(receiver.recv(), (WorkerEvent{3, DataEvent::Done{}}));
  EXPECT_EQ(receiver.recv(), (WorkerEvent{7, DataEvent::New{}}));
}

TEST(Worker, SendsNothingOnceTheDisplayHasGone) {
  {
    auto [sender, receiver] = unbounded_channel<WorkerEvent>();
    const Worker worker(1, std::move(sender));
    // First way for the display to go: the receiver still exists but is closed.
    receiver.close();
    worker.send_event(DataEvent::Upload{10});  // returns, and the event is lost
    // A closed, empty channel answers at once with no value; recv does not wait for the worker,
    // which is still alive.
    EXPECT_EQ(receiver.recv(), std::nullopt);
  }
  // Second way: the receiver is destroyed, by moving it into a variable whose block ends at once.
  auto [sender, receiver] = unbounded_channel<WorkerEvent>();
  const Worker worker(1, std::move(sender));
  { auto gone = std::move(receiver); }
  worker.send_event(DataEvent::Finish{});
  // The worker can learn through its sender that nobody is reading any more, although sending
  // itself reports nothing.
  EXPECT_TRUE(worker.sender().is_closed());
}

TEST(Worker, SpawnedTasksLogInsideTheTransfersSpanAndGiveTheirResult) {
  const log::Logger logger("zembu_common::test");
  const zembu::testing::CapturedLog log({.json = true, .color = false, .max_level = log::Level::Info});
  auto [sender, receiver] = unbounded_channel<WorkerEvent>();
  const Worker logged(5, sender, DataLogContext{.project_id = "p", .data_sync_id = "s"});
  const Worker plain(6, sender);

  auto first = logged.spawn_logged([&] {
    logger.info("listing");
    return 42;
  });
  EXPECT_EQ(first.join(), 42);
  auto second = plain.spawn_logged([&] { logger.info("deciding"); });
  second.join();

  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  const auto with_span = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(with_span["project_id"], "p");
  EXPECT_EQ(with_span["data_sync_id"], "s");
  // A field that the context leaves unset is logged as the string "null", not left out.
  EXPECT_EQ(with_span["volume_id"], "null");
  EXPECT_EQ(with_span["worker_id"], "5");
  // Without a context there is no span, so the line carries no worker id, even though the worker
  // has the id 6.
  EXPECT_FALSE(nlohmann::json::parse(lines[1]).contains("worker_id")) << lines[1];
}

}  // namespace
}  // namespace zembu_common::data::event
