// The frame's own commands end to end through the files they keep: feature switches in context.json,
// configurations and the upload segment size in config.json, both kept through dotfile links.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "process.hpp"

namespace zembu::e2e {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

/// Two region configurations, KTA current.
constexpr std::string_view kConfig = R"({
  "current_config_name": "KTA",
  "files_segment_size": null,
  "configs": {
    "KTA": {
      "cli_url": "https://cli.kta.invalid",
      "api_http_url": "https://api.kta.invalid",
      "grpc_url": "https://grpc.kta.invalid",
      "api_ws_url": "wss://ws.kta.invalid",
      "shared_registry": "registry.kta.invalid",
      "oauth2": {"client_id": "id", "client_secret": "s3cr3t", "scope": "openid",
                 "auth_url": "https://auth.kta.invalid/auth", "token_url": "https://auth.kta.invalid/token",
                 "redirect_url": "http://127.0.0.1:8080", "redirect_port": 8080}
    },
    "GRA": {
      "cli_url": "https://cli.gra.invalid",
      "api_http_url": "https://api.gra.invalid",
      "api_ws_url": "wss://ws.gra.invalid",
      "shared_registry": "registry.gra.invalid",
      "oauth2": {"client_id": "id", "client_secret": "s3cr3t", "scope": "openid",
                 "auth_url": "https://auth.gra.invalid/auth", "token_url": "https://auth.gra.invalid/token",
                 "redirect_url": "http://127.0.0.1:8080", "redirect_port": 8080}
    }
  }
})";

// Reads the disk again at each call, so a check sees what the last run saved. Text that is not
// JSON makes the parse throw, which ends the test as failed.
json file_json(const Home& home, std::string_view name) {
  return json::parse(read_file(home.config_file(name)));
}

