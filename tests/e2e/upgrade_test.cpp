// `zembu upgrade` and the check before other commands, end to end: the version the fake platform
// serves under the configuration's cli_url, the hour-long cache beside config.json, and what reaches
// standard error.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform.hpp"

namespace zembu::e2e {
namespace {

using fake_platform::Side;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kUpToDate = "Your CLI is already up to date\n";

/// Seconds since the epoch of a file's last change; nothing when it is missing.
std::optional<std::int64_t> mtime(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_mtim.tv_sec;
}

/// Sets a file's last change `age` seconds before now, to the second.
void age_file(const std::filesystem::path& path, std::int64_t age) {
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const timespec times[2] = {{now - age, 0}, {now - age, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class UpgradeTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    std::filesystem::remove(cache());  // the fixture's fresh answer would hide every check
  }
  std::filesystem::path cache() const { return home_.config_file("VERSION"); }

  /// The three download lines for the fake platform's cli_url.
  static std::string download_lines() {
    return "Download the new version of the CLI at, auto-upgrade is not available for Linux yet:\n" +
           fake_->url(Side::http) + "/cli/zembu-linux.zip\n" +
           "Only the last version of zembu is supported\n";
  }

  /// A home as a first run finds it: no cache, every feature on.
  void start_afresh() {
    ASSERT_TRUE(fake_->reset());
    std::filesystem::remove(cache());
    std::filesystem::remove(home_.config_file("context.json"));
  }

  /// The latest version as the fake platform serves it.
  static void serve_version(std::string_view body, int delay_ms = 0, int status = 200) {
    json answer = {{"status", status}, {"body", body}, {"headers", {{"content-type", "text/plain"}}}};
    if (delay_ms > 0) answer["delay_ms"] = delay_ms;
    script({{"kind", "rest"}, {"match", {{"method", "GET"}, {"path", "/cli/VERSION"}}}, {"answer", answer}});
  }

  /// Lets the check before a command run although the tests' output is no terminal.
  void allow_automatic_check() {
    ASSERT_EQ(zembu_bare({"feature", "disable", "confirm-before-upgrade"}).code, 0);
  }
};

TEST_F(UpgradeTest, CacheServedVersionAndOutcome) {
  struct Case {
    std::string name;
    std::optional<std::string> cached;  // the cache before the run
    std::int64_t cache_age = 10;        // seconds
    std::optional<std::string> served;  // the body at <cli_url>/VERSION; none: no request expected
    std::vector<std::string> args;
    int code = 0;
    std::string err;                          // the whole of standard error (code 0), or a part of it
    std::optional<std::string> cached_after;  // none: the cache as it was, its time included
    int status = 200;                         // of the served body
  };
  const std::string download = download_lines();
  const Case cases[] = {
      {"a fresh newer cache is used without a request", "3.35.0", 10, std::nullopt, {"upgrade"}, 0, download},
      {"the running version is up to date",
       "3.34.0",
       10,
       std::nullopt,
       {"upgrade"},
       0,
       std::string(kUpToDate)},
      {"force shows the download lines anyway", "3.34.0", 10, std::nullopt, {"upgrade", "-f"}, 0, download},
      {"a build of the running version is newer", "3.34.0+2", 10, std::nullopt, {"upgrade"}, 0, download},
      {"a pre-release of the running version is older",
       "3.34.0-rc.1",
       10,
       std::nullopt,
       {"upgrade"},
       0,
       std::string(kUpToDate)},
      {"a cached line end is no version: fetched again, trimmed",
       "3.35.0\n",
       10,
       "3.34.0\n",
       {"upgrade"},
       0,
       std::string(kUpToDate),
       "3.34.0"},
      {"no cache: fetched and cached",
       std::nullopt,
       0,
       " 3.36.0-beta.2+b7 \r\n",
       {"upgrade"},
       0,
       download,
       "3.36.0-beta.2+b7"},
      {"a cache written exactly an hour ago is stale",
       "3.35.0",
       3600,
       "3.34.0",
       {"upgrade"},
       0,
       std::string(kUpToDate),
       "3.34.0"},
      {"a served \"v\" is no version; the cache stays",
       "3.33.0",
       7200,
       "v3.35.0",
       {"upgrade"},
       1,
       "\nfailed to get last version\n"},
      {"force does not avoid the error",
       "3.33.0",
       7200,
       "v3.35.0",
       {"upgrade", "--force"},
       1,
       "\nfailed to get last version\n"},
      {"an error page is no version",
       std::nullopt,
       0,
       "<html>Not Found</html>",
       {"upgrade"},
       1,
       "\nfailed to get last version\n",
       std::nullopt,
       404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_afresh();
    // The command never runs the check before itself: with it allowed, one request at most.
    allow_automatic_check();
    if (c.cached) {
      write_file(cache(), *c.cached);
      age_file(cache(), c.cache_age);
    }
    const auto before = mtime(cache());
    if (c.served) serve_version(*c.served, 0, c.status);

    const Output run = zembu_bare(c.args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.out, "");
    if (c.code == 0) {
      EXPECT_EQ(run.err, c.err);
    } else {
      EXPECT_THAT(run.err, HasSubstr(c.err));
    }
    EXPECT_EQ(requests("rest").size(), c.served ? 1u : 0u);
    if (c.cached_after) {
      EXPECT_EQ(read_file(cache()), *c.cached_after);
    } else {
      EXPECT_EQ(mtime(cache()), before);
      if (c.cached) {
        EXPECT_EQ(read_file(cache()), *c.cached);
      }
    }
    EXPECT_EQ(fake_->problems(), "");
  }
}

TEST_F(UpgradeTest, CheckBeforeACommandIsSilentUnlessItFails) {
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> features;  // `feature` commands run first
    std::optional<std::string> served;               // none: no request expected
    std::string err;                                 // standard error of `config list`
    std::optional<std::string> cached_after;
  };
  const Case cases[] = {
      {"a newer version is cached, nothing said",
       {{"disable", "confirm-before-upgrade"}},
       "3.35.0",
       "",
       "3.35.0"},
      {"this version is cached, nothing said",
       {{"disable", "confirm-before-upgrade"}},
       "3.34.0",
       "",
       "3.34.0"},
      {"a failure is one line and the command runs",
       {{"disable", "confirm-before-upgrade"}},
       "v3.35.0",
       "failed to get last version\n",
       std::nullopt},
      {"no terminal to confirm on: not checked", {}, std::nullopt, "", std::nullopt},
      {"auto-upgrade off: not checked",
       {{"disable", "auto-upgrade"}, {"disable", "confirm-before-upgrade"}},
       std::nullopt,
       "",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_afresh();
    for (const auto& feature : c.features) {
      std::vector<std::string> args = {"feature"};
      args.insert(args.end(), feature.begin(), feature.end());
      ASSERT_EQ(zembu_bare(args).code, 0);
    }
    if (c.served) serve_version(*c.served);

    const Output run = zembu_bare({"config", "list"});
    EXPECT_EQ(run.code, 0);
    EXPECT_THAT(run.out, HasSubstr(kFakeConfig));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(requests("rest").size(), c.served ? 1u : 0u);
    if (c.cached_after) {
      EXPECT_EQ(read_file(cache()), *c.cached_after);
    } else {
      EXPECT_FALSE(std::filesystem::exists(cache()));
    }
    EXPECT_EQ(fake_->problems(), "");
  }
  // Within the hour the next command asks nothing (an unscripted request would be a problem).
  start_afresh();
  allow_automatic_check();
  write_file(cache(), "3.35.0");
  EXPECT_EQ(zembu_bare({"config", "list"}).err, "");
}

TEST_F(UpgradeTest, UnreachableSiteIsARequestError) {
  json config = json::parse(read_file(home_.config_file("config.json")));
  // Port 1 of the loopback: nothing listens there.
  config["configs"][kFakeConfig]["cli_url"] = "http://127.0.0.1:1/cli";
  write_file(home_.config_file("config.json"), config.dump(2));

  const Output command = zembu_bare({"upgrade"});
  EXPECT_EQ(command.code, 1);
  EXPECT_THAT(command.err, HasSubstr("\nRequest error: request to http://127.0.0.1:1/cli/VERSION failed: "));

  allow_automatic_check();
  const Output automatic = zembu_bare({"config", "list"});
  EXPECT_EQ(automatic.code, 0);
  EXPECT_THAT(automatic.err, StartsWith("Request error: "));
  EXPECT_THAT(automatic.out, HasSubstr(kFakeConfig));
}

TEST_F(UpgradeTest, CheckBeforeACommandGivesUpOnAStalledSiteAfterFiveSeconds) {
  using Clock = std::chrono::steady_clock;
  allow_automatic_check();
  // A site that stalls far longer than the limit, so that a missing or longer limit shows well past
  // the bound, which leaves room for a slow start.
  serve_version("3.35.0", 20000);
  const auto start = Clock::now();
  const Output run = zembu_bare({"config", "list"});
  const auto took = Clock::now() - start;
  EXPECT_EQ(run.code, 0);
  EXPECT_THAT(run.err, StartsWith("Request error: "));
  EXPECT_THAT(run.err, HasSubstr("timed out"));
  EXPECT_THAT(run.out, HasSubstr(kFakeConfig));
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::milliseconds(15000));
  EXPECT_FALSE(std::filesystem::exists(cache()));
}

}  // namespace
}  // namespace zembu::e2e
