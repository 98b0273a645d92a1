// The configuration view and the config command: the entries every command takes as the current
// configuration, and what list, get, set and set-files-segment-size print and save.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <zembu/command/config.hpp>
#include <zembu/config/context.hpp>
#include <zembu/config/view.hpp>
#include <zembu/utils/ui/printer.hpp>

#include "argv.hpp"
#include "home.hpp"

namespace zembu::command::config {
namespace {

namespace cc = zembu_common::config;
using opts::config::ConfigGet;
using opts::config::ConfigList;
using opts::config::ConfigSet;
using opts::config::ConfigSetFilesSegmentSize;
using opts::config::ConfigShim;
using opts::utils::OutputList;
using opts::utils::OutputObject;
using zembu::config::Config;

// Two regions; the set names no segment size.
const std::string kConfigFile = R"({
  "current_config_name": "KTA",
  "files_segment_size": null,
  "configs": {
    "KTA": {"cli_url": "https://cli.kta", "api_http_url": "https://api.kta/", "api_ws_url": "wss://ws.kta/",
            "shared_registry": "registry.kta",
            "oauth2": {"client_id": "c", "client_secret": "s", "scope": "openid", "auth_url": "https://a/auth",
                       "token_url": "https://a/token", "redirect_url": "http://127.0.0.1:8080/cb",
                       "redirect_port": 8080}},
    "B": {"cli_url": "https://cli.b", "api_http_url": "https://api.b/", "grpc_url": "https://grpc.b/",
          "api_ws_url": "wss://ws.b/", "shared_registry": "registry.b",
          "oauth2": {"client_id": "c", "client_secret": "s", "scope": "openid", "auth_url": "https://a/auth",
                     "token_url": "https://a/token", "redirect_url": "http://127.0.0.1:8080/cb",
                     "redirect_port": 8080}}
  }
})";

// The compact JSON of each entry, the set naming no segment size.
const std::string kJsonB =
    R"({"name":"B","files_segment_size":104857600,"config":{"cli_url":"https://cli.b",)"
    R"("api_http_url":"https://api.b/","grpc_url":"https://grpc.b/","api_ws_url":"wss://ws.b/",)"
    R"("shared_registry":"registry.b","oauth2":{"client_id":"c","client_secret":"s","scope":"openid",)"
    R"("auth_url":"https://a/auth","token_url":"https://a/token","redirect_url":"http://127.0.0.1:8080/cb",)"
    R"("redirect_port":8080}}})";
// KTA names no grpc_url in kConfigFile, so the member is left out here instead of standing as
// null. The set's null segment size shows as 104857600, the default.
const std::string kJsonKta =
    R"({"name":"KTA","files_segment_size":104857600,"config":{"cli_url":"https://cli.kta",)"
    R"("api_http_url":"https://api.kta/","api_ws_url":"wss://ws.kta/",)"
    R"("shared_registry":"registry.kta","oauth2":{"client_id":"c","client_secret":"s","scope":"openid",)"
    R"("auth_url":"https://a/auth","token_url":"https://a/token","redirect_url":"http://127.0.0.1:8080/cb",)"
    R"("redirect_port":8080}}})";

/// The YAML of entry B, each line behind `indent`, the first behind `first`.
std::string yaml_b(std::string_view first, std::string_view indent) {
  std::string out;
  // The lines carry only their own nesting, so the same list serves a whole document and an item
  // of a sequence.
  const std::vector<std::string_view> lines = {"name: B",
                                               "files_segment_size: 104857600",
                                               "config:",
                                               "  cli_url: https://cli.b",
                                               "  api_http_url: https://api.b/",
                                               "  grpc_url: https://grpc.b/",
                                               "  api_ws_url: wss://ws.b/",
                                               "  shared_registry: registry.b",
                                               "  oauth2:",
                                               "    client_id: c",
                                               "    client_secret: s",
                                               "    scope: openid",
                                               "    auth_url: https://a/auth",
                                               "    token_url: https://a/token",
                                               "    redirect_url: http://127.0.0.1:8080/cb",
                                               "    redirect_port: 8080"};
  // yaml_b("", "") gives the entry as a document. yaml_b("- ", "  ") gives it as a list item: "-
  // name: B", then "  files_segment_size: 104857600" and so on, two spaces deeper.
  for (std::size_t i = 0; i < lines.size(); ++i)
    out += std::string(i ? indent : first) + std::string(lines[i]) + "\n";
  return out;
}