// Permission bits only: the mask drops the file type. `stat` follows links, so a link reports the
// mode of its target. A failed `stat` is recorded and yields 0, since `st` starts zeroed, and the
// test goes on.
mode_t mode(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(Feature, SwitchesRoundTripThroughTheContextStore) {
  Home home;
  EXPECT_EQ(home.zembu({"feature", "disable", "auto-upgrade"}).code, 0);
  // The whole object is compared, so switching one feature must also write the other three with
  // their values. The command line spells the names with dashes, the file with underscores.
  EXPECT_EQ(
      file_json(home, "context.json")["features"],
      json::parse(R"({"auto_upgrade": false, "confirm_before_upgrade": true, "app_partners_banner": true,
                            "warn_on_default_timeout": true})"));
  const Output listed = home.zembu({"feature", "ls", "-o", "json"});
  EXPECT_EQ(listed.code, 0);
  const json items = json::parse(listed.out);
  // Fatal on purpose: indexing a const array past its end is undefined, so the test must stop
  // before `items[0]` if the list came back empty.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0]["name"], "auto-upgrade");
  EXPECT_EQ(items[0]["value"], false);
  EXPECT_EQ(home.zembu({"feature", "enable", "auto-upgrade"}).code, 0);
  EXPECT_EQ(file_json(home, "context.json")["features"]["auto_upgrade"], true);

  // The store holds tokens: private file in a private folder.
  EXPECT_EQ(mode(home.config_file("context.json")), 0600u);
  EXPECT_EQ(mode(home.config_file("context.json").parent_path()), 0700u);
}

TEST(Config, ChoicesRoundTripThroughTheConfigurationFile) {
  Home home;
  // KTA is current here, so the later switch to GRA shows as a change in the file.
  write_file(home.config_file("config.json"), kConfig);
  const Output listed = home.zembu({"config", "list", "-o", "json"});
  EXPECT_EQ(listed.code, 0);
  EXPECT_EQ(json::parse(listed.out).size(), 2u);

  const Output set = home.zembu({"config", "set", "GRA", "-o", "json"});
  EXPECT_EQ(set.code, 0);
  EXPECT_EQ(json::parse(set.out)["name"], "GRA");
  EXPECT_EQ(file_json(home, "config.json")["current_config_name"], "GRA");

  // 209715200 lies between the bounds 104857600 and 524288000, so it is accepted and replaces the
  // null of `kConfig`.
  EXPECT_EQ(home.zembu({"config", "set-files-segment-size", "209715200"}).code, 0);
  EXPECT_EQ(file_json(home, "config.json")["files_segment_size"], 209715200);
  // The size is stored once, beside `configs` and not inside GRA, yet `config get` reports it with
  // the configuration asked for.
  const Output got = home.zembu({"config", "get", "GRA", "-o", "json"});
  EXPECT_EQ(json::parse(got.out)["files_segment_size"], 209715200);

  // Refusals change nothing.
  const std::string before = read_file(home.config_file("config.json"));
  const Output small = home.zembu({"config", "set-files-segment-size", "1"});
  EXPECT_EQ(small.code, 1);
  EXPECT_THAT(small.err, HasSubstr("passed files segment size can't be below 104857600 but was 1"));
  const Output unknown = home.zembu({"config", "get", "NOPE"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_THAT(unknown.err, HasSubstr("Unable to find any config with name: NOPE\n"));
  EXPECT_EQ(home.zembu({"config", "set", "NOPE"}).code, 1);
  // Compared as text, not as parsed JSON: a refused command that merely rewrote the file in
  // another layout would fail too.
  EXPECT_EQ(read_file(home.config_file("config.json")), before);
}

TEST(Config, MissingFileWarnsOnceAndListsNothing) {
  Home home;
  const Output run = home.zembu({"config", "list"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "");
  // Only the start is pinned here; the exact comparison after `logout` is what shows that the
  // warning comes once.
  EXPECT_THAT(run.err, StartsWith("Warning: No config found!\n"));

  // Logout needs no configuration but loads it as every other command does.
  const Output logout = home.zembu({"logout"});
  EXPECT_EQ(logout.code, 0);
  EXPECT_EQ(logout.err,
            std::string("Warning: No config found!\nYou can download the required configuration from ") +
                "https://config.zembu.invalid/\n");
}

// `config set-files-segment-size` refuses 1, so the value is put straight into the file. Found
// there it is no error: the run exits with 0 and uses the lower bound.
TEST(Config, SegmentSizeOutOfBoundsIsWarnedOnceAndReplaced) {
  Home home;
  json config = json::parse(kConfig);
  config["files_segment_size"] = 1;
  write_file(home.config_file("config.json"), config.dump());
  const Output got = home.zembu({"config", "get", "KTA", "-o", "json"});
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(json::parse(got.out)["files_segment_size"], 104857600);
  EXPECT_EQ(got.err,
            "Warning: files_segment_size 1 of the configuration file is outside 104857600 to 524288000; "
            "using 104857600\n");
}

TEST(DotfileLinks, SavesGoThroughTheLinksToTheirTargets) {
  Home home;
  const auto repo = home.path() / "dotfiles";
  write_file(repo / "config.json", kConfig);
  write_file(repo / "context.json", R"({"uuid": "67e55044-10b1-426f-9247-bb680e5fe0c8"})");
  // `create_symlink` makes no parent folders, so the configuration folder has to exist first.
  std::filesystem::create_directories(home.config_file("config.json").parent_path());
  for (const char* name : {"config.json", "context.json"})
    std::filesystem::create_symlink(repo / name, home.config_file(name));

  // One command for each file: this one saves config.json, the next context.json, so both links go
  // through a save.
  EXPECT_EQ(home.zembu({"config", "set", "GRA"}).code, 0);
  EXPECT_EQ(home.zembu({"feature", "disable", "auto-upgrade"}).code, 0);
  for (const char* name : {"config.json", "context.json"}) {
    SCOPED_TRACE(name);
    // `is_symlink` looks at the link itself. A save that renamed a new file over this path would
    // leave a regular file here and the target stale.
    EXPECT_TRUE(std::filesystem::is_symlink(home.config_file(name)));
    EXPECT_EQ(mode(repo / name), 0600u);
  }
  EXPECT_EQ(file_json(home, "config.json")["current_config_name"], "GRA");
  // The id was the only member before the run; the save has to keep it while adding `features`.
  EXPECT_EQ(file_json(home, "context.json")["uuid"], "67e55044-10b1-426f-9247-bb680e5fe0c8");
  EXPECT_EQ(file_json(home, "context.json")["features"]["auto_upgrade"], false);
}

// The target's folder is made but not the target, so the link dangles until the first run. Even
// `feature list`, which changes no switch, has to create the file through it.
TEST(DotfileLinks, LinkToNowhereGetsItsTargetAndOneInstallationId) {
  Home home;
  const auto target = home.path() / "dotfiles" / "context.json";
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::create_directories(home.config_file("context.json").parent_path());
  std::filesystem::create_symlink(target, home.config_file("context.json"));

  EXPECT_EQ(home.zembu({"feature", "list"}).code, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(home.config_file("context.json")));
  EXPECT_EQ(mode(target), 0600u);
  const std::string uuid = file_json(home, "context.json")["uuid"];
  EXPECT_EQ(home.zembu({"feature", "list"}).code, 0);
  // An id that failed to reach the target would be made anew by the second run and differ here.
  EXPECT_EQ(file_json(home, "context.json")["uuid"], uuid);
  // Both runs logged into the one folder that id names.
  const auto logs = home.temp() / ("zembu-" + std::to_string(::geteuid()));
  // A default-constructed iterator marks the end, so the distance counts the entries. A second id
  // would have left a second folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(logs), std::filesystem::directory_iterator()),
            1);
  EXPECT_TRUE(std::filesystem::exists(logs / uuid));
}

}  // namespace
}  // namespace zembu::e2e
