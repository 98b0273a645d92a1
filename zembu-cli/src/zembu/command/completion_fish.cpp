// The fish script: a function that follows the words already typed through the command tree, and
// one `complete` line per option, subcommand and value, each guarded by the command it belongs to.
#include <fmt/format.h>

#include <zembu/command/completion.hpp>

namespace zembu::command::completion {
namespace {

/// `text` in single quotes, as fish reads them.
std::string literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + '\'';
}

/// The `-l name` and `-s x` flags of an option, and what its value may be.
std::string option_flags(const opts::OptionSpec& option) {
  std::string out;
  for (const auto& s : option.spellings)
    out += s.starts_with("--") ? " -l " + literal(s.substr(2)) : " -s " + literal(s.substr(1));
  if (option.takes_value) out += option.values.empty() ? " -r" : " -x -a " + literal(joined(option.values));
  return out;
}

}  // namespace

std::string fish_script(const opts::CommandSpec& root) {
  const auto all = nodes(root);
  const Lookup table = lookup(all);
  const std::string fn = "__" + root.name + "_command";
  std::string out = fmt::format(
      "function {0}\n"
      "    set -l words (commandline -opc)\n"
      "    set -l cmd {1}\n"
      "    set -l skip 0\n"
      "    for word in $words[2..-1]\n"
      "        if test $skip -eq 1\n"
      "            set skip 0\n"
      "            continue\n"
      "        end\n"
      "        switch \"$cmd,$word\"\n",
      fn, root.name);
  for (const auto& [key, to] : table.steps)
    out += fmt::format("            case {}\n                set cmd {}\n", literal(key), to);
  for (const auto& key : table.takes_value)
    out += fmt::format("            case {}\n                set skip 1\n", literal(key));
  out += fmt::format(
      "        end\n"
      "    end\n"
      "    echo $cmd\n"
      "end\n\n"
      "function {0}_is\n"
      "    test ({0}) = $argv[1]\n"
      "end\n\n",
      fn);
  for (const auto& node : all) {
    const std::string guard = fmt::format("complete -c {} -n {}", root.name, literal(fn + "_is " + node.key));
    for (const auto& option : node.command->options)
      out += fmt::format("{}{} -d {}\n", guard, option_flags(option), literal(option.help));
    for (const auto& c : word_candidates(*node.command))
      out += fmt::format("{} -f -a {} -d {}\n", guard, literal(c.word), literal(c.help));
  }
  return out;
}

}  // namespace zembu::command::completion
