/*
 * Turns the bytes typed on the controlling terminal into keys, and draws prompts on standard
 * error. open() has to succeed before read_key(), as it sets both the descriptor and raw mode.
 * read_key() takes its bytes from read_byte(), which serves the one held in pending_ before it
 * reads, and asks more_soon() whether an escape byte stands alone.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <zembu/utils/ui/terminal.hpp>

namespace zembu::utils::ui::printer {
namespace {

std::string system_message() {
  return std::strerror(errno);
}

}  // namespace

std::expected<void, std::string> RawTerminal::open() {
  if (!isatty(STDERR_FILENO)) return std::unexpected("not a terminal");
  // Opening /dev/tty rather than using standard input lets a prompt work while input is piped in.
  // If raw mode then fails, the destructor still closes fd_.
  fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return std::unexpected(system_message());
  // The question is drawn with line feeds, which the terminal must still turn into new lines.
  auto raw =
      zembu_common::utils::terminal::RawMode::enable(fd_, zembu_common::utils::terminal::Output::Processed);
  if (!raw) return std::unexpected(raw.error().message());
  raw_.emplace(std::move(*raw));
  return {};
}

RawTerminal::~RawTerminal() {
  // Members are destroyed only after this body, so without the reset the descriptor would be
  // closed before raw_ is dropped.
  raw_.reset();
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
  // Waits up to 30 ms; a timeout or a failed poll both count as nothing more coming.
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
      // Held back so that Escape followed by the Up arrow (1b 1b 5b 41) gives Escape now and Up on
      // the next call.
      if (*introducer == 0x1b) {  // escape, then the start of the next key
        pending_ = *introducer;
        return Key{Key::Kind::Escape};
      }
      if (*introducer != '[' && *introducer != 'O') return Key{Key::Kind::Other};
      // Parameters and intermediates, up to the final byte.
      std::expected<unsigned char, std::string> final_byte;
      // Bytes 0x20 to 0x3f are passed over, so 1b 5b 31 3b 35 41 skips "1;5", ends on 'A' and
      // counts as Up.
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
  // The lead byte tells how many bytes follow: e2 82 ac has lead e2, so two more are read and all
  // three form one Char. A stray 0x80 to 0xbf leads nothing and becomes Other.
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
