// The command line as the user meets it: help, version and refusals on standard output with their
// exit codes, the help pages above the help of the root and of the families, and where the global
// options are accepted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "process.hpp"

namespace zembu::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The line that closes a parser refusal. The table below leaves it out, and the comparison appends
// it.
constexpr std::string_view kRunHelp = "Run with --help for more information.\n";

/// The first heading of a rendered help page, as a pipe gets it: without its bold.
std::string page_title(std::string_view title) {
  // One line end closes the title and the other is the blank line under it, so a StartsWith on
  // this also proves that the title stands alone on its line.
  return std::string(title) + "\n\n";
}

// A row of the refusal table. `out` holds the text up to, and without, kRunHelp, which the test
// adds before comparing.
struct Refusal {
  std::vector<std::string> args;
  std::string out;  // the whole of standard output
};

TEST(CommandLine, RefusalsGoToStandardOutputWithCodeOne) {
  // Arguments are counted from 1 after the program's name: in `job get <bytes>` the bad word is
  // argument 3, and after `--token` it is argument 2. The bytes ff and fe never occur in UTF-8,
  // and c3 opens a two-byte character that the end of the word cuts short.
  const Refusal cases[] = {
      {{"--bogus"}, "The following argument was not expected: --bogus\n"},
      {{"Job", "list"}, "The following arguments were not expected: Job list\n"},
      {{"ls"}, "The following argument was not expected: ls\n"},
      {{"logout", "extra"}, "The following argument was not expected: extra\n"},
      // -v, --json-log and --version belong to the root alone.
      {{"logout", "-v"}, "The following argument was not expected: -v\n"},
      {{"logout", "--json-log"}, "The following argument was not expected: --json-log\n"},
      {{"me", "--version"}, "The following argument was not expected: --version\n"},
      {{"-v"}, "A subcommand is required\n"},
      {{"config", "--no-color"}, "A subcommand is required\n"},
      {{"--token"}, "--token: 1 required TOKEN missing\n"},
      {{"completion"}, "SHELL is required\n"},
      {{"completion", "Bash"}, "SHELL: Bash not in {bash,elvish,fish,powershell,zsh}\n"},
      {{"help", "nope"}, "The subcommand 'nope' wasn't recognized\n"},
      {{"capabilities", "help", "nope"}, "The subcommand 'nope' wasn't recognized\n"},
      // Words that are not text, whatever they stand for.
      {{"job", "get", "\xff\xfe"}, "Argument 3 is not valid UTF-8\n"},
      {{"--token", "t\xc3", "logout"}, "Argument 2 is not valid UTF-8\n"},
      {{"token", "list", "-o", "description"},
       "--output: 'description' isn't a valid value, possible values: {json,yaml,table}\n"},
      {{"token", "renew", "ID", "-o", "table"},
       "--output: 'table' isn't a valid value, possible values: {json,yaml,description}\n"},
      {{"token", "create", "n", "-r", "MODEL_FORGE_READ"},
       "--role: 'MODEL_FORGE_READ' isn't a valid value, possible values: "
       "{read,operator,model_forge_read,model_forge_operator,quantum_operator,quantum_reader}\n"},
      {{"token", "create", "n", "-r", "read", "-l", "novalue"},
       "--label-selector: Invalid format, must be formatted like name=value\n"},
  };
  // One home serves the whole table, so the check of its temp folder after the loop speaks for
  // every row.
  Home home;
  for (const auto& c : cases) {
    const Output run = home.zembu(c.args);
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, c.out + std::string(kRunHelp));
    EXPECT_EQ(run.err, "");
  }
  // Nothing is logged for a run the parser ended: no log folder exists.
  EXPECT_TRUE(std::filesystem::is_empty(home.temp()));
}