// Copies the stream buffer whole, so blanks and line ends survive and a comparison with
// kConfigFile is exact. A file that can't be opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test starts from kConfigFile both on disk and in the process-wide set behind
// Config::get_all(). ConfigSet and ConfigSetFilesSegmentSize change both, so resetting only one
// would let a test see what an earlier one left.
class ConfigCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stream is a temporary and closes at the end of this statement. The text is therefore on
    // disk before try_from reads the same path below.
    std::ofstream(path_) << kConfigFile;
    // Loaded once per process: put the file's set back in place for each test.
    Config::get_all()->config() = cc::AllConfig::try_from(path_).value();
    // Colour is a process-wide switch, and apart from the colour test the expected texts hold no
    // escape sequences.
    utils::ui::printer::set_no_color(true);
  }
  // Puts colour back on for whatever test runs next in this process, also when the test body has
  // switched it itself.
  void TearDown() override { utils::ui::printer::set_no_color(false); }

  /// What the handler printed on standard output, and its error text ("ok" on success).
  template <class Options>
  static std::pair<std::string, std::string> run_command(const Options& options) {
    // Runs the handler with its output captured and its result turned into the pair the tests
    // unpack: printed text first, error text second.
    return zembu::testing::output_of([&] {
      // Held only within the lambda, so the store is free again before the next call. Taking
      // Context::get() while an earlier one is still held ends the process.
      auto context = zembu::config::Context::get();
      dispatch::Env env{*context};
      return run(options, env);
    });
  }

  // Set when the test object is built, so it is ready before SetUp writes to it. The handlers save
  // to this same file, which is why the tests can read their effect back from it.
  const std::filesystem::path path_ = zembu::testing::zembu_file("config.json");
};

// Below 1024 the count is shown whole; from there on it is divided by 1024 per unit and shown with
// one decimal.
TEST(ConfigView, SizesShowWithBinaryPrefixes) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
  };
  // The ties round to the even digit: 1280 / 1024 = 1.25 shows as 1.2, and 1792 / 1024 = 1.75 as
  // 1.8. The unit is chosen before rounding, so 1048575 bytes, just under 1 MiB, show as 1024.0
  // KiB and not 1.0 MiB. UINT64_MAX checks that the largest input still finds a unit.
  for (const auto& c : std::vector<Case>{{0, "0 B"},
                                         {1023, "1023 B"},
                                         {1024, "1.0 KiB"},
                                         {1280, "1.2 KiB"},
                                         {1792, "1.8 KiB"},
                                         {1048575, "1024.0 KiB"},
                                         {104857600, "100.0 MiB"},
                                         {200000000, "190.7 MiB"},
                                         {UINT64_MAX, "16.0 EiB"}})
    EXPECT_EQ(zembu_grpc::display::human_bytes(c.bytes), c.text) << c.bytes;
}

