#include <fmt/format.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <zembu/command/debug.hpp>
#include <zembu/logging.hpp>
#include <zembu/utils/ui/stream.hpp>
#include <zembu_common/utils/error_kind.hpp>
#include <zembu_common/utils/platform.hpp>

namespace zembu::command::debug {
namespace {

using utils::error::Error;

std::unexpected<Error> io_error(int code) {
  return std::unexpected(Error(std::error_code(code != 0 ? code : EIO, std::system_category())));
}

dispatch::Result written(const descriptor::Result& result) {
  if (!result) return std::unexpected(Error(result.error()));
  return {};
}

/// The most bytes of one line of the log that are shown: a longer one is skipped and said so, never
/// held whole.
constexpr std::size_t kMaxLineBytes = 1024 * 1024;
/// The most bytes of the log that are read.
constexpr std::size_t kMaxLogBytes = std::size_t{256} * 1024 * 1024;

using zembu_common::utils::platform::larger_than;

}  // namespace

std::optional<std::string> session_second(std::string_view session_id) {
  std::int64_t millis = 0;
  const auto* end = session_id.data() + session_id.size();
  if (auto [ptr, ec] = std::from_chars(session_id.data(), end, millis); ec != std::errc() || ptr != end)
    return std::nullopt;
  // Rounded down, so that the milliseconds of a time before 1970 stay in their own second.
  std::int64_t seconds = millis / 1000;
  if (millis % 1000 < 0) --seconds;
  const auto time = static_cast<time_t>(seconds);
  struct tm utc {};
  if (gmtime_r(&time, &utc) == nullptr) return std::nullopt;
  char text[64];
  const std::size_t size = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  if (size == 0) return std::nullopt;
  return std::string(text, size);
}

dispatch::Result run(const opts::Debug& options, dispatch::Env&) {
  namespace platform = zembu_common::utils::platform;
  std::optional<std::string> second;
  if (options.session_id) {
    second = session_second(*options.session_id);
    if (!second)
      return std::unexpected(Error::custom(fmt::format("Invalid session id: {}", *options.session_id)));
  }
  auto file = logging::open_log_file();
  if (!file)
    return std::unexpected(Error::custom(fmt::format(
        "The log file {} cannot be read: {}", zembu_common::utils::error_kind::debug_of(file.error().path),
        file.error().code.message())));
  // The latest runs are at the end: a log larger than the bound is read from where its last
  // kMaxLogBytes begin.
  struct stat status {};
  if (::fstat(file->fd(), &status) != 0) return io_error(errno);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  const std::uint64_t start = size > kMaxLogBytes ? size - kMaxLogBytes : 0;
  if (start != 0 && ::lseek(file->fd(), static_cast<off_t>(start), SEEK_SET) < 0) return io_error(errno);
  // The file's text lines hold colour codes; standard output's writer keeps them on a colour
  // terminal only, so that a pipe, a file or --no-color gets the lines plain.
  auto out = utils::ui::printer::stdout_();
  utils::ui::printer::BatchedStream lines(out);
  dispatch::Result put;
  bool cut_by_start = start != 0;
  const auto read = platform::for_each_line(
      file->fd(), kMaxLineBytes, kMaxLogBytes, second.value_or(""), [&](const platform::Line& line) {
        std::string shown;
        if (std::exchange(cut_by_start, false)) {
          // The rest of the line the start fell in.
          const std::uint64_t end = start + line.offset + line.text.size() + line.skipped + 1;
          shown = fmt::format("zembu debug: skipped the first {} bytes of the log, as the whole is {}\n", end,
                              larger_than(kMaxLogBytes));
        } else if (!line.marked) {
          return true;
        } else if (line.skipped != 0) {
          shown = fmt::format("zembu debug: skipped a line of {} bytes at byte {} of the log, {}\n",
                              line.skipped, start + line.offset, larger_than(kMaxLineBytes));
        } else {
          shown.reserve(line.text.size() + 1);
          shown.append(line.text).push_back('\n');
        }
        put = written(lines.write(shown));
        return put.has_value();
      });
  if (!put) return put;
  if (!read && read.error().kind == platform::ReadError::Kind::TooLarge) {
    const std::string shown =
        fmt::format("zembu debug: skipped the log from byte {} on, as what is read is {}\n",
                    start + kMaxLogBytes, larger_than(kMaxLogBytes));
    if (auto note = written(lines.write(shown)); !note) return note;
  } else if (!read) {
    return std::unexpected(Error::unreadable("The log file", read.error()));
  }
  return written(lines.finish());
}

}  // namespace zembu::command::debug