// Help asked for by --help, -h or `help` gives one and the same text with code 0. A call with no
// arguments prints that text too, but with code 1, so a script that forgot its command notices.
TEST(CommandLine, VersionAndHelpEndWithCodeZero) {
  Home home;
  for (const char* flag : {"--version", "-V"}) {
    const Output run = home.zembu({flag});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "zembu 3.34.0\n");
    EXPECT_EQ(run.err, "");
  }
  const Output help = home.zembu({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_THAT(help.out, StartsWith(page_title("For more details")));
  // The page title comes first and the parser's own help follows it, so this part is looked for
  // anywhere in the output.
  EXPECT_THAT(
      help.out,
      HasSubstr("Client managing Norvalis Model Forge platform\nUsage: zembu [OPTIONS] SUBCOMMAND\n"));
  EXPECT_EQ(home.zembu({"-h"}).out, help.out);
  EXPECT_EQ(home.zembu({"help"}).out, help.out);
  // Nothing at all: the same help, as a refusal.
  const Output bare = home.zembu({});
  EXPECT_EQ(bare.code, 1);
  EXPECT_EQ(bare.out, help.out);
}

/// The names listed under "Subcommands:" in a help text.
std::vector<std::string> listed_commands(const std::string& help) {
  // Expects the heading to be in the text; 13 is the length of "Subcommands:" with its line end,
  // so reading starts at the first entry.
  std::vector<std::string> names;
  std::istringstream lines(help.substr(help.find("Subcommands:\n") + 13));
  // The list ends at the first line that is not indented by two spaces, or at the end of the text.
  for (std::string line; std::getline(lines, line) && line.starts_with("  ");) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    // An entry with aliases puts a comma after its name, so "name," is stored as "name"; the
    // aliases after it are not read.
    names.push_back(name.ends_with(",") ? name.substr(0, name.size() - 1) : name);
  }
  return names;
}

TEST(CommandLine, RootHelpListsTheVisibleCommandsInOrder) {
  Home home;
  const Output help = home.zembu({"--help"});
  // The list is compared whole, so a command that is added, moved or made visible has to be
  // entered here. The parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(listed_commands(help.out),
            (std::vector<std::string>{"data", "bucket", "datastore", "notebook", "job", "app", "registry",
                                      "token", "capabilities", "login", "logout", "me", "completion",
                                      "config", "upgrade", "debug", "feature", "volume", "help"}));
  EXPECT_THAT(help.out,
              HasSubstr("--token TOKEN               Authentication using Token rather than OAuth\n"));
  EXPECT_THAT(help.out,
              HasSubstr("-v,--verbose                Level of verbosity, can be used multiple times\n"));
  // The hidden family parses and has its own help.
  EXPECT_EQ(home.zembu({"partner-admin", "--help"}).code, 0);
  // The older token spelling works everywhere and is shown nowhere.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"config", "--help"}, {"token", "ls", "-h"}})
    EXPECT_THAT(home.zembu(args).out, AllOf(Not(HasSubstr("app-token")), HasSubstr("--no-color")));
}

TEST(CommandLine, FamilyAloneShowsItsHelpWithItsPage) {
  // A family and the title of the page above its help; with an empty `page` the help must begin
  // with the parser's description instead.
  struct Family {
    std::string name;
    std::string page;  // empty: no page
  };
  const Family families[] = {
      {"data", "Data management"},
      {"bucket", "Object storage management"},
      {"notebook", "Notebook management"},
      {"job", "Job management"},
      {"app", "App management"},
      {"registry", "Registry management"},
      {"config", ""},
      {"feature", ""},
      {"token", ""},
      {"capabilities", ""},
      {"volume", ""},
  };
  Home home;
  for (const auto& family : families) {
    SCOPED_TRACE(family.name);
    const Output alone = home.zembu({family.name});
    const Output help = home.zembu({family.name, "--help"});
    // A family without a command is a refusal, hence code 1, yet it prints the same text as
    // --help, which ends with 0.
    EXPECT_EQ(alone.code, 1);
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(alone.out, help.out);
    EXPECT_EQ(home.zembu({"help", family.name}).out, help.out);
    if (family.page.empty())
      EXPECT_THAT(help.out, StartsWith("Subcommand to "));
    else
      EXPECT_THAT(help.out, StartsWith(page_title(family.page)));
    EXPECT_THAT(help.out, HasSubstr("Usage: zembu " + family.name + " [OPTIONS]"));
  }
  // The help of `job` also points the reader to the pages of two other families.
  const Output job = home.zembu({"job", "--help"});
  EXPECT_THAT(job.out, AllOf(HasSubstr("> zembu help registry\n"), HasSubstr("> zembu help data\n")));
  EXPECT_THAT(home.zembu({"login", "--help"}).out, AllOf(StartsWith("To login into Model Forge platform"),
                                                         HasSubstr("zembu config set <config-name>")));
  EXPECT_THAT(home.zembu({"completion", "--help"}).out, StartsWith(page_title("Shell Completion")));
  // An alias leads to the same help as the full name: `ls` here stands for `list`.
  EXPECT_EQ(home.zembu({"help", "token", "ls"}).out, home.zembu({"token", "list", "--help"}).out);
}

