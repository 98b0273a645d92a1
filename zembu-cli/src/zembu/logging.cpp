#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <zembu/config/context.hpp>
#include <zembu/logging.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/log/file.hpp>
#include <zembu_common/log/stderr.hpp>
#include <zembu_common/log/subscriber.hpp>
#include <zembu_grpc/debug.hpp>

namespace zembu::logging {
namespace {

using zembu_common::utils::platform::FileError;

std::string debug_quoted(const std::filesystem::path& path) {
  std::string out;
  zembu_grpc::debug::write_string(out, path.string());
  return out;
}

std::string diagnostic(std::error_code code) {
  return zembu_common::ai::error::OsError{code}.debug();
}

/// The installation id that names the log folder, read once from the context store: by init_log,
/// before the dispatcher takes the store for the rest of the run.
const std::string& installation_id() {
  static const std::string id = config::Context::get()->uuid.text();
  return id;
}

void report(const std::string& line) {
  zembu_common::log::write_stderr(line);
}

}  // namespace

const std::expected<std::filesystem::path, FileError>& log_file() {
  static const auto path = zembu_common::log::log_file_path(installation_id());
  return path;
}

std::expected<zembu_common::utils::platform::File, FileError> open_log_file() {
  return zembu_common::log::open_log_for_reading(installation_id());
}

std::string report_failure(std::string_view text) {
  (void)zembu_common::log::take_line_time();
  logger.error(text);
  const auto stamped = zembu_common::log::take_line_time().value_or(std::chrono::system_clock::now());
  // Rounded down, as the line's own time is: both name the same second.
  return std::to_string(std::chrono::floor<std::chrono::milliseconds>(stamped.time_since_epoch()).count());
}

void init_log(std::uint8_t verbose, bool json, bool stderr_colour) {
  const auto& path = log_file();
  if (!path) {
    report(fmt::format("unable to create log directory {}: {}\n", debug_quoted(path.error().path),
                       diagnostic(path.error().code)));
    return;
  }
  auto file = zembu_common::log::open_log_file(installation_id());
  if (!file) {
    // The folder is named in the error when it could not be made; the file otherwise.
    if (file.error().path == *path)
      report(fmt::format("error opening {} error: {}\n", debug_quoted(*path), diagnostic(file.error().code)));
    else
      report(fmt::format("unable to create log directory {}: {}\n", debug_quoted(file.error().path),
                         diagnostic(file.error().code)));
    return;
  }
  zembu_common::log::Options options{
      .json = json,
      .color = zembu_common::log::color_from_environment(),
      .max_level = zembu_common::log::level_for_verbosity(verbose),
  };
  auto writer = std::make_unique<zembu_common::log::FileWriter>(std::move(*file), verbose > 0, stderr_colour);
  if (auto installed = zembu_common::log::init_subscriber(std::move(writer), options); !installed)
    report(fmt::format("Logger error: {}\n", installed.error().text()));
}

}  // namespace zembu::logging
