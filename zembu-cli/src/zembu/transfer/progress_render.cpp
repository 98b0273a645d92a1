/*
 * Keeps a set of bars in memory and paints them as one block of terminal lines with ANSI escape
 * sequences. Changes made by id only alter the stored state under the mutex; the text is built
 * from that state when the block is drawn or its lines are asked for. The redraw thread, draw()
 * and finish() share one drawing routine, which moves the cursor back over the block it drew last
 * and writes over it. finish() draws once more and then ends both the thread and later drawing.
 */
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>
#include <zembu/transfer/progress_render.hpp>
#include <zembu_common/utils/terminal.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu::transfer::progress_render {
namespace {

constexpr auto kRedrawPeriod = std::chrono::milliseconds(250);
constexpr std::size_t kCountBarWidth = 56;
constexpr std::array<std::string_view, 4> kSpinner{"|", "/", "-", "\\"};

/// At most `width` characters of `line` (no limit for 0), every control character, C1 control
/// and byte that is not UTF-8 shown as "?": names come from the store and must not steer the
/// terminal.
std::string printable(std::string_view line, std::size_t width) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < line.size() && (width == 0 || chars < width); ++chars) {
    const std::size_t length = zembu_grpc::char_length_at(line, i);
    // A byte that starts no valid character counts as one column and is stepped over alone, so the
    // scan always advances and picks up again at the next byte.
    if (length == 0) {
      out += '?';
      ++i;
      continue;
    }
    std::size_t at = i;
    const char32_t c = zembu_grpc::next_code_point(line, at);
    if (c < 0x20 || (c >= 0x7f && c < 0xa0))
      out += '?';
    else
      out.append(line.substr(i, length));
    i += length;
  }
  return out;
}

std::string elapsed_precise(Clock::duration elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  return fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

std::string count_bar(std::uint64_t position, std::uint64_t length) {
  // Capping the position keeps the bar within its width when more is done than was announced, and
  // a length of 0 never divides. For 3 of 8, 3 * 56 / 8 gives 21 '=', then '>' and 34 spaces.
  const std::size_t filled =
      length == 0 ? 0 : static_cast<std::size_t>(std::min(position, length) * kCountBarWidth / length);
  std::string bar(filled, '=');
  if (position > 0 && length > 0 && filled < kCountBarWidth) bar += '>';
  bar.resize(kCountBarWidth, ' ');
  return bar;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that cannot take the bars does without them
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

Target Target::standard_error() {
  Target target;
  if (::isatty(STDERR_FILENO) == 1) target.fd = STDERR_FILENO;
  return target;
}

std::string human_bytes(double bytes) {
  static constexpr std::array<std::string_view, 7> kUnits{"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  // Whole bytes are shown without decimals; from 1024 on, 1536 becomes "1.50 KiB".
  if (bytes < 1024) return fmt::format("{} B", static_cast<std::uint64_t>(bytes));
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < kUnits.size()) {
    bytes /= 1024;
    ++unit;
  }
  return fmt::format("{:.2f} {}", bytes, kUnits[unit]);
}

std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(text, starts_char));
}

MultiBar::MultiBar(Target target) : target_(std::move(target)) {
  if (target_.fd >= 0 && target_.redraw)
    redraw_ = zembu_common::utils::task::spawn([this] { redraw_loop(); });
}

MultiBar::~MultiBar() {
  finish();
}

MultiBar::Id MultiBar::insert(Style style, bool top) {
  std::lock_guard lock(mutex_);
  // Ids are not reused, so a late change to a removed bar finds nothing instead of hitting a newer
  // one. bars_ and order_ must hold the same ids: drawing looks each one up with at(), which
  // throws on a missing id.
  const Id id = next_id_++;
  bars_.emplace(id, Bar{.style = style, .started = target_.now()});
  order_.insert(top ? order_.begin() : order_.end(), id);
  return id;
}

MultiBar::Id MultiBar::add(Style style) {
  return insert(style, false);
}
MultiBar::Id MultiBar::insert_top(Style style) {
  return insert(style, true);
}

void MultiBar::remove(Id bar) {
  std::lock_guard lock(mutex_);
  bars_.erase(bar);
  std::erase(order_, bar);
}

void MultiBar::abandon(Id bar) {
  std::lock_guard lock(mutex_);
  // Only the first call sets the stop time; reset() clears it and lets the clock run again.
  if (auto it = bars_.find(bar); it != bars_.end() && !it->second.stopped) it->second.stopped = target_.now();
}

