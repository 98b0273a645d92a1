/*
 * Switches the terminal to raw mode, turns the bytes typed there into keys and puts the old mode
 * back afterwards. open() saves the mode, installs the signal handlers and then switches;
 * read_key() builds on read_byte() and more_soon(), which share one pushed-back byte in pending_;
 * the destructor undoes what open() did. Keys come from /dev/tty and text goes to standard error,
 * so standard input and output stay free for data. The handler's state is file-wide, so only one
 * terminal may be open at a time.
 */
#include "terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

namespace zembu::utils::ui::printer {
namespace {

// What a signal handler needs to put the terminal back before the signal ends the process.
volatile std::sig_atomic_t restore_pending = 0;
int restore_fd = -1;
termios restore_mode{};
constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::array<struct sigaction, kSignals.size()> previous{};

// Restores the mode, gives the signal its earlier action back and raises it again, so the process
// reacts as it would have without this handler.
extern "C" void restore_and_reraise(int signal) {
  if (restore_pending) tcsetattr(restore_fd, TCSANOW, &restore_mode);
  restore_pending = 0;
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    if (kSignals[i] == signal) sigaction(signal, &previous[i], nullptr);
  // The signal is blocked while its handler runs, so this one is delivered on return, to the
  // action just restored.
  raise(signal);
}

std::string system_message() {
  return std::strerror(errno);
}

}  // namespace

std::expected<void, std::string> RawTerminal::open() {
  if (!isatty(STDERR_FILENO)) return std::unexpected("not a terminal");
  fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return std::unexpected(system_message());
  if (tcgetattr(fd_, &saved_) != 0) return std::unexpected(system_message());

  // Filled in before the handlers are installed below, so a signal that reaches them finds a
  // descriptor and a mode to restore.
  restore_fd = fd_;
  restore_mode = saved_;
  restore_pending = 1;
  raw_ = true;
  struct sigaction action {};
  action.sa_handler = restore_and_reraise;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &previous[i]);

  termios mode = saved_;
  // Enter now arrives as a carriage return, Ctrl-S and Ctrl-Q come through as bytes, and the
  // eighth bit survives, which UTF-8 needs.
  mode.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  // Without ISIG, Ctrl-C raises no signal: it is read as byte 0x03, which read_key() reports as an
  // error.
  mode.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &mode) != 0) return std::unexpected(system_message());
  return {};
}

RawTerminal::~RawTerminal() {
  if (raw_) {
    tcsetattr(fd_, TCSANOW, &saved_);
    // Cleared before the descriptor is closed, so the handler does not set a mode on a closed one.
    restore_pending = 0;
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous[i], nullptr);
  }
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> RawTerminal::write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_message());
    // A write may take only part of the text; the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<unsigned char, std::string> RawTerminal::read_byte() {
  if (pending_ >= 0) {
    auto byte = static_cast<unsigned char>(pending_);
    pending_ = -1;
    return byte;
  }
  for (;;) {
    unsigned char byte;
    ssize_t n = ::read(fd_, &byte, 1);
    if (n == 1) return byte;
    if (n == 0) return std::unexpected("unexpected end of input");
    if (errno != EINTR) return std::unexpected(system_message());
  }
}

bool RawTerminal::more_soon() {
  if (pending_ >= 0) return true;
  pollfd p{fd_, POLLIN, 0};
  // A wait of 30 ms tells the Escape key alone from a sequence, whose bytes follow at once.
  return poll(&p, 1, 30) > 0;
}

std::expected<Key, std::string> RawTerminal::read_key() {
  auto byte = read_byte();
  if (!byte) return std::unexpected(byte.error());
  const unsigned char b = *byte;
  switch (b) {
    case 0x03:
      return std::unexpected("read interrupted");
    case 0x04:
      return std::unexpected("unexpected end of input");
    case '\r':
    case '\n':
      return Key{Key::Kind::Enter};
    case 0x7f:
    case 0x08:
      return Key{Key::Kind::Backspace};
    case '\t':
      return Key{Key::Kind::Tab};
    case 0x1b: {
      if (!more_soon()) return Key{Key::Kind::Escape};
      auto introducer = read_byte();
      if (!introducer) return std::unexpected(introducer.error());
      if (*introducer == 0x1b) {  // escape, then the start of the next key
        pending_ = *introducer;
        return Key{Key::Kind::Escape};
      }
      if (*introducer != '[' && *introducer != 'O') return Key{Key::Kind::Other};
      // Parameters and intermediates, up to the final byte.
      std::expected<unsigned char, std::string> final_byte;
      // For ESC [ 1 ; 5 A the loop passes over 1, ; and 5, stops at A and gives Up. A pause after
      // a parameter byte ends it too, and the key is then Other.
      do {
        final_byte = read_byte();
        if (!final_byte) return std::unexpected(final_byte.error());
      } while (*final_byte >= 0x20 && *final_byte <= 0x3f && more_soon());
      if (*final_byte == 'A') return Key{Key::Kind::Up};
      if (*final_byte == 'B') return Key{Key::Kind::Down};
      return Key{Key::Kind::Other};
    }
    default:
      break;
  }
  if (b < 0x20) return Key{Key::Kind::Other};
  Key key{Key::Kind::Char, std::string(1, static_cast<char>(b))};
  // The lead byte tells how many bytes follow in UTF-8: 0xe2 0x82 0xac has extra = 2, and the
  // three bytes make one Char key. A continuation byte in the lead's place is Other.
  const int extra = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
  if (b >= 0x80 && extra == 0) return Key{Key::Kind::Other};
  for (int i = 0; i < extra; ++i) {
    auto next = read_byte();
    if (!next) return std::unexpected(next.error());
    if ((*next & 0xc0) != 0x80) return Key{Key::Kind::Other};
    key.text += static_cast<char>(*next);
  }
  return key;
}

}  // namespace zembu::utils::ui::printer
