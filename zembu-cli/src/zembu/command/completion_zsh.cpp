// The zsh script: a completion function that follows the words before the cursor through the command
// tree, then offers the reached command's options, subcommands (with their help) or accepted values.
// It works both from a folder of $fpath and when sourced after compinit.
#include <fmt/format.h>

#include <zembu/command/completion.hpp>

namespace zembu::command::completion {
namespace {

/// The `_describe` items of `candidates`: word, colon, help; colons in the word escaped.
std::string items(const std::vector<Candidate>& candidates) {
  std::string out;
  for (const auto& c : candidates) {
    std::string word;
    for (char ch : c.word) word += ch == ':' ? std::string("\\:") : std::string(1, ch);
    out += " " + double_quoted(word + ":" + c.help);
  }
  return out;
}

}  // namespace

std::string zsh_script(const opts::CommandSpec& root) {
  const auto all = nodes(root);
  const Lookup table = lookup(all);
  std::string out = fmt::format(
      "#compdef {0}\n\n"
      "_{0}() {{\n"
      "    local cmd={0} skip=0 i\n"
      "    for ((i = 2; i < CURRENT; i++)); do\n"
      "        if ((skip)); then skip=0; continue; fi\n"
      "        case \"$cmd,${{words[i]}}\" in\n",
      root.name);
  for (const auto& [key, to] : table.steps)
    out += fmt::format("            ({}) cmd={} ;;\n", double_quoted(key), to);
  for (const auto& key : table.takes_value)
    out += fmt::format("            ({}) skip=1 ;;\n", double_quoted(key));
  out += "        esac\n    done\n\n    case \"$cmd,${words[CURRENT-1]}\" in\n";
  for (const auto& [key, values] : table.values) {
    out += fmt::format("        ({}) compadd --", double_quoted(key));
    for (const auto& value : values) out += " " + double_quoted(value);
    out += "; return ;;\n";
  }
  for (const auto& key : table.takes_value)
    out += fmt::format("        ({}) _default; return ;;\n", double_quoted(key));
  out += "    esac\n\n    local -a option_items command_items\n    case \"$cmd\" in\n";
  for (const auto& node : all)
    out += fmt::format("        ({}) option_items=({}); command_items=({}) ;;\n", node.key,
                       items(option_candidates(*node.command)), items(word_candidates(*node.command)));
  out += fmt::format(
      "    esac\n"
      "    if [[ ${{words[CURRENT]}} == -* ]]; then\n"
      "        _describe -t options option option_items\n"
      "    else\n"
      "        _describe -t commands command command_items\n"
      "    fi\n"
      "}}\n\n"
      "if [ \"$funcstack[1]\" = \"_{0}\" ]; then\n"
      "    _{0} \"$@\"\n"
      "else\n"
      "    compdef _{0} {0}\n"
      "fi\n",
      root.name);
  return out;
}

}  // namespace zembu::command::completion
