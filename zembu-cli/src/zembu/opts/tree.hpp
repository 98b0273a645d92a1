// The command-line declaration as plain data: each command's names, help, options and the values
// they accept, for code that describes the command line without parsing it (the completion
// scripts). Reading the parser's tree happens in one place, so that such code needs only
// the parser's forward declarations.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zembu::opts {

struct OptionSpec {
  std::vector<std::string> spellings;  // "--token", "-v", in declaration order
  std::string help;
  bool takes_value = false;
  std::vector<std::string> values;  // the accepted values, when the option declares a list
};

struct CommandSpec {
  std::string name;
  std::vector<std::string> aliases;
  std::string help;
  std::vector<OptionSpec> options;
  std::vector<std::string> values;  // accepted values of its positional arguments
  std::vector<CommandSpec> subcommands;
};

/// The model of `app` and everything under it; hidden commands and options are left out.
CommandSpec walk(const CLI::App& app);

}  // namespace zembu::opts
