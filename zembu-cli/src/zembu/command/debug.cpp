#include <fmt/format.h>
#include <time.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <zembu/command/debug.hpp>
#include <zembu/logging.hpp>
#include <zembu/utils/ui/stream.hpp>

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
  std::optional<std::string> second;
  if (options.session_id) {
    second = session_second(*options.session_id);
    if (!second)
      return std::unexpected(Error::custom(fmt::format("Invalid session id: {}", *options.session_id)));
  }
  const auto& path = logging::log_file();
  if (!path) return std::unexpected(Error(path.error().code));
  std::ifstream file(*path);
  if (!file) return io_error(errno);
  // The file's text lines hold colour codes; standard output's writer keeps them on a colour
  // terminal only, so that a pipe, a file or --no-color gets the lines plain.
  auto out = utils::ui::printer::stdout_();
  utils::ui::printer::BatchedStream lines(out);
  for (std::string line; std::getline(file, line);) {
    if (second && line.find(*second) == std::string::npos) continue;
    line += '\n';
    if (auto put = written(lines.write(line)); !put) return put;
  }
  if (file.bad()) return io_error(errno);
  return written(lines.finish());
}

}  // namespace zembu::command::debug
