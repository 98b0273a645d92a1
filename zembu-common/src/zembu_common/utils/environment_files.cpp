#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <zembu_common/utils/environment_files.hpp>
#include <zembu_common/utils/error_kind.hpp>
#include <zembu_common/utils/platform.hpp>

namespace zembu_common::utils::environment_files {

namespace {

namespace fs = std::filesystem;

/// The value of `name`, empty when unset.
std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

/// The zone file the C library reads for TZ, if TZ names one: ":" before it dropped, an absolute
/// path as it is, else a name under TZDIR (its default folder when unset). A rule such as "EST5EDT"
/// names no file that is there, and the C library reads it as a rule.
std::optional<fs::path> zone_file() {
  std::string_view zone = variable("TZ");
  if (zone.starts_with(':')) zone.remove_prefix(1);
  if (zone.empty()) return std::nullopt;
  if (zone.starts_with('/')) return fs::path(zone);
  const std::string_view folder = variable("TZDIR");
  return fs::path(folder.empty() ? "/usr/share/zoneinfo" : folder) / zone;
}

std::expected<void, std::string> judge_read(std::string_view what, const fs::path& file) {
  if (auto judged = platform::judge_library_file(what, file); !judged) return std::unexpected(judged.error());
  return {};
}

}  // namespace

const std::expected<void, std::string>& judge() {
  static const std::expected<void, std::string> judged = []() -> std::expected<void, std::string> {
    if (const auto zone = zone_file())
      if (auto read = judge_read("time zone file that TZ names", *zone); !read) return read;
    if (const std::string_view aliases = variable("HOSTALIASES"); !aliases.empty())
      if (auto read = judge_read("host aliases file that HOSTALIASES names", fs::path(aliases)); !read)
        return read;
    // Opened to append to: the size of what it holds already does not matter, only whether the
    // opening would wait for a reader.
    if (const std::string_view log = variable("SSLKEYLOGFILE"); !log.empty()) {
      struct stat status {};
      if (::stat(std::string(log).c_str(), &status) == 0 &&
          (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
        return std::unexpected(
            fmt::format("the TLS key log file that SSLKEYLOGFILE names {} cannot be opened: it "
                        "would wait for a reader",
                        error_kind::debug_of(fs::path(log))));
    }
    return {};
  }();
  return judged;
}

}  // namespace zembu_common::utils::environment_files