// Every group has the parser's `help`, as the root has: the help of the group or of a command below.
TEST(CommandLine, HelpSubcommandInEveryGroup) {
  // Each row pairs a `help` spelling with the --help spelling that must print the same text. The
  // rows cover a command, a group alone, nested groups, an alias and, in the last one, the help of
  // `help` itself.
  const std::vector<std::string> cases[][2] = {
      {{"capabilities", "help", "flavor"}, {"capabilities", "flavor", "--help"}},
      {{"capabilities", "help"}, {"capabilities", "--help"}},
      {{"token", "help", "ls"}, {"token", "list", "--help"}},
      {{"job", "help"}, {"job", "--help"}},
      {{"partner-admin", "image", "help", "version", "list"},
       {"partner-admin", "image", "version", "list", "--help"}},
      {{"datastore", "add", "git", "help", "ssh"}, {"datastore", "add", "git", "ssh", "--help"}},
      {{"help", "capabilities", "help"}, {"capabilities", "help", "--help"}},
  };
  Home home;
  for (const auto& [asked, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(asked));
    const Output help = home.zembu(asked);
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, home.zembu(expected).out);
    // Equal output alone could also mean that both spellings fell back to the root's help or to
    // the same refusal; the usage line naming the group rules that out.
    EXPECT_THAT(help.out, HasSubstr("Usage: zembu " + expected.front()));
  }
}

// The counterpart of the refusal table: -v and --json-log stand before the command here, while
// --no-color and --token are taken on either side of it.
TEST(CommandLine, GlobalOptionsAcceptedWhereTheyBelong) {
  const std::vector<std::vector<std::string>> accepted = {
      {"-v", "logout"},           {"-vvv", "logout"},
      {"--json-log", "logout"},   {"--no-color", "logout"},
      {"logout", "--no-color"},   {"--token", "T", "logout"},
      {"logout", "--token", "T"}, {"logout", "--app-token", "T"},
      {"logout", "--token=T"},    {"feature", "list", "--no-color", "--token", "T"},
  };
  Home home;
  for (const auto& args : accepted) {
    // The trace reads the first two words, so a row needs at least two.
    SCOPED_TRACE(args.front() + " " + args[1]);
    EXPECT_EQ(home.zembu(args).code, 0);
  }
}

TEST(ExitPath, FailureIsPrintedWithTheSessionHint) {
  struct Case {
    std::vector<std::string> args;
    std::string failure;
  };
  // The failure text is pasted into a regular expression as it is, so a new row has to escape
  // characters such as parentheses or a question mark.
  const Case cases[] = {
      {{"debug", "yesterday"}, "Invalid session id: yesterday"},
  };
  Home home;
  for (const auto& c : cases) {
    const Output run = home.zembu(c.args);
    SCOPED_TRACE(c.failure);
    EXPECT_EQ(run.code, 1);
    // A command that fails after parsing writes to standard error and leaves standard output
    // empty, the reverse of a parser refusal.
    EXPECT_EQ(run.out, "");
    const std::regex expected("\n" + c.failure +
                              "\n\nTo print the full logs of this command:\n> zembu debug [0-9]{13}\n");
    // regex_match needs the whole of standard error to fit, so an extra line before or after the
    // hint fails the test. The session id varies from run to run and is therefore checked only as
    // 13 digits.
    EXPECT_TRUE(std::regex_match(run.err, expected)) << run.err;
  }
  // The deprecated family says so before it fails.
  EXPECT_THAT(home.zembu({"data", "list", "KTA"}).err,
              StartsWith("`zembu data` is deprecated (run `zembu data --help` for more)\n"));
}

// On Linux each write to /dev/full fails with "No space left on device", which stands in for a
// full disk.
TEST(ExitPath, OutputThatCannotBeWrittenFailsTheCommand) {
  Home home;
  ASSERT_EQ(home.zembu({"logout"}).code, 0);  // a log to print and a context store
  const std::vector<std::string> commands[] = {{"debug"}, {"feature", "list"}, {"completion", "bash"}};
  for (const auto& args : commands) {
    // $0 is the binary, passed as the word after the script, and exec puts it in the shell's
    // place, so the exit code is its own. The arguments are joined by spaces without quoting, so
    // the rows must be plain words.
    std::string line = "exec \"$0\"";
    for (const auto& arg : args) line += " " + arg;
    const Output run = home.run(BASH_PROGRAM, {"-c", line + " >/dev/full", ZEMBU_BINARY});
    SCOPED_TRACE(line);
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, StartsWith("\nIO error: No space left on device\n\nTo print the full logs"));
  }
}

}  // namespace
}  // namespace zembu::e2e
