// The user's terminal, for one prompt at a time: questions are drawn on standard error and keys
// read from the controlling terminal, in raw mode (no echo, no line editing, no signals from
// keys). The terminal's own mode is put back on every way out: return, error, exception, and the
// signals that end the process.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <zembu_common/utils/terminal.hpp>

namespace zembu::utils::ui::printer {

struct Key {
  enum class Kind { Char, Enter, Backspace, Up, Down, Tab, Escape, Other };
  Kind kind = Kind::Other;
  std::string text;  // Char: the character's UTF-8 bytes
};

class RawTerminal {
 public:
  RawTerminal() = default;
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  ~RawTerminal();

  /// Switches the terminal to raw mode; the error text is "not a terminal" when standard error is
  /// no terminal, else the system's message.
  std::expected<void, std::string> open();
  /// The next key; Ctrl-C and Ctrl-D end the prompt with the errors "read interrupted" and
  /// "unexpected end of input", a failed read with the system's message.
  std::expected<Key, std::string> read_key();
  /// Writes `text` to standard error.
  std::expected<void, std::string> write(std::string_view text);

 private:
  std::expected<unsigned char, std::string> read_byte();
  /// Whether another byte arrives within a few milliseconds (the rest of an escape sequence).
  bool more_soon();

  int fd_ = -1;
  std::optional<zembu_common::utils::terminal::RawMode> raw_;  // dropped before fd_ is closed
  int pending_ = -1;                                           // a byte read ahead and not yet consumed
};

}  // namespace zembu::utils::ui::printer
