#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <descriptor/ansi.hpp>
#include <optional>
#include <string>
#include <utility>
#include <zembu_common/log/format.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/log/subscriber.hpp>

namespace zembu_common::log {
namespace {

// The subscriber events go to; none until one is installed.
std::atomic<Subscriber*> active{nullptr};

/// The time stamped on the last line this thread wrote, until taken.
thread_local std::optional<Clock::time_point> line_time;

/// Forwards an event of the protocol package, which knows no source location or fields.
void forward(Level level, std::string_view target, std::string_view message) {
  dispatch(Event{.level = level, .target = target, .message = message, .fields = {}, .location = {}});
}

/// Makes `subscriber` the one events go to; the previous one.
Subscriber* activate(Subscriber* subscriber) {
  zembu_grpc::log::set_sink(&forward);
  return active.exchange(subscriber, std::memory_order_acq_rel);
}

}  // namespace

bool enabled(Level level) {
  const Subscriber* subscriber = active.load(std::memory_order_acquire);
  return subscriber != nullptr && subscriber->enabled(level);
}

void dispatch(const Event& event) {
  const Subscriber* subscriber = active.load(std::memory_order_acquire);
  if (subscriber != nullptr && subscriber->enabled(event.level))
    subscriber->on_event(event, current_span_node());
}

FileWriter::FileWriter(utils::platform::File file, bool mirror_to_stderr, bool stderr_colour)
    : file_(std::move(file)), stderr_colour_(stderr_colour) {
  if (mirror_to_stderr) stderr_.emplace(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
}

void FileWriter::write(std::string_view line) {
  const std::lock_guard lock(mutex_);
  (void)file_.write_all(line);
  if (!stderr_) return;
  if (stderr_colour_)
    (void)stderr_->write_all(line);
  else
    (void)stderr_->write_all(
        descriptor::strip_ansi(line, descriptor::Keep::LineFeed | descriptor::Keep::Tab));
}

void Subscriber::on_event(const Event& event, const SpanNode* span) const {
  const Clock::time_point now = Clock::now();
  std::string line =
      options_.json ? json_line(event, span, now) : text_line(event, span, now, options_.color);
  // Whatever wrote the line, an address quoted in it never shows its password or token, nor a list
  // of environment variables its values.
  line = mask_line(line);
  writer_->write(line);
  line_time = now;
}

std::optional<Clock::time_point> take_line_time() {
  return std::exchange(line_time, std::nullopt);
}

std::expected<void, AlreadyInstalled> init_subscriber(std::unique_ptr<LineWriter> writer, Options options) {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return std::unexpected(AlreadyInstalled{});
  // Lives until the process ends: threads may log until then.
  static const std::unique_ptr<Subscriber> global = std::make_unique<Subscriber>(std::move(writer), options);
  activate(global.get());
  return {};
}

bool color_from_environment() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0';
}

ScopedSubscriber::ScopedSubscriber(std::unique_ptr<LineWriter> writer, Options options)
    : subscriber_(std::move(writer), options), previous_(activate(&subscriber_)) {}

ScopedSubscriber::~ScopedSubscriber() {
  activate(previous_);
}

}  // namespace zembu_common::log
