// Remote exec against the fake platform: the query, the channel bytes both ways, the end of the
// exchange, and a whole session driven through a pseudo-terminal in raw mode.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <zembu_common/ai/exec.hpp>
#include <zembu_common/utils/task.hpp>

#include "rest/rest_fixture.hpp"

namespace zembu_common::ai::exec {
namespace {

using error::Error;
using testing::RestTest;
using utils::terminal::TerminalSize;
using ws::BufferWriter;
using Frames = std::vector<std::pair<int, std::string>>;

/// Both ends of a pipe, closed when the value goes.
struct Pipe {
  // ASSERT_* cannot be used in a constructor, so a failure is only recorded. The descriptors then
  // stay -1 and the destructor skips them.
  Pipe() { EXPECT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  /// Writes `bytes`, then closes the writing end: the reader sees them, then the end.
  void feed_and_close(std::string_view bytes) {
    // Nobody reads yet, so the bytes have to fit in the pipe's buffer or this write would block.
    // The closed end is replaced by -1, which keeps the destructor from closing that number a
    // second time.
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(std::exchange(fds[1], -1));
  }
  int reader() const { return fds[0]; }
  std::array<int, 2> fds{-1, -1};
};

// Drives the exec calls against the shared fake platform. A test first scripts the answer for a
// path, then runs the exchange, and afterwards reads from the record what the client sent.
class ExecTest : public RestTest {
 protected:
  static void script_ws(const std::string& path, const nlohmann::json& answer) {
    auto id = fake_->script({{"kind", "ws"}, {"match", {{"path", path}}}, {"answer", answer}});
    ASSERT_TRUE(id) << id.error();
  }
  /// The one WebSocket record.
  static nlohmann::json record() {
    // ASSERT_* needs a function that returns void, so a wrong count is recorded here and an empty
    // list gives a null value instead of an invalid access.
    auto records = fake_->requests("ws");
    EXPECT_TRUE(records && records->size() == 1);
    return records && !records->empty() ? (*records)[0] : nlohmann::json();
  }
  /// (channel, data) of each frame the client sent.
  static Frames received(const nlohmann::json& record) {
    Frames frames;
    for (const auto& frame : record["received"]) frames.emplace_back(frame["channel"], frame["data"]);
    return frames;
  }
  /// A resize channel whose sender is already gone.
  static utils::task::Receiver<TerminalSize> no_sizes() {
    // The sender half of the pair is destroyed when this statement ends, so the receiver meets a
    // closed channel from the start.
    return utils::task::channel<TerminalSize>(1).second;
  }
};

TEST_F(ExecTest, QueryOfFlagsAndCommandWords) {
  struct Case {
    std::vector<std::string> command;
    bool stdin_flag, tty_flag;
    std::vector<std::vector<std::string>> pairs;
  };
  // The stdin and tty pairs follow the flags, while stderr and stdout are "true" in both rows.
  // Each command word becomes a pair of its own, in order, and an empty command adds none.
  const Case cases[] = {
      {{"ls", "-la"},
       true,
       true,
       {{"stdin", "true"},
        {"stderr", "true"},
        {"stdout", "true"},
        {"tty", "true"},
        {"command", "ls"},
        {"command", "-la"}}},
      {{}, false, false, {{"stdin", "false"}, {"stderr", "true"}, {"stdout", "true"}, {"tty", "false"}}},
  };
  for (const Case& c : cases) {
    // Clears the previous row's script and record; otherwise record() would find two exchanges in
    // the second round.
    ASSERT_TRUE(fake_->reset());
    script_ws("/job/j1/exec", nlohmann::json::object());
    Pipe input;
    input.feed_and_close("");
    BufferWriter out, err;
    ASSERT_TRUE(job_exec(client(), "j1", c.command, {input.reader(), out, err}, c.stdin_flag, c.tty_flag,
                         no_sizes()));
    const auto sent = record();
    EXPECT_EQ(sent["query_pairs"].get<std::vector<std::vector<std::string>>>(), c.pairs);
    EXPECT_EQ(sent["headers"]["sec-websocket-protocol"], "");
  }
}

TEST_F(ExecTest, OutputGoesByChannelAndEverythingElseIsIgnored) {
  // The frames on channels 3, 0 and 4, the empty binary message and the text message must neither
  // reach the output nor end the exchange. The last frame proves the latter: "out " and "again"
  // join to "out again".
  script_ws("/notebook/n1/exec", {{"frames",
                                   {{{"channel", 1}, {"data", "out "}},
                                    {{"channel", 2}, {"data", "err"}},
                                    {{"channel", 3}, {"data", "three"}},
                                    {{"channel", 0}, {"data", "zero"}},
                                    {{"channel", 4}, {"data", "four"}},
                                    {{"binary_base64", ""}},
                                    {{"text", "text"}},
                                    {{"channel", 1}, {"data", "again"}}}}});
  Pipe input;
  input.feed_and_close("");
  auto output = notebook_exec(client(), "n1", {"date"}, input.reader(), false, false);
  ASSERT_TRUE(output) << output.error().text();
  EXPECT_EQ(*output, (std::pair<std::string, std::string>{"out again", "err"}));
}

TEST_F(ExecTest, InputInChunksAndSizesAsTheyComeUntilTheServerCloses) {
  // Input ends at once, the size channel ends after three sizes: output still flows afterwards.
  script_ws("/job/j1/exec", {{"frames",
                              {{{"expect_bytes", 70}, {"channel", 0}},
                               {{"expect", 3}, {"channel", 4}},
                               {{"channel", 1}, {"data", "after the end of input"}}}}});
  const std::string typed(70, 'k');
  Pipe input;
  input.feed_and_close(typed);
  // Room for three lets the loop queue all the sizes before job_exec starts to receive.
  auto [sizes, resize] = utils::task::channel<TerminalSize>(3);
  for (TerminalSize size : {TerminalSize{80, 24}, TerminalSize{80, 24}, TerminalSize{100, 30}})
    sizes.send(size);
  // Drops the sender, so the receiver gets the three queued sizes and then the end of the channel.
  sizes = {};
  BufferWriter out, err;
  ASSERT_TRUE(job_exec(client(), "j1", {"cat"}, {input.reader(), out, err}, false, true, std::move(resize)));
  EXPECT_EQ(out.bytes(), "after the end of input");

  const Frames frames = received(record());
  // Input and sizes come from separate sources and may interleave in any order, so only the order
  // within a channel is compared. A frame on an unexpected channel lands in on_size and fails the
  // comparison there.
  Frames on_input, on_size;
  for (const auto& frame : frames) (frame.first == 0 ? on_input : on_size).push_back(frame);
  // A pipe holding 70 bytes gives reads of 32, 32 and 6: one message each, 33 bytes at most.
  EXPECT_EQ(on_input, (Frames{{0, typed.substr(0, 32)}, {0, typed.substr(0, 32)}, {0, typed.substr(0, 6)}}));
  // The repeated 80 by 24 is sent twice: equal sizes are not merged.
  EXPECT_EQ(on_size, (Frames{{4, R"({"Height":24,"Width":80})"},
                             {4, R"({"Height":24,"Width":80})"},
                             {4, R"({"Height":30,"Width":100})"}}));
}

TEST_F(ExecTest, ALostConnectionIsAnError) {
  // The server sends one frame and then drops the connection. The call has to fail, yet the bytes
  // that came before the loss must already be in `out`.
  script_ws("/job/j1/exec", {{"frames", {{{"channel", 1}, {"data", "partial"}}}}, {"end", "drop"}});
  Pipe input;  // stays open: only the connection can end the exchange
  BufferWriter out, err;
  auto done = job_exec(client(), "j1", {"sh"}, {input.reader(), out, err}, true, false, no_sizes());
  ASSERT_FALSE(done);
  EXPECT_THAT(done.error().text(), ::testing::StartsWith("WebSocket error: "));
  EXPECT_EQ(out.bytes(), "partial");
}

TEST_F(ExecTest, InputThatCannotBeReadEndsTheExchange) {
  // The server waits and does not end the exchange itself, so the failing read has to do it. The
  // call then counts as a success.
  script_ws("/job/j1/exec", {{"end", "wait"}});
  const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // reading it fails with EISDIR
  BufferWriter out, err;
  EXPECT_TRUE(job_exec(client(), "j1", {"sh"}, {directory, out, err}, true, false, no_sizes()));
  ::close(directory);
}

/// Reads `fd` until what was read ends with `wanted`, for up to 10 s; everything read.
std::string read_until(int fd, std::string_view wanted) {
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The short poll lets the deadline be checked even when nothing arrives. A poll that times out
  // or is interrupted by a signal is tried again. On a timeout or the end of the data, the partial
  // text is returned, so the caller's comparison shows how far it got.
  while (!seen.ends_with(wanted) && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    std::array<char, 256> bytes{};
    const ssize_t n = ::read(fd, bytes.data(), bytes.size());
    if (n <= 0) break;
    seen.append(bytes.data(), static_cast<std::size_t>(n));
  }
  return seen;
}

termios mode_of(int fd) {
  termios mode{};
  EXPECT_EQ(tcgetattr(fd, &mode), 0);
  return mode;
}

/// The flags that raw mode changes, to compare two modes.
std::array<tcflag_t, 4> flags(const termios& mode) {
  // Control characters and line speeds are not part of the comparison.
  return {mode.c_iflag, mode.c_oflag, mode.c_cflag, mode.c_lflag};
}

// Gives each test a pseudo-terminal of 80 columns by 24 rows. The slave end stands for the user's
// terminal, and the master end for the keyboard and screen. The mode is saved before a test
// touches it, as the reference for the restore checks.
class TerminalTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    winsize size{.ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    before_ = mode_of(slave_);
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
    ExecTest::TearDown();
  }
  int master_ = -1, slave_ = -1;
  termios before_{};
};

TEST_F(TerminalTest, SessionThroughAPseudoTerminal) {
  // The script also keeps the two sides in step: the prompt waits for the first size, and the
  // final output waits for all 40 bytes of input and a second size.
  script_ws("/job/j1/exec", {{"frames",
                              {{{"expect", 1}, {"channel", 4}},
                               {{"channel", 1}, {"data", "$ "}},
                               {{"expect_bytes", 40}, {"channel", 0}},
                               {{"expect", 2}, {"channel", 4}},
                               {{"channel", 1}, {"data", "done\r\n"}},
                               {{"channel", 2}, {"data", "warn\r\n"}}}}});
  // Written inside the session and read after join(), so the two accesses cannot overlap.
  std::optional<termios> during;
  // `raw` is declared first and therefore destroyed last: the watcher and the writers are gone
  // before the terminal gets its old mode back.
  auto session = utils::task::spawn([&]() -> std::expected<void, Error> {
    // What the job command does around the exchange.
    auto raw = utils::terminal::RawMode::enable(slave_);
    if (!raw) return std::unexpected(Error::Simple{raw.error().message()});
    during = mode_of(slave_);
    auto [sizes, resize] = utils::task::channel<TerminalSize>(1);
    const utils::terminal::SizeWatcher watcher(slave_, std::move(sizes));
    ws::FdWriter out(slave_), err(slave_);
    return job_exec(client(), "j1", {"bash"}, {slave_, out, err}, true, true, std::move(resize));
  });

  // The prompt comes through job_exec, which runs after raw mode is enabled. Typing before that
  // could echo the keys, turn "\r" into "\n" and make Ctrl-C a signal.
  EXPECT_EQ(read_until(master_, "$ "), "$ ");
  const std::string keys = "echo one two three four five six\rls -l\x03\x04";  // 40 keystrokes
  ASSERT_EQ(keys.size(), 40u);
  ASSERT_EQ(::write(master_, keys.data(), keys.size()), 40);
  winsize bigger{.ws_row = 30, .ws_col = 100, .ws_xpixel = 0, .ws_ypixel = 0};
  // Both ends share one window size, so setting it on the master changes what the slave reports.
  // It has to be set before the signal is raised, so that a size read in answer to the signal is
  // the new one.
  ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &bigger), 0);
  std::raise(SIGWINCH);  // as the kernel does for the terminal's foreground process group
  // No echo and no output processing: the bytes come as the command wrote them.
  EXPECT_EQ(read_until(master_, "warn\r\n"), "done\r\nwarn\r\n");
  // Waits until the session's locals are destroyed, and with them raw mode; the restored mode may
  // be checked only after this.
  auto done = session.join();
  ASSERT_TRUE(done) << done.error().text();

