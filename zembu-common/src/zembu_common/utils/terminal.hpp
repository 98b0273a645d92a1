// The user's terminal in raw mode (a prompt reading keys, a remote exec passing every key on as
// typed) with the saved mode restored on every way out, and the terminal's size as it changes.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <system_error>
#include <zembu_common/utils/task.hpp>

namespace zembu_common::utils::terminal {

struct TerminalSize {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  bool operator==(const TerminalSize&) const = default;
};

/// The size of the terminal on `fd`.
std::expected<TerminalSize, std::error_code> terminal_size(int fd);

/// What raw mode does to output: a remote exec passes the remote side's bytes through untouched,
/// while a prompt keeps the terminal turning its line feeds into new lines.
enum class Output { Raw, Processed };

/// Raw mode on the terminal `fd` for as long as the value lives: no echo, no line editing, no
/// signals from keys, reads of one byte at a time. The saved mode comes back when the value is
/// dropped or `restore` is called, and also when a signal ends the process (INT, TERM, HUP, QUIT).
/// One terminal is raw at a time.
class RawMode {
 public:
  /// Saves the mode of `fd` and switches it to raw; the system's error when it cannot.
  static std::expected<RawMode, std::error_code> enable(int fd, Output output = Output::Raw);
  RawMode(RawMode&& other) noexcept;
  RawMode& operator=(RawMode&&) = delete;
  ~RawMode();

  /// Puts the saved mode back now; the system's error when it cannot.
  std::expected<void, std::error_code> restore();

 private:
  RawMode(int fd, const termios& saved) : fd_(fd), saved_(saved) {}

  int fd_ = -1;
  termios saved_{};
};

/// Sends the size of the terminal `fd` into `sizes` at once and after every change, seen through
/// SIGWINCH and, should a signal be missed, a check every `period`; a size equal to the last one
/// sent is not sent again. It waits while `sizes` is full, and stops when dropped or when the
/// receiver has gone.
class SizeWatcher {
 public:
  SizeWatcher(int fd, utils::task::Sender<TerminalSize> sizes,
              std::chrono::milliseconds period = std::chrono::seconds(1));
  SizeWatcher(const SizeWatcher&) = delete;
  SizeWatcher& operator=(const SizeWatcher&) = delete;
  /// Stops the watch and waits for it to end.
  ~SizeWatcher();

 private:
  struct State;
  std::shared_ptr<State> state_;
  utils::task::JoinHandle<void> thread_;
};

}  // namespace zembu_common::utils::terminal
