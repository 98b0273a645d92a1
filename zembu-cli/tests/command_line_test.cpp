// The command line the log records: secret values masked wherever the user put them, everything
// else as typed.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>
#include <zembu/opts/command_line.hpp>
#include <zembu/opts/opts.hpp>

namespace zembu::opts {
namespace {

/// A command line with the shapes secrets come in: a global token, a password option and a
/// positional password, under one subcommand.
struct Fixture {
  CLI::App app{"", "zembu"};
  std::string token, password, user, positional, other;
  Fixture() {
    mark_secret(*app.add_option("--token,--app-token", token));
    CLI::App* add = app.add_subcommand("add");
    mark_secret(*add->add_option("-p,--password", password));
    add->add_option("USER", user);
    mark_secret(*add->add_option("PASSWORD", positional));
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
      // A value that spells an option is still the secret the parser took.
      {{"zembu", "--token", "--token=x", "add"}, "zembu --token ****** add"},
      {{"zembu", "add", "-o", "-pX", "-p", "-o"}, "zembu add -o -pX -p ******"},
  };
  for (const auto& [args, logged] : cases) {
    SCOPED_TRACE(logged);
    Fixture fixture;
    const auto secrets = find_secret_values(fixture.app, args);
    EXPECT_EQ(masked_command_line(args, secrets), logged);
  }
}

/// The program's own command line: what the log records for `args` (after the program path), or
/// the parser's refusal.
std::string logged(std::vector<const char*> args) {
  args.insert(args.begin(), "zembu");
  Cli cli;
  if (auto parsed = cli.parse(static_cast<int>(args.size()), args.data()); !parsed)
    return "refused: " + parsed.error().text;
  return cli.masked_command_line(static_cast<int>(args.size()), args.data());
}

TEST(MaskedCommandLine, ProgramHidesWhatItsParserTookAsSecret) {
  const std::pair<std::vector<const char*>, std::string> cases[] = {
      {{"feature", "list", "--token", "S1"}, "zembu feature list --token ******"},
      {{"feature", "list", "--token=S1"}, "zembu feature list --token=******"},
      {{"--app-token", "S1", "-v", "feature", "list"}, "zembu --app-token ****** -v feature list"},
      {{"--token=S1", "feature", "--app-token=S2", "list"},
       "zembu --token=****** feature --app-token=****** list"},
      {{"login", "-pS1", "-u", "me"}, "zembu login -p****** -u me"},
      {{"login", "-p", "S1", "--no-color"}, "zembu login -p ****** --no-color"},
      {{"login", "--password=S1"}, "zembu login --password=******"},
      {{"login", "--password", "S1", "--username", "me"}, "zembu login --password ****** --username me"},
      // Taken as the value, whatever it looks like.
      {{"login", "--password", "--token", "-u", "me"}, "zembu login --password ****** -u me"},
      {{"login", "-p", ""}, "zembu login -p ******"},
      // Environment variables: the names shown, the values hidden, in every spelling.
      {{"job", "run", "ubuntu", "-e", "DB_PASSWORD=S1", "--env=API_TOKEN=S2", "-eK=a=S3"},
       "zembu job run ubuntu -e DB_PASSWORD=****** --env=API_TOKEN=****** -eK=******"},
      {{"app", "run", "ubuntu", "--env", "A=S1"}, "zembu app run ubuntu --env A=******"},
      {{"notebook", "run", "f", "e", "--envvar=A=S1"}, "zembu notebook run f e --envvar=A=******"},
      // Positional secrets, by the parser's own reading.
      {{"datastore", "add", "s3", "KTA", "http://s3.example", "region-1", "AK", "SECRETKEY"},
       "zembu datastore add s3 KTA http://s3.example region-1 AK ******"},
      // An empty value after "=" never takes the next word.
      {{"feature", "list", "--token=", "S1"},
       "refused: --token: 1 required TOKEN missing\n"
       "Run with --help for more information.\n"},
      {{"--app-token=", "debug", "S1"},
       "refused: --app-token: 1 required TOKEN missing\n"
       "Run with --help for more information.\n"},
      {{"login", "--password=", "S1"},
       "refused: --password: 1 required PASSWORD missing\n"
       "Run with --help for more information.\n"},
      // A refusal of the parser's own stays as it was.
      {{"--token", "S1", "--token", "S2", "debug"},
       "refused: --token: At Most 1 required but received 2\nRun with --help for more information.\n"},
  };
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(logged(args), expected);
  }
}

/// What a parse of `args` gives: the record and the logged line, or the text and exit code.
struct ParseResult {
  std::optional<Opts> opts;
  std::string text;
  int code = 0;
};

ParseResult parse_with(Cli& cli, std::vector<const char*> args) {
  args.insert(args.begin(), "zembu");
  auto parsed = cli.parse(static_cast<int>(args.size()), args.data());
  if (!parsed) return {std::nullopt, parsed.error().text, parsed.error().code};
  return {cli.opts(), cli.masked_command_line(static_cast<int>(args.size()), args.data()), 0};
}

/// The words of every command below `app`, each after those of its parent.
void command_paths(const CLI::App& app, std::vector<std::string>& path,
                   std::vector<std::vector<std::string>>& out) {
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    path.push_back(sub->get_name());
    out.push_back(path);
    command_paths(*sub, path, out);
    path.pop_back();
  }
}

