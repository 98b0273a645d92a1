// Completion scripts as the shells see them: each script loads without a word on standard error, and
// completes subcommand names, option names and accepted values at the cursor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "process.hpp"

namespace zembu::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

/// Writes the script of `shell` into the home folder and returns its path.
std::filesystem::path script(const Home& home, const std::string& shell) {
  const Output run = home.zembu({"completion", shell});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  const auto path = home.path() / ("zembu." + shell);
  write_file(path, run.out);
  return path;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line.substr(0, line.find('\t')));
  return out;
}

/// A command line being typed (the cursor at its end) and the words offered there.
struct Typed {
  std::string line;
  std::vector<std::string> offered;
};

const Typed kTyped[] = {
    {"zembu con", {"config"}},
    {"zembu config s", {"set", "set-files-segment-size"}},
    {"zembu token l", {"list", "ls"}},
    {"zembu --token x -v tok", {"token"}},
    {"zembu completion ", {"bash", "elvish", "fish", "powershell", "zsh"}},
    {"zembu completion --", {"--help", "--token", "--no-color"}},
    {"zembu token list -o ", {"json", "yaml", "table"}},
    {"zembu feature enable --no-color a", {"app-partners-banner", "auto-upgrade"}},
    {"zembu --j", {"--json-log"}},
    {"zembu help con", {"config"}},
    {"zembu help f", {"feature"}},
    {"zembu config he", {"help"}},
    {"zembu config help s", {"set", "set-files-segment-size"}},
};

TEST(Completion, EveryShellGetsAScriptForTheProgram) {
  Home home;
  for (const char* shell : {"bash", "elvish", "fish", "powershell", "zsh"})
    EXPECT_THAT(read_file(script(home, shell)), HasSubstr("zembu"));
}

TEST(Completion, BashCompletesAtTheCursor) {
  Home home;
  const auto path = script(home, "bash");
  const Output loaded = home.run(
      BASH_PROGRAM, {"--norc", "--noprofile", "-c", "source \"$1\" && complete -p zembu", "-", path});
  EXPECT_EQ(loaded.code, 0);
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(loaded.out, "complete -o bashdefault -o default -F _zembu zembu\n");
  // The line split the way bash splits it, the cursor on the last word.
  const std::string driver =
      "source \"$1\"; read -ra COMP_WORDS <<< \"$2\"; [[ \"$2\" == *' ' ]] && COMP_WORDS+=('');"
      "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zembu; printf '%s\\n' \"${COMPREPLY[@]}\"";
  for (const auto& typed : kTyped) {
    const Output run = home.run(BASH_PROGRAM, {"--norc", "--noprofile", "-c", driver, "-", path, typed.line});
    EXPECT_EQ(run.err, "") << typed.line;
    EXPECT_THAT(words(run.out), UnorderedElementsAreArray(typed.offered)) << typed.line;
  }
}

TEST(Completion, FishCompletesAtTheCursor) {
  Home home;
  const auto path = script(home, "fish");
  for (const auto& typed : kTyped) {
    const Output run = home.run(
        FISH_PROGRAM, {"--no-config", "-c", "source $argv[1]; complete -C $argv[2]", path, typed.line});
    EXPECT_EQ(run.err, "") << typed.line;
    // fish offers long options only once a dash is typed.
    std::vector<std::string> expected;
    for (const auto& word : typed.offered)
      if (!word.starts_with("-") || typed.line.ends_with("-") || typed.line.back() == 'j')
        expected.push_back(word);
    EXPECT_THAT(words(run.out), UnorderedElementsAreArray(expected)) << typed.line;
  }
}

