// The feature command: the four switches listed in every form, set and saved to the context store.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <zembu/command/feature.hpp>
#include <zembu/utils/ui/printer.hpp>

#include "argv.hpp"
#include "home.hpp"

namespace zembu::command::feature {
namespace {

using opts::feature::FeatureList;
using opts::feature::FeatureName;
using opts::feature::FeatureShim;
using opts::feature::FeatureToggle;
using opts::utils::OutputList;

// Runs the feature handlers inside the test process and compares what they print, the error text
// they end with and the context file they save. Options go through run_command to the handler that
// takes their type, and the result comes back as a pair. The tests share the process-wide context
// and the context.json in the test home, so SetUp must put the switches back before each one. The
// last test only parses command lines and therefore does without this fixture.
class FeatureCommand : public ::testing::Test {
 protected:
  // The home folder must be set before the first Context::get(), which reads from whatever HOME is
  // then. Resetting the switches keeps the tests independent of their order: one of them turns
  // confirm-before-upgrade off, and the listing expects true in each row. Colour is off because
  // the expected tables are plain text.
  void SetUp() override {
    zembu::testing::test_home();
    zembu::config::Context::get()->features = {};  // loaded once per process: all on again
    utils::ui::printer::set_no_color(true);
  }
  // The colour setting belongs to the whole process, so it is put back for tests that run later.
  void TearDown() override { utils::ui::printer::set_no_color(false); }

  template <class Options>
  static std::pair<std::string, std::string> run_command(const Options& options) {
    // The pair holds the captured output first and the error text second, which is "ok" when the
    // handler succeeds.
    return zembu::testing::output_of([&] {
      // Kept in a named variable so that what get() returned lives until the handler is done,
      // since the Env is built from *context.
      auto context = zembu::config::Context::get();
      dispatch::Env env{*context};
      return run(options, env);
    });
  }
};

TEST_F(FeatureCommand, ListInEveryForm) {
  struct Case {
    std::optional<OutputList> output;
    std::string out;
  };
  // No format means the table, whose columns are as wide as their longest cell plus one space:
  // "warn-on-default-timeout" has 23 characters, so DESCRIPTION starts at column 25. The JSON uses
  // the raw delimiter j because its text contains a parenthesis followed by a quote, after
  // RECOMMENDED, which would end a plain raw string. Its newline sits in an ordinary literal, as a
  // raw one would keep the backslash.
  const std::vector<Case> cases = {
      {std::nullopt,
       "NAME                    DESCRIPTION                                                                 "
       "VALUE\n"
       "auto-upgrade            Upgrade zembu automatically when executed (RECOMMENDED)                     "
       "true\n"
       "confirm-before-upgrade  Ask for confirmation before upgrading zembu                                 "
       "true\n"
       "app-partners-banner     Display deploy partners announcement banner on some `zembu app` subcommands "
       "true\n"
       "warn-on-default-timeout Warn when a job gets the default timeout at creation                        "
       "true\n"},
      {OutputList::Json,
       R"j([{"name":"auto-upgrade","description":"Upgrade zembu automatically when executed (RECOMMENDED)",)j"
       R"j("value":true},{"name":"confirm-before-upgrade","description":"Ask for confirmation before upgrading )j"
       R"j(zembu","value":true},{"name":"app-partners-banner","description":"Display deploy partners )j"
       R"j(announcement banner on some `zembu app` subcommands","value":true},{"name":"warn-on-default-timeout",)j"
       R"j("description":"Warn when a job gets the default timeout at creation","value":true}])j"
       "\n"},
      {OutputList::Yaml,
       "- name: auto-upgrade\n  description: Upgrade zembu automatically when executed (RECOMMENDED)\n"
       "  value: true\n- name: confirm-before-upgrade\n"
       "  description: Ask for confirmation before upgrading zembu\n  value: true\n"
       "- name: app-partners-banner\n"
       "  description: Display deploy partners announcement banner on some `zembu app` subcommands\n"
       "  value: true\n- name: warn-on-default-timeout\n"
       "  description: Warn when a job gets the default timeout at creation\n  value: true\n"},
  };
  for (const auto& c : cases) {
    auto [out, error] = run_command(FeatureList{c.output});
    EXPECT_EQ(error, "ok");
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(FeatureCommand, SetSavesEvenWhenUnchanged) {
  auto [disabled, error] = run_command(FeatureToggle{FeatureName::ConfirmBeforeUpgrade, false});
  EXPECT_EQ(error, "ok");
  EXPECT_EQ(disabled, "confirm-before-upgrade = false\n");
  // The file names the switch with underscores where the command line uses hyphens, and the search
  // below also depends on the single space the writer puts after the colon.
  std::ifstream in(zembu::testing::zembu_file("context.json"));
  std::stringstream saved;
  saved << in.rdbuf();
  EXPECT_NE(saved.str().find(R"("confirm_before_upgrade": false)"), std::string::npos) << saved.str();

  // The context is not loaded again between the two runs, so this shows that the toggle changed
  // the switch in memory as well as in the file.
  auto [listed, list_error] = run_command(FeatureList{OutputList::Json});
  EXPECT_NE(
      listed.find(
          R"("name":"confirm-before-upgrade","description":"Ask for confirmation before upgrading zembu","value":false)"),
      std::string::npos);

  // Without this removal the file left by the first toggle would satisfy the last check.
  // AutoUpgrade is already true after SetUp, so a file that exists again proves that setting a
  // switch to its present value still saves.
  std::filesystem::remove(zembu::testing::zembu_file("context.json"));
  auto [enabled, again] = run_command(FeatureToggle{FeatureName::AutoUpgrade, true});
  EXPECT_EQ(enabled, "auto-upgrade = true\n");
  EXPECT_EQ(again, "ok");
  EXPECT_TRUE(std::filesystem::exists(zembu::testing::zembu_file("context.json")));
}

TEST(FeatureOptions, CommandLineFillsTheRecords) {
  // Each row gives the arguments after the command and the record they must produce, or nullopt
  // when the line must be refused. Both enable and disable fill a FeatureToggle, with true or
  // false. Values match by exact case, so "JSON" and "Auto-Upgrade" are refused, and "banner"
  // shows that part of a name is not enough.
  zembu::testing::expect_family<FeatureShim>(
      &opts::feature::add_feature_commands,
      {
          {{"list"}, FeatureShim{FeatureList{}}},
          {{"ls", "-o", "yaml"}, FeatureShim{FeatureList{OutputList::Yaml}}},
          {{"list", "-o", "JSON"}, std::nullopt},
          {{"enable", "auto-upgrade"}, FeatureShim{FeatureToggle{FeatureName::AutoUpgrade, true}}},
          {{"disable", "warn-on-default-timeout"},
           FeatureShim{FeatureToggle{FeatureName::WarnOnDefaultTimeout, false}}},
          {{"enable", "Auto-Upgrade"}, std::nullopt},
          {{"enable", "banner"}, std::nullopt},
          {{"enable"}, std::nullopt},
      });
}

}  // namespace
}  // namespace zembu::command::feature
