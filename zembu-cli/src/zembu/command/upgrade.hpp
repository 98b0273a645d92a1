// `zembu upgrade` and the check that runs before other commands: is a newer release published, and
// where can it be downloaded. The latest version is the text of `<cli_url>/VERSION`, cached for an
// hour in `<home>/.config/zembu/VERSION`. Nothing is ever downloaded or run: the command only says
// where the archive is.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu/command/version.hpp>
#include <zembu/dispatch.hpp>
#include <zembu/opts/opts.hpp>
#include <zembu_common/config.hpp>

namespace zembu::command::upgrade {

/// How long a cached latest version is trusted.
inline constexpr std::chrono::seconds kCacheLifetime{3600};
/// The most the check before a command may wait for the latest version: it must never hold up
/// the command the user asked for.
inline constexpr std::chrono::milliseconds kAutomaticFetchLimit{5000};

/// `<home>/.config/zembu/VERSION`; stops the program without a home folder.
std::filesystem::path version_cache_file_path();
/// Whether the cache at `cache` is missing, unreadable, or was last written `kCacheLifetime` or
/// longer before `now`, counted in whole seconds. One stat.
bool cache_expired(const std::filesystem::path& cache, std::chrono::system_clock::time_point now);
/// The same for the cache file, now.
bool version_cache_expired();

/// Where the archive of this build is offered: `<cli_url>/zembu-<os>.zip`.
std::string get_cli_url(const zembu_common::config::Config& config);

/// The latest published version: the fresh cache's text when it parses as it stands, else the text
/// served at `<cli_url>/VERSION` (the current configuration's), trimmed, which is then cached.
/// "Request error: " when nothing could be fetched (within `limit` when given), "failed to get last
/// version" when what came is no version; the cache is then left as it was.
std::expected<Version, utils::error::Error> get_last_version(
    std::optional<std::chrono::milliseconds> limit = std::nullopt);

/// The whole check. Unless `force`, a latest version not above this program's own is success,
/// said by "Your CLI is already up to date"; otherwise the download lines. `automatic` prints
/// neither and limits the fetch to kAutomaticFetchLimit. Both lines go to standard error.
dispatch::Result upgrade(bool force, bool automatic);

/// `zembu upgrade [-f]`.
dispatch::Result run(const opts::Upgrade& options, dispatch::Env& env);

/// The check before the chosen command: runs when the command is not `upgrade`, auto-upgrade is on,
/// standard output is a terminal or confirm-before-upgrade is off, and the cache is stale. Silent
/// unless it fails, when it prints the failure line; the command runs either way. Briefly takes the
/// context store, so no caller may hold it.
void check_before(const opts::SubCommand& command);

}  // namespace zembu::command::upgrade