  ASSERT_TRUE(during);
  EXPECT_EQ(during->c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(during->c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(during->c_oflag & OPOST, 0u);
  EXPECT_EQ(flags(mode_of(slave_)), flags(before_)) << "the terminal's mode is back";

  std::string typed;
  Frames sizes;
  // How the 40 keys are split depends on the timing of the reads, so the pieces are joined before
  // comparing. With at most 32 bytes a message, there are at least two.
  for (const auto& [channel, data] : received(record())) {
    if (channel == 0) {
      EXPECT_LE(data.size(), 32u);
      typed += data;
    } else {
      sizes.emplace_back(channel, data);
    }
  }
  EXPECT_EQ(typed, keys) << "keys reach the command unchanged, Ctrl-C and Ctrl-D included";
  EXPECT_EQ(sizes, (Frames{{4, R"({"Height":24,"Width":80})"}, {4, R"({"Height":30,"Width":100})"}}));
}

TEST_F(TerminalTest, RawModeIsUndoneWhenASignalEndsTheProcess) {
  // This style forks without running the test program again, so the child inherits `slave_` and
  // changes the mode of the same terminal that the parent inspects.
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must share this terminal
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // The child leaves with 3 when raw mode cannot be enabled and with 4 when it survives the
    // signal. Both fail the expectation, which demands death by the signal itself, so restoring
    // the mode must not swallow it.
    EXPECT_EXIT(
        {
          auto raw = utils::terminal::RawMode::enable(slave_);
          if (!raw) _exit(3);
          std::raise(signal);
          _exit(4);
        },
        ::testing::KilledBySignal(signal), "");
    // The mode belongs to the terminal and outlives the child, so a missing restore would show
    // here.
    EXPECT_EQ(flags(mode_of(slave_)), flags(before_)) << strsignal(signal);
  }
}

TEST_F(TerminalTest, RawModeIsUndoneOnEveryReturn) {
  {
    auto raw = utils::terminal::RawMode::enable(slave_);
    ASSERT_TRUE(raw);
    // Shows that raw mode really changes these flags; without it the equal comparisons below would
    // prove nothing.
    EXPECT_NE(flags(mode_of(slave_)), flags(before_));
  }
  EXPECT_EQ(flags(mode_of(slave_)), flags(before_));
  // The second round restores by an explicit call while `raw` is still alive, where the block
  // above relied on its destructor.
  auto raw = utils::terminal::RawMode::enable(slave_);
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->restore());
  EXPECT_EQ(flags(mode_of(slave_)), flags(before_));

  // A pipe has no terminal mode, so enabling has to fail and hand on the system's error.
  Pipe not_a_terminal;
  auto refused = utils::terminal::RawMode::enable(not_a_terminal.reader());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::errc::inappropriate_io_control_operation);
}

}  // namespace
}  // namespace zembu_common::ai::exec
