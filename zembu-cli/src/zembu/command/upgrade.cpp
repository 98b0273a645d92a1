#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <variant>
#include <zembu/command/upgrade.hpp>
#include <zembu/config/context.hpp>
#include <zembu/config/view.hpp>
#include <zembu/logging.hpp>
#include <zembu/opts/program.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu/utils/ui/stream.hpp>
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

bool is_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

/// A number of the core: "0", or digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || !is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// The dot-separated identifiers of `text`, none empty, each of [0-9A-Za-z-]; in a pre-release
/// (`numeric_without_zeros`), a numeric one may not start with 0 unless it is "0".
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text, bool numeric_without_zeros) {
  std::vector<std::string> identifiers;
  for (std::size_t start = 0;;) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view identifier = text.substr(start, dot - start);
    if (identifier.empty() || !std::ranges::all_of(identifier, is_identifier_char)) return std::nullopt;
    if (numeric_without_zeros && is_digits(identifier) && identifier.size() > 1 && identifier[0] == '0')
      return std::nullopt;
    identifiers.emplace_back(identifier);
    if (dot == text.size()) return identifiers;
    start = dot + 1;
  }
}

/// Digits compared as the numbers they write, whatever their length, then with fewer leading
/// zeros first.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  const std::string_view a_value = a.substr(std::min(a.find_first_not_of('0'), a.size()));
  const std::string_view b_value = b.substr(std::min(b.find_first_not_of('0'), b.size()));
  if (auto order = a_value.size() <=> b_value.size(); order != 0) return order;
  if (auto order = a_value <=> b_value; order != 0) return order;
  return a.size() <=> b.size();
}

/// Identifier lists: numeric identifiers before alphanumeric ones, each kind in its own order; a
/// list that begins another sorts first.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool a_numeric = is_digits(a[i]), b_numeric = is_digits(b[i]);
    std::strong_ordering order = a_numeric && b_numeric ? compare_numeric(a[i], b[i])
                                 : a_numeric            ? std::strong_ordering::less
                                 : b_numeric            ? std::strong_ordering::greater
                                                        : a[i] <=> b[i];
    if (order != 0) return order;
  }
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& identifiers) {
  std::string text;
  for (const auto& identifier : identifiers) {
    if (!text.empty()) text += '.';
    text += identifier;
  }
  return text;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

/// The whole content of `path`, or nothing when it cannot be read.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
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

std::optional<Version> Version::parse(std::string_view text) {
  Version version;
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = parse_identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    version.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  const std::size_t first = text.find('.');
  const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = parse_number(text.substr(0, first));
  auto minor = parse_number(text.substr(first + 1, second - first - 1));
  auto patch = parse_number(text.substr(second + 1));  // a third dot makes this fail
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string Version::text() const {
  std::string text = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) text += "-" + join(pre);
  if (!build.empty()) text += "+" + join(build);
  return text;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
    return order;
  // A release comes after every pre-release of it.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto order = compare_identifiers(a.pre, b.pre); order != 0) return order;
  return compare_identifiers(a.build, b.build);
}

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
  auto answer = http->send(http_client::Request{.method = "GET", .url = url});
  if (!answer) return std::unexpected(request_error(std::move(answer.error().message)));
  if (answer->body_error) return std::unexpected(request_error(std::move(*answer->body_error)));
  // Whatever the status: an error page is no version either.
  auto version = Version::parse(trim(answer->body));
  if (!version) return std::unexpected(Error::custom("failed to get last version"));
  if (auto saved = zembu_common::utils::platform::save_file_atomically(cache, version->text(), kCacheMode);
      !saved)
    std::fputs((saved.error().text() + "\n").c_str(), stderr);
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