TEST(Completion, TheHelpPagesFishLineSetsUpCompletion) {
  Home home;
  const Output help = home.zembu({"completion", "--help"});
  ASSERT_EQ(help.code, 0);
  std::string page;  // the page without its styles
  for (std::size_t i = 0; i < help.out.size(); ++i) {
    if (help.out[i] == '\x1b')
      i = help.out.find('m', i);
    else
      page += help.out[i];
  }
  const std::string heading = "\nFish\n";
  const auto at = page.find(heading);
  ASSERT_NE(at, std::string::npos) << page;
  const auto start = at + heading.size();
  const std::string line = page.substr(start, page.find('\n', start) - start);
  // The page's own line, as a user pastes it, then a shell that reads the file it wrote.
  const std::string dir = std::filesystem::path(ZEMBU_BINARY).parent_path().string();
  const std::string path = "set -gx PATH " + dir + " $PATH; ";
  const Output setup = home.run(FISH_PROGRAM, {"--no-config", "-c", path + line});
  EXPECT_EQ(setup.code, 0) << line;
  EXPECT_EQ(setup.err, "") << line;
  const Output run =
      home.run(FISH_PROGRAM,
               {"--no-config", "-c", path + "source ~/.config/fish/config.fish; complete -C 'zembu con'"});
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(words(run.out), UnorderedElementsAreArray({"config"}));
}

TEST(Completion, ZshLoadsTheScriptAfterCompinit) {
  Home home;
  const auto path = script(home, "zsh");
  const Output run = home.run(
      ZSH_PROGRAM,
      {"-f", "-c", "autoload -Uz compinit && compinit -u -D && source \"$1\" && print ${_comps[zembu]}", "-",
       path.string()});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "_zembu\n");
}

/// The words of `out` that the shell would keep for the last word of `line`: the zsh and elvish
/// completers offer all the words of the command and leave the filtering to the line editor.
std::vector<std::string> kept(const std::string& out, const std::string& line) {
  const std::string typed = line.substr(line.rfind(' ') + 1);
  std::vector<std::string> offered;
  for (const auto& word : words(out))
    if (word.starts_with(typed)) offered.push_back(word);
  return offered;
}

TEST(Completion, ZshCompletesAtTheCursor) {
  Home home;
  const auto path = script(home, "zsh");
  // Outside the line editor: stand-ins print what the completion functions would offer.
  const std::string driver =
      "compdef() {}; _default() {}\n"
      "compadd() { [[ $1 == -- ]] && shift; print -l -- \"$@\" }\n"
      "_describe() { local -a items; items=(\"${(@P)4}\"); print -l -- \"${items[@]%%:*}\" }\n"
      "source \"$1\"\n"
      "words=(${(s: :)2}); [[ $2 == *' ' ]] && words+=('')\n"
      "CURRENT=${#words}\n"
      "_zembu";
  for (const auto& typed : kTyped) {
    const Output run = home.run(ZSH_PROGRAM, {"-f", "-c", driver, "-", path.string(), typed.line});
    EXPECT_EQ(run.err, "") << typed.line;
    EXPECT_THAT(kept(run.out, typed.line), UnorderedElementsAreArray(typed.offered)) << typed.line;
  }
}

TEST(Completion, ElvishCompleterOffersTheWordsAtTheCursor) {
  Home home;
  const auto path = script(home, "elvish");
  // Outside an interactive shell there is no editor: give the completer a stand-in for the one
  // function it calls and run it on the typed words.
  // Evaluated in an empty namespace, so that the script must import what it uses itself.
  const std::string driver =
      "use str\n"
      "var text = (slurp < $args[0])\n"
      "set text = (str:replace 'edit:complex-candidate' 'candidate' $text)\n"
      "set text = (str:replace 'set edit:completion:arg-completer[zembu] = ' 'var completer = ' $text)\n"
      "var words = (str:split ' ' $args[1] | each {|w| put \"'\"$w\"'\" } | str:join ' ')\n"
      "eval &ns=(ns [&]) \"fn candidate {|word &display=''| put $word }\n\"$text\"\n$completer \"$words\" | "
      "each {|w| echo $w }\"";
  for (const auto& typed : kTyped) {
    const Output run = home.run(ELVISH_PROGRAM, {"-norc", "-c", driver, path.string(), typed.line});
    EXPECT_EQ(run.err, "") << typed.line;
    EXPECT_THAT(kept(run.out, typed.line), UnorderedElementsAreArray(typed.offered)) << typed.line;
  }
}

}  // namespace
}  // namespace zembu::e2e