void MultiBar::reset(Id bar) {
  std::lock_guard lock(mutex_);
  if (auto it = bars_.find(bar); it != bars_.end()) {
    it->second.position = 0;
    it->second.started = target_.now();
    it->second.stopped.reset();
  }
}

void MultiBar::inc(Id bar, std::uint64_t delta) {
  std::lock_guard lock(mutex_);
  if (auto it = bars_.find(bar); it != bars_.end()) it->second.position += delta;
}

void MultiBar::inc_length(Id bar, std::uint64_t delta) {
  std::lock_guard lock(mutex_);
  if (auto it = bars_.find(bar); it != bars_.end()) it->second.length += delta;
}

void MultiBar::set_message(Id bar, std::string message) {
  std::lock_guard lock(mutex_);
  if (auto it = bars_.find(bar); it != bars_.end()) it->second.message = std::move(message);
}

std::uint64_t MultiBar::position(Id bar) const {
  std::lock_guard lock(mutex_);
  const auto it = bars_.find(bar);
  return it == bars_.end() ? 0 : it->second.position;
}

std::uint64_t MultiBar::length(Id bar) const {
  std::lock_guard lock(mutex_);
  const auto it = bars_.find(bar);
  return it == bars_.end() ? 0 : it->second.length;
}

std::string MultiBar::render(const Bar& bar, Clock::time_point now) const {
  // A stopped bar measures up to its stop time, which freezes its clock, speed and spinner frame
  // unless its position still changes.
  const Clock::duration elapsed = bar.stopped.value_or(now) - bar.started;
  switch (bar.style) {
    case Style::Bytes: {
      const double seconds = std::chrono::duration<double>(elapsed).count();
      const double speed = seconds > 0 ? static_cast<double>(bar.position) / seconds : 0;
      return fmt::format("[Transfer] total={:>10} speed={:>10}",
                         human_bytes(static_cast<double>(bar.position)), human_bytes(speed) + "/s");
    }
    case Style::Count:
      return fmt::format("[{}] [{}] {}/{}", elapsed_precise(elapsed), count_bar(bar.position, bar.length),
                         bar.position, bar.length);
    case Style::Spinner: {
      // One frame per redraw period: 600 ms gives 600 / 250 = 2, the third frame.
      const auto frame = static_cast<std::size_t>(elapsed / kRedrawPeriod) % kSpinner.size();
      return fmt::format("{} {} {:>10}", kSpinner[frame], bar.message,
                         human_bytes(static_cast<double>(bar.position)));
    }
  }
  return {};
}

std::vector<std::string> MultiBar::lines() const {
  std::lock_guard lock(mutex_);
  const auto now = target_.now();
  std::vector<std::string> lines;
  for (const Id id : order_) lines.push_back(printable(render(bars_.at(id), now), 0));
  return lines;
}

void MultiBar::draw() {
  std::lock_guard lock(mutex_);
  if (!finished_) draw_locked();
}

// The caller must hold mutex_, since this reads the bars and updates drawn_lines_.
void MultiBar::draw_locked() {
  if (target_.fd < 0) return;
  const auto size = zembu_common::utils::terminal::terminal_size(target_.fd);
  // An unknown size gives 0, which means no cut. Otherwise lines are cut to the width, because a
  // wrapped line would take more rows than drawn_lines_ counts.
  const std::size_t width = size && size->columns > 0 ? size->columns : 0;
  const auto now = target_.now();
  std::string out;
  // The cursor rests on the row below the block, so three drawn lines need three rows up. Zero is
  // skipped because terminals take a count of 0 as 1.
  if (drawn_lines_ > 0) out += fmt::format("\x1b[{}A", drawn_lines_);
  out += '\r';
  for (const Id id : order_) {
    out += "\x1b[2K";
    out += printable(render(bars_.at(id), now), width);
    out += '\n';
  }
  // Erases what is left below when the block has shrunk since the last draw.
  out += "\x1b[J";
  drawn_lines_ = order_.size();
  write_all(target_.fd, out);
}

void MultiBar::finish() {
  {
    // The lock must be released before the wait below: the redraw thread needs it to see finished_
    // and return.
    std::lock_guard lock(mutex_);
    if (finished_) return;
    draw_locked();
    finished_ = true;
  }
  stopping_.notify_all();
  if (redraw_.joinable()) redraw_.wait();
}

void MultiBar::redraw_loop() {
  // The wait releases the mutex while it sleeps and holds it again for the draw, so bars can
  // change between redraws but not during one.
  std::unique_lock lock(mutex_);
  while (!stopping_.wait_for(lock, kRedrawPeriod, [this] { return finished_; })) draw_locked();
}

}  // namespace zembu::transfer::progress_render