// current_of looks the set's current name up among its entries. When no entry has that name it
// returns a placeholder, not an error, so commands still get a configuration to work with.
TEST(ConfigView, CurrentEntryOrPlaceholder) {
  auto set = cc::AllConfig::parse(kConfigFile).value();
  // 200 MiB, different from the default of 100 MiB, so the check below can tell the set's own size
  // from the fallback.
  set.files_segment_size = 209715200;
  Config current = Config::current_of(set);
  EXPECT_EQ(current.name.text(), "KTA");
  EXPECT_EQ(current.files_segment_size, 209715200u);
  EXPECT_EQ(current.config.api_http_url.text(), "https://api.kta/");

  set.current_config_name = cc::ConfigName::from("kta");  // names compare exactly
  Config placeholder = Config::current_of(set);
  EXPECT_EQ(placeholder.name.text(), "default");
  // The set still holds 209715200 here; the placeholder takes nothing from it and goes back to the
  // default size.
  EXPECT_EQ(placeholder.files_segment_size, cc::kDefaultFilesSegmentSize);
  // A token must never travel to a real host by accident.
  for (const auto& url :
       {placeholder.config.api_http_url, *placeholder.config.grpc_url, placeholder.config.api_ws_url})
    EXPECT_TRUE(url.text().find(".invalid/") != std::string::npos) << url.text();
  EXPECT_EQ(placeholder.config.oauth2.client_id, "default_client_id");
}

// Entries come out ordered by name, B before KTA, although kConfigFile lists KTA first. No output
// option means the table.
TEST_F(ConfigCommand, ListInEveryForm) {
  struct Case {
    std::optional<OutputList> output;
    std::string out;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "NAME URL\nB    https://api.b/\nKTA  https://api.kta/\n"},
      {OutputList::Table, "NAME URL\nB    https://api.b/\nKTA  https://api.kta/\n"},
      {OutputList::Json, "[" + kJsonB + "," + kJsonKta + "]\n"},
  };
  for (const auto& c : cases) {
    auto [out, error] = run_command(ConfigList{c.output});
    EXPECT_EQ(error, "ok");
    EXPECT_EQ(out, c.out);
  }
}

// Each cell is wrapped in its own escapes and the padding stands outside them, so the columns line
// up as they do without colour. KTA is the current name in kConfigFile, hence the green on its row
// alone.
TEST_F(ConfigCommand, CurrentRowIsGreenWhenColourIsOn) {
  utils::ui::printer::set_no_color(false);
  // Without an output option this is the table, the form that takes colour.
  auto [out, error] = run_command(ConfigList{});
  EXPECT_EQ(out,
            "NAME URL\n"
            "\x1B[0mB\x1B[0m    \x1B[0mhttps://api.b/\x1B[0m\n"
            "\x1B[38;5;10mKTA\x1B[39m  \x1B[38;5;10mhttps://api.kta/\x1B[39m\n");
  // B is first in name order, so its item opens the list; only that beginning is compared.
  auto [yaml, yaml_error] = run_command(ConfigList{OutputList::Yaml});
  EXPECT_TRUE(yaml.starts_with(yaml_b("- ", "  "))) << yaml;  // never coloured
}

// The plain view leaves out the oauth2 block, which JSON and YAML print in full. The lookup is
// exact: "b" does not find "B", and the refusal prints nothing on standard output.
TEST_F(ConfigCommand, GetInEveryFormAndUnknownNamesFail) {
  struct Case {
    ConfigGet options;
    std::string out;
    std::string error = "ok";
  };
  const std::vector<Case> cases = {
      {{"B", std::nullopt},
       "\nName:               B\nFiles Segment Size: 100.0 MiB\nConfig:\n"
       "  Cli Url:         https://cli.b\n  Api Http Url:    https://api.b/\n  Grpc Url:        "
       "https://grpc.b/\n"
       "  Api Ws Url:      wss://ws.b/\n  Shared Registry: registry.b\n"},
      {{"B", OutputObject::Json}, kJsonB + "\n"},
      {{"B", OutputObject::Yaml}, yaml_b("", "")},
      {{"b", std::nullopt}, "", "Config error: Unable to find any config with name: b"},
  };
  for (const auto& c : cases) {
    auto [out, error] = run_command(c.options);
    EXPECT_EQ(error, c.error) << c.options.config_name;
    EXPECT_EQ(out, c.out) << c.options.config_name;
  }
  // Reading must not save: the file is still byte for byte what SetUp wrote, with its null segment
  // size not replaced by the default shown.
  EXPECT_EQ(read_file(path_), kConfigFile);
}

