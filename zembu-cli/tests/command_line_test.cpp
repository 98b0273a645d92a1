// The command line the log records: secret values masked wherever the user put them, everything
// else as typed.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <zembu/opts/command_line.hpp>

namespace zembu::opts {
namespace {

/// A command line with the shapes secrets come in: a global token, a password option and a
/// positional password, under one subcommand.
struct Fixture {
  CLI::App app{"", "zembu"};
  std::string token, password, user, positional, other;
  Fixture() {
    app.add_option("--token,--app-token", token);
    CLI::App* add = app.add_subcommand("add");
    add->add_option("-p,--password", password);
    add->add_option("USER", user);
    add->add_option("PASSWORD", positional);
    add->add_option("-o,--other", other);
  }
};

TEST(MaskedCommandLine, HidesEverySecretValue) {
  const std::pair<std::vector<const char*>, std::string> cases[] = {
      {{"zembu", "--token", "T1", "add", "alice"}, "zembu --token ****** add alice"},
      {{"zembu", "--app-token=T2", "add"}, "zembu --app-token=****** add"},
      {{"zembu", "add", "-p", "P1", "-o", "kept"}, "zembu add -p ****** -o kept"},
      {{"zembu", "add", "-pP2"}, "zembu add -p******"},
      {{"zembu", "add", "--password=P3", "alice"}, "zembu add --password=****** alice"},
      {{"zembu", "add", "alice", "P4"}, "zembu add alice ******"},
      // Options that only start like a secret one keep their values.
      {{"zembu", "add", "--other", "--token-like"}, "zembu add --other --token-like"},
  };
  for (const auto& [args, logged] : cases) {
    Fixture fixture;
    fixture.app.parse(static_cast<int>(args.size()), args.data());
    EXPECT_EQ(masked_command_line(fixture.app, args), logged);
  }
}

}  // namespace
}  // namespace zembu::opts
