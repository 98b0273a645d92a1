// `zembu completion <shell>`: a completion script for the whole command line. One walk of the
// command-line declaration gives a small model of commands, options and accepted values; one
// generator per shell writes it in that shell's language. The scripts find the command being typed
// by following the words already on the line (skipping option values), then offer that command's
// subcommands, options or the accepted values of the option or argument at the cursor.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu/dispatch.hpp>
#include <zembu/opts/opts.hpp>
#include <zembu/opts/tree.hpp>

namespace zembu::command::completion {

// The model of the command line (opts::CommandSpec, opts::OptionSpec: commands, options and
// accepted values) comes from opts::walk.

/// One command of the model with its key: the names of the path from the root joined by "__".
struct Node {
  std::string key;
  const opts::CommandSpec* command;
};
/// Every command of the model, parents before children.
std::vector<Node> nodes(const opts::CommandSpec& root);

/// What a script looks the typed words up in; each key is a command's key, ",", and a word.
struct Lookup {
  std::vector<std::pair<std::string, std::string>> steps;  // a subcommand's name or alias: its command's key
  std::vector<std::string> takes_value;                    // an option spelling whose next word is its value
  std::vector<std::pair<std::string, std::vector<std::string>>> values;  // the same, with listed values
};
Lookup lookup(const std::vector<Node>& all);

/// A word offered at the cursor and its help.
struct Candidate {
  std::string word;
  std::string help;
};
/// The option spellings of `command`, offered once a dash is typed.
std::vector<Candidate> option_candidates(const opts::CommandSpec& command);
/// Its subcommands' names and aliases, then the accepted values of its arguments.
std::vector<Candidate> word_candidates(const opts::CommandSpec& command);

/// `text` in double quotes with ", \, $ and ` escaped: a literal in bash and zsh.
std::string double_quoted(std::string_view text);
/// `text` in single quotes with ' doubled: a literal in elvish and PowerShell.
std::string single_quoted(std::string_view text);
/// `words` joined by blanks.
std::string joined(const std::vector<std::string>& words);

std::string bash_script(const opts::CommandSpec& root);
std::string elvish_script(const opts::CommandSpec& root);
std::string fish_script(const opts::CommandSpec& root);
std::string powershell_script(const opts::CommandSpec& root);
std::string zsh_script(const opts::CommandSpec& root);

/// The completion script of `shell` for the program's command line.
std::string script(opts::Shell shell);

/// Writes the script of the chosen shell on standard output. Uses no configuration and no network.
dispatch::Result run(const opts::Completion& options, dispatch::Env& env);

}  // namespace zembu::command::completion
