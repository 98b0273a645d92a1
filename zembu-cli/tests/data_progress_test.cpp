// The progress of a transfer: scripted events in, exact JSON lines, summaries and bar lines out.
// Time is a clock the test moves; bars are drawn on a pseudo-terminal when a test needs to see
// whether they are drawn at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>
#include <zembu/transfer/progress.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/log/mask.hpp>

#include "capture.hpp"

namespace zembu::transfer::progress {
namespace {

using progress_render::Clock;
using progress_render::Target;
using zembu::testing::CaptureFd;
using E = DataEvent;
using Script = std::vector<std::pair<std::uint32_t, DataEvent>>;

/// Status lines without colours, as on a terminal that has them off.
class TransferProgress : public ::testing::Test {
 protected:
  void SetUp() override { utils::ui::printer::set_no_color(true); }
  void TearDown() override { utils::ui::printer::set_no_color(false); }
};

/// A clock that moves only when the test says.
struct FakeClock {
  Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  Target target(int fd = -1) {
    return {.fd = fd, .redraw = false, .now = [this] { return now; }};
  }
};

/// Every record a handle was given, as its total and whether it was the last.
struct RecordingHandle final : progress_handle::ProgressHandle {
  std::function<void()> on_periodic;
  std::vector<std::pair<std::uint64_t, bool>> seen;
  void handle(zembu_grpc::ai::v1::DataSyncProgress progress, bool final) override {
    seen.emplace_back(progress.total, final);
    if (!final && on_periodic) on_periodic();
  }
};

/// Queues the script on the manager's channel, then runs its event loop.
void run(TransferManager& manager, const Script& script) {
  for (const auto& [worker, event] : script) ASSERT_TRUE(manager.sender().send({worker, event}));
  manager.handle_progress();
}

/// Feeds the script to the manager directly, one event after another.
void feed(TransferManager& manager, const Script& script) {
  for (const auto& [worker, event] : script) manager.handle_event(worker, event);
}

/// A transfer of two workers: one file sent, one skipped, one failed.
const Script kMixed{{0, E::New{}},
                    {0, E::New{}},
                    {0, E::New{}},
                    {0, E::Ready{"a.txt"}},
                    {0, E::Upload{0}},
                    {0, E::Upload{100}},
                    {0, E::Done{}},
                    {1, E::HashBytes{"b.bin", 10}},
                    {1, E::Skip{}},
                    {1, E::Ready{"c"}},
                    {1, E::Error{R"(DataApi(ObjectNotFound("c")))"}},
                    {0, E::Finish{}},
                    {1, E::Finish{}}};

// With JSON, one line at once, then the last one at the end; counters as strings, the direction
// by name, zero counters and empty lists left out.
TEST_F(TransferProgress, JsonLinesAtOnceAndAtTheEnd) {
  FakeClock clock;
  TransferManager manager(2, false, true, false, kDirectionPush, clock.target());
  CaptureFd out(1);
  run(manager, kMixed);
  EXPECT_EQ(out.text(),
            R"json({"direction":"push"}
{"completed":"1","direction":"push","failed":"1","processed":"3","reason":{"code":"DATASYNC_PROGRESS_FAILED_NOT_FOUND","message":)json"
            R"json("DataApi(ObjectNotFound(\"c\"))"},"skipped":"1","total":"3","transferredBytes":"100",)json"
            R"json("errors":["c: DataApi(ObjectNotFound(\"c\"))"]}
)json");
}

// While events come, the handles hear of the progress every 5 seconds; a tick is never taken twice
// in a row, so events still get through when the handles are slow.
TEST_F(TransferProgress, HandlesAreToldAtOnceEveryFiveSecondsAndAtTheEnd) {
  const Script script{{0, E::New{}}, {0, E::New{}}, {0, E::Finish{}}};
  {
    FakeClock clock;  // never moves: one record at once, one at the end
    TransferManager manager(1, false, false, false, kDirectionPull, clock.target());
    auto handle = std::make_shared<RecordingHandle>();
    manager.add_progress_handle(handle);
    CaptureFd out(1);
    run(manager, script);
    EXPECT_EQ(handle->seen, (std::vector<std::pair<std::uint64_t, bool>>{{0, false}, {2, true}}));
  }
  FakeClock clock;  // five seconds pass at each record
  TransferManager manager(1, false, false, false, kDirectionPull, clock.target());
  auto handle = std::make_shared<RecordingHandle>();
  handle->on_periodic = [&] { clock.now += kNotifyPeriod; };
  manager.add_progress_handle(handle);
  CaptureFd out(1);
  run(manager, script);
  EXPECT_EQ(handle->seen, (std::vector<std::pair<std::uint64_t, bool>>{
                              {0, false}, {1, false}, {2, false}, {2, false}, {2, true}}));
}

struct SummaryCase {
  std::string_view name;
  Script script;
  std::vector<std::string> out;
  std::string err;
};

// Without JSON, nothing until the end, then the counts with their padding: "Transferred " always,
// "Skipped     " and "Deleted     " when not 0, "Failed     " and each failure on standard error.
TEST_F(TransferProgress, SummaryLinesAtTheEnd) {
  const std::vector<SummaryCase> cases{
      {"nothing done", {{0, E::Finish{}}, {1, E::Finish{}}}, {"Transferred 0"}, ""},
      {"skipped and deleted",
       {{0, E::Ready{"a"}},
        {0, E::Done{}},
        {0, E::Ready{"b"}},
        {0, E::Skip{}},
        {0, E::Deleted{}},
        {0, E::Finish{}},
        {1, E::Finish{}}},
       {"Transferred 1", "Skipped     1", "Deleted     1"},
       ""},
      {"failures name their item, or unknown",
       kMixed,
       {"Transferred 1", "Skipped     1"},
       "Failed     1\nc: DataApi(ObjectNotFound(\"c\"))\n"},
      {"a failure without an item",
       {{0, E::Error{"Custom(\"listing\")"}}, {0, E::Finish{}}, {1, E::Finish{}}},
       {"Transferred 0"},
       "Failed     1\nunknown: Custom(\"listing\")\n"},
      {"a failure line shows the controls of its item's name",
       {{0, E::Ready{"w\n\x1b[32mx.txt"}},
        {0, E::Error{"IO error: gone"}},
        {0, E::Finish{}},
        {1, E::Finish{}}},
       {"Transferred 0"},
       "Failed     1\nw\\n\\x1b[32mx.txt: IO error: gone\n"},
      // The thread that compares the pairs hashes files as the first worker, between its items.
      {"a failure names the item its worker took, not a file hashed meanwhile",
       {{0, E::Ready{"big.bin"}},
        {0, E::HashBytes{"x.txt", 3}},
        {0, E::Error{"IO error: gone"}},
        {0, E::HashBytes{"y.txt", 3}},
        {0, E::Error{"Custom(\"refused\")"}},
        {0, E::Finish{}},
        {1, E::Finish{}}},
       {"Transferred 0"},
       "Failed     2\nbig.bin: IO error: gone\nunknown: Custom(\"refused\")\n"},
      // An archive that is unpacked reports each entry it refuses, then its end.
      {"every entry an archive refuses names the archive",
       {{0, E::Ready{"t.tar"}},
        {0, E::Download{10}},
        {0, E::Error{"refusing \"a\""}},
        {0, E::Error{"refusing \"b\""}},
        {0, E::Done{}},
        {0, E::Error{"Custom(\"listing\")"}},
        {0, E::Finish{}},
        {1, E::Finish{}}},
       {"Transferred 1"},
       "Failed     3\nt.tar: refusing \"a\"\nt.tar: refusing \"b\"\nunknown: Custom(\"listing\")\n"},
      {"a failure quoting an address shows it as the log does",
       {{0, E::Ready{"x.txt"}},
        {0, E::Error{"NetworkError(\"request to http://cont.u:4321/pass@127.0.0.1:1 failed\")"}},
        {0, E::Finish{}},
        {1, E::Finish{}}},
       {"Transferred 0"},
       "Failed     1\nx.txt: NetworkError(\"request to http://******@127.0.0.1:1 failed\")\n"},
  };
  for (const SummaryCase& c : cases) {
    FakeClock clock;
    TransferManager manager(2, false, false, false, kDirectionPush, clock.target());
    CaptureFd out(1), err(2);
    run(manager, c.script);
    std::string expected;
    for (const std::string& line : c.out) expected += line + "\n";
    const std::string printed = out.text();
    EXPECT_EQ(printed, expected) << c.name;
    EXPECT_EQ(err.text(), c.err) << c.name;
  }
}

// Past 100 failures only the count grows: the record and the summary list the first 100.
TEST_F(TransferProgress, OnlyTheFirstHundredFailuresAreKept) {
  FakeClock clock;
  TransferManager manager(1, false, false, false, kDirectionPush, clock.target());
  Script script;
  for (int i = 0; i < 120; ++i) {
    script.emplace_back(0, E::Ready{"f" + std::to_string(i)});
    script.emplace_back(0, E::Error{"e" + std::to_string(i)});
  }
  feed(manager, script);
  const auto progress = manager.to_progress_state();
  EXPECT_EQ(progress.failed, 120u);
  EXPECT_EQ(progress.processed, 120u);
  ASSERT_EQ(progress.errors.size(), 100u);
  EXPECT_EQ(progress.errors.front(), "f0: e0");
  EXPECT_EQ(progress.errors.back(), "f99: e99");
  ASSERT_TRUE(progress.reason);
  EXPECT_EQ(progress.reason->message, "e0");
  EXPECT_EQ(manager.errors().size(), 100u);
}

/// `n` copies of `letter`.
std::string repeat(std::string_view letter, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += letter;
  return out;
}

struct NameCase {
  std::string name;
  std::string shown;
};

// A name keeps its last 54 characters after "..." from 59 characters on, counted as characters,
// not bytes; the failure lines show the same name.
TEST_F(TransferProgress, LongNamesAreCutByCharacters) {
  const std::vector<NameCase> cases{
      {repeat("a", 58), repeat("a", 58)},
      {"b" + repeat("a", 58), "..." + repeat("a", 54)},
      {repeat("\xc3\xa9", 58), repeat("\xc3\xa9", 58)},
      {"x" + repeat("\xe6\x97\xa5", 57) + "y", "..." + repeat("\xe6\x97\xa5", 53) + "y"},
      {"", ""},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(display_name(c.name), c.shown) << c.name;
    for (const bool json : {false, true}) {
      FakeClock clock;
      TransferManager manager(1, false, json, false, kDirectionPush, clock.target());
      feed(manager, {{0, E::Ready{c.name}}, {0, E::Error{"boom"}}});
      EXPECT_EQ(manager.errors().front().line, (json ? c.name : c.shown) + ": boom") << c.name;
    }
  }
}

// A store's name may hold any bytes: the failure line and the JSON record write those that are no
// part of a UTF-8 character \xNN, in the item's name and in the failure's text, and keep the rest.
// Both mask the run's secrets in a name as in a failure's text, before they escape them.
TEST_F(TransferProgress, FailuresWriteBytesThatAreNotUtf8Escaped) {
  zembu_common::log::register_secret("Zq7\xfeSecret");
  struct Case {
    std::string name, error, line;
  };
  const Case cases[] = {
      {"o/a/bad\xff.txt", R"(DataApi(S3Error("gone")))", R"(o/a/bad\xFF.txt: DataApi(S3Error("gone")))"},
      {"t\xc3.tar", "refusing \"x\xfe\xc3\xa9\"",
       R"(t\xC3.tar: refusing "x\xFE)"
       "\xc3\xa9\""},
      {"\xc3\xa9t\xc3\xa9.txt", "Custom(\"no\")", "\xc3\xa9t\xc3\xa9.txt: Custom(\"no\")"},
      {"a/http://u:Pw9x@h/b\xff.txt", "Custom(\"no\")", R"(a/http://******@h/b\xFF.txt: Custom("no"))"},
      {"k/Zq7\xfeSecret.bin", "refusing \"Zq7\xfeSecret\"", R"(k/******.bin: refusing "******")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FakeClock clock;
    TransferManager summary(1, false, false, false, kDirectionPull, clock.target());
    CaptureFd err(2);
    run(summary, {{0, E::Ready{c.name}}, {0, E::Error{c.error}}, {0, E::Finish{}}});
    EXPECT_EQ(err.text(), "Failed     1\n" + c.line + "\n");
    TransferManager json(1, false, true, false, kDirectionPull, clock.target());
    CaptureFd out(1);
    run(json, {{0, E::Ready{c.name}}, {0, E::Error{c.error}}, {0, E::Finish{}}});
    std::string record = out.text();
    record = record.substr(record.rfind("\"errors\":[") + 10);
    EXPECT_EQ(nlohmann::json::parse(record.substr(0, record.rfind(']'))), c.line);
  }
}

// A secret the run holds is masked in the whole name before the name is cut, so that no part of it
// is left across the cut.
TEST_F(TransferProgress, ANameIsMaskedWholeBeforeItIsCut) {
  zembu_common::log::register_secret("Ks9SecretName77");
  EXPECT_EQ(display_name("prefix-Ks9SecretName77" + repeat("a", 50)), "...****" + repeat("a", 50));
}

struct LinesCase {
  std::string_view name;
  Script script;
  std::vector<std::string> lines;
};

// The bars as drawn two seconds after the start: a worker's line pads its tag to 6 and its name to
// 58 characters; a hash count restarts with each HashBytes and never moves the total; Upload(0)
// restarts the worker's count; a skipped item takes the worker's line away.
TEST_F(TransferProgress, BarLinesFollowTheEvents) {
  const std::string idle = "[Idle  ] <Idle worker>" + std::string(58 - 13, ' ');
  const auto worker = [](std::string_view tag, const std::string& name, std::string_view bytes) {
    return fmt::format("| [{:<6}] {}{} {:>10}", tag, name,
                       std::string(58 - progress_render::char_count(name), ' '), bytes);
  };
  const std::vector<LinesCase> cases{
      {"no event",
       {},
       {"[Transfer] total=       0 B speed=     0 B/s", "[00:00:02] [" + std::string(56, ' ') + "] 0/0"}},
      {"hashing twice",
       {{0, E::New{}},
        {0, E::HashBytes{"\xc3\xa9t\xc3\xa9", 10}},
        {0, E::HashBytes{"\xc3\xa9t\xc3\xa9", 10}}},
       {worker("Hash", "\xc3\xa9t\xc3\xa9", "10 B"), "[Transfer] total=       0 B speed=     0 B/s",
        "[00:00:02] [" + std::string(56, ' ') + "] 0/1"}},
      {"sending",
       {{0, E::New{}},
        {0, E::New{}},
        {0, E::Ready{"a"}},
        {0, E::Upload{4096}},
        {0, E::Done{}},
        {0, E::Ready{"b"}},
        {0, E::Upload{2048}},
        {0, E::Upload{0}}},
       {worker("Upload", "b", "0 B"), "[Transfer] total=  6.00 KiB speed=3.00 KiB/s",
        "[00:00:02] [" + std::string(28, '=') + ">" + std::string(27, ' ') + "] 1/2"}},
      {"two workers, the newest on top, one skipped",
       {{0, E::Ready{"a"}}, {1, E::Ready{"b"}}, {2, E::Ready{"c"}}, {1, E::Skip{}}, {0, E::Download{1}}},
       {worker("Ready", "c", "0 B"), worker("Downld", "a", "1 B"),
        "[Transfer] total=       1 B speed=     0 B/s", "[00:00:02] [" + std::string(56, ' ') + "] 1/0"}},
      {"an error with no item",
       {{3, E::Error{"x"}}},
       {worker("Error", "unknown", "0 B"), "[Transfer] total=       0 B speed=     0 B/s",
        "[00:00:02] [" + std::string(56, ' ') + "] 1/0"}},
  };
  for (const LinesCase& c : cases) {
    FakeClock clock;
    TransferManager manager(4, false, false, false, kDirectionPush, clock.target());
    feed(manager, c.script);
    clock.now += std::chrono::seconds(2);
    EXPECT_EQ(manager.lines(), c.lines) << c.name;
  }
  FakeClock clock;
  TransferManager manager(1, false, false, false, kDirectionPush, clock.target());
  manager.get_or_insert_wpb(0);
  EXPECT_EQ(manager.lines().front(), "| " + idle + "        0 B");
}

struct BytesCase {
  double bytes;
  std::string_view shown;
};

TEST_F(TransferProgress, ByteCountsInBinaryUnits) {
  const std::vector<BytesCase> cases{{0, "0 B"},
                                     {1023, "1023 B"},
                                     {1024, "1.00 KiB"},
                                     {1536, "1.50 KiB"},
                                     {1048576, "1.00 MiB"},
                                     {5.5 * (1 << 30), "5.50 GiB"},
                                     {1099511627776.0 * 1024, "1.00 PiB"}};
  for (const BytesCase& c : cases) EXPECT_EQ(progress_render::human_bytes(c.bytes), c.shown);
}

/// A pseudo-terminal: the bars go to its terminal side, the test reads them from the other.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    terminal_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~PseudoTerminal() {
    ::close(terminal_);
    ::close(master_);
  }
  int terminal() const { return terminal_; }
  /// What was written on the terminal so far.
  std::string written() const {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
};

struct HiddenCase {
  bool hide, json, dry_run;
};

// Bars go to a terminal only when no -v, --json or dry run hides them; standard error that is not a
// terminal gets none. The counts are the same either way.
TEST_F(TransferProgress, BarsAreDrawnOnlyOnATerminalAndOnlyWhenNotHidden) {
  const Script script{{0, E::New{}}, {0, E::Ready{"a"}}, {0, E::Upload{7}}, {0, E::Done{}}, {0, E::Finish{}}};
  const std::vector<HiddenCase> cases{{false, false, false},
                                      {true, false, false},
                                      {false, true, false},
                                      {false, false, true},
                                      {true, true, true}};
  for (const HiddenCase& c : cases) {
    PseudoTerminal tty;
    ASSERT_GE(tty.terminal(), 0);
    FakeClock clock;
    TransferManager manager(1, c.hide, c.json, c.dry_run, kDirectionPush, clock.target(tty.terminal()));
    CaptureFd out(1);
    run(manager, script);
    const bool shown = !c.hide && !c.json && !c.dry_run;
    const std::string drawn = tty.written();
    EXPECT_EQ(drawn.find("[Transfer] total=       7 B") != std::string::npos, shown)
        << c.hide << c.json << c.dry_run << ": " << drawn;
    if (!shown) {
      EXPECT_EQ(drawn, "");
    }
    EXPECT_EQ(manager.to_progress_state().transferred_bytes, 7u);
  }

  CaptureFd err(2);  // not a terminal
  TransferManager manager(1, false, false, false, kDirectionPush);
  CaptureFd out(1);
  run(manager, script);
  EXPECT_EQ(out.text(), "Transferred 1\n");
  EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace zembu::transfer::progress