// A parse declares in full only the commands its words name, at every level; it must read every
// command line, good or refused, exactly as the whole declaration does.
TEST(CommandLine, DeclaringOnlyTheNamedCommandsChangesNoParse) {
  std::vector<std::vector<const char*>> cases = {
      {},
      {"--version"},
      {"-h"},
      {"--help"},
      {"help"},
      {"help", "bucket", "object"},
      {"help", "nope"},
      {"bogus"},
      {"-v", "--json-log", "--no-color"},
      {"--token", "job", "job", "list"},
      {"--bogus", "x", "job", "list"},
      {"job", "run", "--name", "data"},
      {"partner-admin", "image", "list", "-o", "json"},
      {"data", "store", "list"},
      {"data", "upload", "--help"},
      {"bucket", "object", "upload", "alias/container", "a.txt", "-w", "3"},
      {"bucket", "object", "delete", "--bogus"},
      {"datastore", "add", "s3", "KTA", "http://s3.example", "region-1", "AK", "SECRETKEY"},
      {"login", "-u", "me", "-p", "pw"},
      {"completion", "fish"},
      {"notebook", "--token", "T", "list"},
      {"app"},
      {"me", "-o", "yaml"},
      // Commands entered by an alias, hidden ones, and words that name commands elsewhere.
      {"job", "ls", "-o", "json"},
      {"job", "log", "--help"},
      {"bucket", "object", "push", "alias/container", "a.txt"},
      {"datastore", "rm", "KTA"},
      {"datastore", "add", "git", "ssh", "--help"},
      {"datastore", "update", "git", "http", "--help"},
      {"job", "lst"},
      {"job", "run", "--name", "list"},
      {"partner-admin", "image", "version", "list", "IMAGE"},
      {"help", "partner-admin", "framework", "create"},
  };
  // Every command of the tree alone, with --help, and under help.
  std::vector<std::vector<std::string>> paths;
  {
    Cli whole;
    std::vector<std::string> path;
    command_paths(whole.app(), path, paths);
  }
  for (const std::vector<std::string>& path : paths) {
    std::vector<const char*> words;
    for (const std::string& word : path) words.push_back(word.c_str());
    cases.push_back(words);
    words.push_back("--help");
    cases.push_back(words);
    words.pop_back();
    words.insert(words.begin(), "help");
    cases.push_back(words);
  }
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Cli narrow;
    Cli whole;
    (void)whole.app();
    const ParseResult got = parse_with(narrow, args), expected = parse_with(whole, args);
    EXPECT_EQ(got.text, expected.text);
    EXPECT_EQ(got.code, expected.code);
    EXPECT_TRUE(got.opts == expected.opts) << "another record";
  }
}

}  // namespace
}  // namespace zembu::opts
