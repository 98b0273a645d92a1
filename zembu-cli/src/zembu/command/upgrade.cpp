#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <variant>
#include <zembu/command/upgrade.hpp>
#include <zembu/config/context.hpp>
#include <zembu/config/view.hpp>
#include <zembu/logging.hpp>
#include <zembu/opts/program.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu/utils/ui/stream.hpp>
#include <zembu_common/log/stderr.hpp>
#include <zembu_common/utils/http.hpp>
#include <zembu_common/utils/http_client.hpp>
#include <zembu_common/utils/platform.hpp>

namespace zembu::command::upgrade {
namespace {

using utils::error::Error;
using utils::ui::printer::Printer;
namespace http_client = zembu_common::utils::http_client;

/// The cache is no secret: readable by all, like any configuration file.
constexpr mode_t kCacheMode = 0644;

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

/// The most bytes of the cache that are read: it holds one version.
constexpr std::size_t kMaxCacheBytes = 4096;

/// The whole content of `path`, or nothing when it cannot be read or is larger than kMaxCacheBytes.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto text = zembu_common::utils::platform::read_file(path, kMaxCacheBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Error request_error(std::string message) {
  return Error(Error::Request{zembu_common::ai::error::HttpError{std::move(message)}});
}

/// Writes `text` to standard error, or says why it could not.
dispatch::Result to_stderr(std::string_view text) {
  auto err = utils::ui::printer::stderr_();
  if (auto written = err.write(text); !written) return std::unexpected(Error(written.error()));
  return {};
}

}  // namespace

std::filesystem::path version_cache_file_path() {
  return config::config_dir() / "VERSION";
}

bool cache_expired(const std::filesystem::path& cache, std::chrono::system_clock::time_point now) {
  struct stat info {};
  if (::stat(cache.c_str(), &info) != 0) return true;
  const auto written = std::chrono::seconds(info.st_mtim.tv_sec);
  const auto limit = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()) - kCacheLifetime;
  // Written exactly an hour ago, to the second, is stale already.
  return written <= limit;
}

bool version_cache_expired() {
  return cache_expired(version_cache_file_path(), std::chrono::system_clock::now());
}

std::string get_cli_url(const zembu_common::config::Config& config) {
  return fmt::format("{}/{}-{}.zip", config.cli_url, opts::kProgram,
                     zembu_common::utils::http::UserAgent::kOperatingSystem);
}

std::expected<Version, Error> get_last_version(std::optional<std::chrono::milliseconds> limit) {
  const std::string url = config::Config::get().config.cli_url + "/VERSION";
  const std::filesystem::path cache = version_cache_file_path();
  // The cached text is taken as it stands: a version with a line end after it is not one, and is
  // fetched again.
  if (!cache_expired(cache, std::chrono::system_clock::now())) {
    if (auto text = read_text(cache))
      if (auto version = Version::parse(*text)) return *version;
  }
  logging::logger.debug("Fetching the latest version", {{"url", url}});
  const auto http = http_client::HttpClient::make({.total = limit});
  // Whatever the status, the answer is read for a version.
  auto answer =
      http->send(http_client::Request{.method = "GET", .url = url},
                 {.accepted = http_client::bound::kVersion, .refused = http_client::bound::kVersion});
  if (!answer) return std::unexpected(request_error(std::move(answer.error().message)));
  if (answer->body_error) return std::unexpected(request_error(std::move(*answer->body_error)));
  // Whatever the status: an error page is no version either.
  auto version = Version::parse(trim(answer->body));
  if (!version) return std::unexpected(Error::custom("failed to get last version"));
  if (auto saved = zembu_common::utils::platform::save_file_atomically(cache, version->text(), kCacheMode);
      !saved)
    zembu_common::log::write_stderr(saved.error().text() + "\n");
  return *version;
}

dispatch::Result upgrade(bool force, bool automatic) {
  auto latest = get_last_version(automatic ? std::optional(kAutomaticFetchLimit) : std::nullopt);
  if (!latest) return std::unexpected(std::move(latest.error()));
  if (!force) {
    static const Version running = *Version::parse(opts::kVersion);
    if (*latest <= running) {
      if (!automatic) {
        auto err = utils::ui::printer::stderr_();
        Printer::println_success(err, "Your CLI is already up to date");
      }
      return {};
    }
  }
  if (automatic) return {};
  if (auto written =
          to_stderr("Download the new version of the CLI at, auto-upgrade is not available for Linux yet:\n" +
                    get_cli_url(config::Config::get().config) + "\n");
      !written)
    return written;
  Printer::eprintln_fail("Only the last version of zembu is supported");
  return {};
}

dispatch::Result run(const opts::Upgrade& options, dispatch::Env&) {
  return upgrade(options.force, false);
}

void check_before(const opts::SubCommand& command) {
  if (std::holds_alternative<opts::Upgrade>(command)) return;
  config::Features features;
  {
    auto context = config::Context::get();
    features = context->features;
  }
  if (!features.auto_upgrade) return;
  // Without a terminal nobody could confirm an upgrade, so one that wants confirming is not sought.
  if (isatty(STDOUT_FILENO) == 0 && features.confirm_before_upgrade) return;
  if (!version_cache_expired()) return;
  if (auto done = upgrade(false, true); !done) Printer::eprintln_fail(done.error().text());
}

}  // namespace zembu::command::upgrade