// A successful set prints the entry it switched to, in the same form as get, and changes the file
// as well as the set in memory.
TEST_F(ConfigCommand, SetSavesTheNewCurrentConfiguration) {
  auto [out, error] = run_command(ConfigSet{"B", OutputObject::Json});
  EXPECT_EQ(error, "ok");
  EXPECT_EQ(out, kJsonB + "\n");
  // Parsed again from disk, so this proves the save; the next check asks the process-wide set.
  EXPECT_EQ(cc::AllConfig::try_from(path_)->current_config_name.text(), "B");
  EXPECT_EQ(Config::get().name.text(), "B");

  // An unknown name is refused before anything changes: the file keeps B from the first call,
  // neither "nope" nor the KTA it began with.
  auto [none, unknown] = run_command(ConfigSet{"nope", std::nullopt});
  EXPECT_EQ(unknown, "Config error: Unable to find any config with name: nope");
  EXPECT_EQ(none, "");
  EXPECT_EQ(cc::AllConfig::try_from(path_)->current_config_name.text(), "B");
}

// Both bounds are inclusive: 104857600 is 100 MiB and 524288000 is 500 MiB, and one byte beyond
// either is refused.
TEST_F(ConfigCommand, SegmentSizeWithinBoundsIsSaved) {
  struct Case {
    std::uint64_t size;
    std::string out;
    std::string error = "ok";
  };
  // The refusals come first, while the file still has no size, so a refused value that was saved
  // anyway would show up at once.
  const std::vector<Case> cases = {
      {104857599, "", "Config error: passed files segment size can't be below 104857600 but was 104857599"},
      {524288001, "", "Config error: passed files segment size can't be above 524288000 but was 524288001"},
      {104857600, "New file upload segment size is 100.0 MiB\n"},
      {524288000, "New file upload segment size is 500.0 MiB\n"},
      {200000000, "New file upload segment size is 190.7 MiB\n"},
  };
  // Zero stands for "no size in the file", matching value_or(0) below. It stays 0 through the two
  // refusals and then follows each accepted size.
  std::uint64_t saved = 0;
  for (const auto& c : cases) {
    auto [out, error] = run_command(ConfigSetFilesSegmentSize{c.size});
    EXPECT_EQ(error, c.error) << c.size;
    EXPECT_EQ(out, c.out) << c.size;
    if (c.error == "ok") saved = c.size;
    // Checked after refusals too: the file must hold the last accepted size, not the one just
    // passed.
    EXPECT_EQ(cc::AllConfig::try_from(path_)->files_segment_size.value_or(0), saved) << c.size;
  }
}

// std::nullopt marks a command line the parser must refuse. 18446744073709551616 is 2^64, one more
// than a std::uint64_t holds, and must be refused, not wrapped to 0. The 100 to 500 MiB bounds are
// the handler's check, covered by the segment size test above.
TEST(ConfigOptions, CommandLineFillsTheRecords) {
  zembu::testing::expect_family<ConfigShim>(
      &opts::config::add_config_commands,
      {
          {{"list"}, ConfigShim{ConfigList{}}},
          {{"ls", "-o", "json"}, ConfigShim{ConfigList{OutputList::Json}}},
          {{"get", "KTA", "-o", "yaml"}, ConfigShim{ConfigGet{"KTA", OutputObject::Yaml}}},
          {{"get", "KTA", "-o", "table"}, std::nullopt},
          {{"get"}, std::nullopt},
          {{"set", "B"}, ConfigShim{ConfigSet{"B", std::nullopt}}},
          {{"set-files-segment-size", "104857600"}, ConfigShim{ConfigSetFilesSegmentSize{104857600}}},
          {{"set-files-segment-size", "-5"}, std::nullopt},
          {{"set-files-segment-size", "10MB"}, std::nullopt},
          {{"set-files-segment-size", "18446744073709551616"}, std::nullopt},
      });
}

}  // namespace
}  // namespace zembu::command::config
