// The subscriber: the one place every event of the process goes through. It filters by level,
// formats each event as one whole line (compact text or JSON) and hands it to a line writer.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/level.hpp>
#include <zembu_common/log/span.hpp>
#include <zembu_common/utils/platform.hpp>

namespace zembu_common::log {

// Where formatted lines go. Lines come from many threads at once; each write() gets one whole line.
class LineWriter {
 public:
  virtual ~LineWriter() = default;
  /// Writes `line` (line feed included) whole; a failure loses the line and is not reported.
  virtual void write(std::string_view line) = 0;
};

// The log file, and a copy of each line on standard error when mirrored. One lock keeps a line's
// bytes together in both, whatever size the line has.
class FileWriter final : public LineWriter {
 public:
  /// The copy on standard error keeps the lines' colours only with `stderr_colour`: the file follows
  /// its own rule, standard error the run's.
  FileWriter(utils::platform::File file, bool mirror_to_stderr, bool stderr_colour = true);
  /// Writes `line` to the file, then to standard error when mirrored, even if the file refused it.
  void write(std::string_view line) override;

 private:
  std::mutex mutex_;
  utils::platform::File file_;
  std::optional<utils::platform::File> stderr_;  // a copy of standard error's descriptor when mirrored
  bool stderr_colour_;
};

struct Options {
  bool json = false;              // JSON lines instead of compact text
  bool color = false;             // terminal colours in text lines
  Level max_level = Level::Info;  // the most verbose level written
};

class Subscriber {
 public:
  Subscriber(std::unique_ptr<LineWriter> writer, Options options)
      : writer_(std::move(writer)), options_(options) {}

  /// Whether events at `level` pass the filter.
  bool enabled(Level level) const { return level <= options_.max_level; }
  /// Formats `event`, inside `span` (nullptr outside any), and writes it as one line.
  void on_event(const Event& event, const SpanNode* span) const;

 private:
  std::unique_ptr<LineWriter> writer_;
  Options options_;
};

// A second installation in one process.
struct AlreadyInstalled {
  std::string text() const { return "a global subscriber has already been installed"; }
  std::string debug() const { return "AlreadyInstalled"; }
};

/// The time stamped on the last line the calling thread wrote since its last call, none when it
/// wrote none: the time the line's readers see, to the microsecond.
std::optional<std::chrono::system_clock::time_point> take_line_time();

/// Installs, once per process, the subscriber over `writer` with `options`, and routes the protocol
/// package's events to it; a second call changes nothing and fails.
std::expected<void, AlreadyInstalled> init_subscriber(std::unique_ptr<LineWriter> writer, Options options);

/// Whether text lines may carry terminal colours: yes unless NO_COLOR is set and not empty.
bool color_from_environment();

// Makes a subscriber receive the process's events, from every thread, until the guard ends; then
// the one before is back. For tests, which need a fresh subscriber each; threads that log through
// it must be joined before the guard ends.
class ScopedSubscriber {
 public:
  ScopedSubscriber(std::unique_ptr<LineWriter> writer, Options options);
  ~ScopedSubscriber();
  ScopedSubscriber(const ScopedSubscriber&) = delete;
  ScopedSubscriber& operator=(const ScopedSubscriber&) = delete;

 private:
  Subscriber subscriber_;
  Subscriber* previous_;
};

}  // namespace zembu_common::log
