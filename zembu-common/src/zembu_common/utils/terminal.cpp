#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <optional>
#include <utility>
#include <zembu_common/utils/terminal.hpp>

namespace zembu_common::utils::terminal {
namespace {

/// The error of the last failed system call.
std::error_code last_error() {
  return {errno, std::system_category()};
}

// What the handlers of the ending signals need to put a raw terminal back before the process goes.
volatile std::sig_atomic_t raw_active = 0;
int raw_fd = -1;
termios raw_saved{};
constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::array<struct sigaction, kEndingSignals.size()> previous_actions{};

extern "C" void restore_and_reraise(int signal) {
  if (raw_active) tcsetattr(raw_fd, TCSANOW, &raw_saved);
  raw_active = 0;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
    if (kEndingSignals[i] == signal) sigaction(signal, &previous_actions[i], nullptr);
  // Delivered with the previous action once this handler returns.
  raise(signal);
}

/// Makes the ending signals put `saved` back on `fd` before they end the process.
void watch_ending_signals(int fd, const termios& saved) {
  raw_fd = fd;
  raw_saved = saved;
  raw_active = 1;
  struct sigaction action {};
  action.sa_handler = restore_and_reraise;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
    sigaction(kEndingSignals[i], &action, &previous_actions[i]);
}

/// Gives the ending signals back their previous actions.
void unwatch_ending_signals() {
  raw_active = 0;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
    sigaction(kEndingSignals[i], &previous_actions[i], nullptr);
}

// SIGWINCH reaches the watcher through this pipe: a handler may only write to a descriptor.
std::array<int, 2> winch_pipe{-1, -1};
struct sigaction previous_winch {};

extern "C" void on_winch(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] auto ignored = ::write(winch_pipe[1], &byte, 1);
  errno = saved;
}

/// Reads whatever is waiting in the non-blocking `fd`.
void drain(int fd) {
  std::array<char, 64> bytes{};
  while (::read(fd, bytes.data(), bytes.size()) > 0) {
  }
}

}  // namespace

std::expected<TerminalSize, std::error_code> terminal_size(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return std::unexpected(last_error());
  return TerminalSize{size.ws_col, size.ws_row};
}

std::expected<RawMode, std::error_code> RawMode::enable(int fd, Output output) {
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return std::unexpected(last_error());
  termios raw = saved;
  cfmakeraw(&raw);
  if (output == Output::Processed) raw.c_oflag = saved.c_oflag;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  watch_ending_signals(fd, saved);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    const std::error_code error = last_error();
    unwatch_ending_signals();
    return std::unexpected(error);
  }
  return RawMode(fd, saved);
}

RawMode::RawMode(RawMode&& other) noexcept : fd_(std::exchange(other.fd_, -1)), saved_(other.saved_) {}

RawMode::~RawMode() {
  (void)restore();
}

std::expected<void, std::error_code> RawMode::restore() {
  if (fd_ < 0) return {};
  unwatch_ending_signals();
  const int fd = std::exchange(fd_, -1);
  if (tcsetattr(fd, TCSANOW, &saved_) != 0) return std::unexpected(last_error());
  return {};
}

struct SizeWatcher::State {
  std::array<int, 2> stop{-1, -1};  // written once to end the watch
};

SizeWatcher::SizeWatcher(int fd, task::Sender<TerminalSize> sizes, std::chrono::milliseconds period)
    : state_(std::make_shared<State>()) {
  static std::once_flag pipe_made;
  std::call_once(pipe_made, [] { (void)pipe2(winch_pipe.data(), O_CLOEXEC | O_NONBLOCK); });
  (void)pipe2(state_->stop.data(), O_CLOEXEC | O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = on_winch;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, &previous_winch);

  thread_ = task::spawn(
      [fd, period](task::Sender<TerminalSize> sizes, std::shared_ptr<State> state) {
        std::optional<TerminalSize> last;
        for (;;) {
          // A size that cannot be read now is tried again at the next wake-up, not in a loop.
          if (auto size = terminal_size(fd); size && last != *size) {
            if (!sizes.send(*size)) return;
            last = *size;
          }
          std::array<pollfd, 2> wake{pollfd{winch_pipe[0], POLLIN, 0}, pollfd{state->stop[0], POLLIN, 0}};
          if (::poll(wake.data(), wake.size(), static_cast<int>(period.count())) < 0 && errno != EINTR)
            return;
          if (wake[1].revents) return;
          if (wake[0].revents) drain(winch_pipe[0]);
        }
      },
      std::move(sizes), state_);
}

SizeWatcher::~SizeWatcher() {
  const char byte = 1;
  [[maybe_unused]] auto ignored = ::write(state_->stop[1], &byte, 1);
  thread_.wait();
  sigaction(SIGWINCH, &previous_winch, nullptr);
  for (int fd : state_->stop)
    if (fd >= 0) ::close(fd);
}

}  // namespace zembu_common::utils::terminal
