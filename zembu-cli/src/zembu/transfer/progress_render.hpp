// The bars of a transfer on the terminal: a set of bars drawn together as one block of lines,
// redrawn in place every 250 ms by a thread of its own while the block is shown.
//
// Three kinds of bar, each with its fixed layout:
//   Bytes    "[Transfer] total={bytes:>10} speed={bytes per second:>10}"
//   Count    "[{elapsed HH:MM:SS}] [{56 columns of '=', a '>' head, ' '}] {position}/{length}"
//   Spinner  "{spinner} {message} {bytes:>10}"
// Byte counts are shown in binary units ("512 B", "1.50 KiB"). An abandoned bar stays in the block
// as it last was, its spinner and clock stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/utils/task.hpp>

namespace zembu::transfer::progress_render {

using Clock = std::chrono::steady_clock;

enum class Style { Bytes, Count, Spinner };

/// Where a display draws, and what it reads the time from.
struct Target {
  /// The terminal to draw on; -1 draws nowhere (the bars still count).
  int fd = -1;
  /// Whether a thread redraws the block every 250 ms; without it only draw() does.
  bool redraw = true;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

  /// Draws nowhere.
  static Target hidden() { return {}; }
  /// Standard error when it is a terminal, else nowhere.
  static Target standard_error();
};

/// `bytes` in binary units: "0 B", "1023 B", "1.00 KiB", "2.50 MiB".
std::string human_bytes(double bytes);

/// Whether `byte` starts a character of UTF-8 text (is not a continuation byte).
constexpr bool starts_char(char byte) {
  return (static_cast<unsigned char>(byte) & 0xc0) != 0x80;
}
/// The number of characters of UTF-8 `text`.
std::size_t char_count(std::string_view text);

class MultiBar {
 public:
  using Id = std::uint64_t;

  explicit MultiBar(Target target);
  /// Stops redrawing, after a last draw.
  ~MultiBar();
  MultiBar(const MultiBar&) = delete;
  MultiBar& operator=(const MultiBar&) = delete;

  /// A new bar at the bottom of the block.
  Id add(Style style);
  /// A new bar at the top of the block.
  Id insert_top(Style style);
  /// Takes the bar out of the block.
  void remove(Id bar);
  /// Leaves the bar in the block as it is now, no longer moving.
  void abandon(Id bar);
  /// Position 0, clock started again.
  void reset(Id bar);
  void inc(Id bar, std::uint64_t delta);
  void inc_length(Id bar, std::uint64_t delta);
  void set_message(Id bar, std::string message);
  std::uint64_t position(Id bar) const;
  std::uint64_t length(Id bar) const;

  /// The block's lines as they would be drawn now, top first.
  std::vector<std::string> lines() const;
  /// Draws the block in place of the one drawn before.
  void draw();
  /// Draws the block a last time and stops redrawing; later changes are not drawn.
  void finish();

 private:
  struct Bar {
    Style style = Style::Spinner;
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    std::string message;
    Clock::time_point started;
    std::optional<Clock::time_point> stopped;  // abandoned
  };

  Id insert(Style style, bool top);
  std::string render(const Bar& bar, Clock::time_point now) const;
  void draw_locked();
  void redraw_loop();

  Target target_;
  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool finished_ = false;
  Id next_id_ = 0;
  std::map<Id, Bar> bars_;
  std::vector<Id> order_;  // top first
  std::size_t drawn_lines_ = 0;
  zembu_common::utils::task::JoinHandle<void> redraw_;
};

}  // namespace zembu::transfer::progress_render
