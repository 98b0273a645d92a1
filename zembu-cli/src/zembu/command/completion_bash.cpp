// The bash script: one function that follows the words before the cursor through the command tree,
// then answers with compgen from the words of the command reached.
#include <fmt/format.h>

#include <zembu/command/completion.hpp>

namespace zembu::command::completion {
namespace {

// Help texts are dropped, because `compgen -W` takes bare words only.
std::vector<std::string> words_of(const std::vector<Candidate>& candidates) {
  std::vector<std::string> out;
  for (const auto& c : candidates) out.push_back(c.word);
  return out;
}

}  // namespace

std::string bash_script(const opts::CommandSpec& root) {
  const auto all = nodes(root);
  const Lookup table = lookup(all);
  // Doubled braces come out of fmt as single ones, and `{0}` is the program's name. The loop stops
  // short of COMP_CWORD, so the word being typed never moves `cmd`.
  std::string out = fmt::format(
      "_{0}() {{\n"
      "    local i cur prev cmd options words skip=0\n"
      "    COMPREPLY=()\n"
      "    cur=\"${{COMP_WORDS[COMP_CWORD]}}\"\n"
      "    prev=\"${{COMP_WORDS[COMP_CWORD-1]}}\"\n"
      "    cmd={0}\n"
      "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "        if ((skip)); then skip=0; continue; fi\n"
      "        case \"${{cmd}},${{COMP_WORDS[i]}}\" in\n",
      root.name);
  for (const auto& [key, to] : table.steps)
    out += fmt::format("            {}) cmd={} ;;\n", double_quoted(key), to);
  // Setting `skip` makes the loop pass over the next word, so an option's value that happens to
  // equal a subcommand's name is not followed as one.
  for (const auto& key : table.takes_value)
    out += fmt::format("            {}) skip=1 ;;\n", double_quoted(key));
  // Appended without fmt, so the braces here are written once.
  out += "        esac\n    done\n\n    case \"${cmd},${prev}\" in\n";
  // These arms must precede the general ones below: the same keys occur in both, and bash takes
  // the first match, so the reverse order would hide the listed values.
  for (const auto& [key, values] : table.values)
    out += fmt::format("        {}) COMPREPLY=($(compgen -W {} -- \"${{cur}}\")); return 0 ;;\n",
                       double_quoted(key), double_quoted(joined(values)));
  // Any other value: leave it to the shell's own completion.
  for (const auto& key : table.takes_value)
    out += fmt::format("        {}) return 0 ;;\n", double_quoted(key));
  // Reached only when the previous word does not await a value, since the arms above return.
  out += "    esac\n\n    case \"${cmd}\" in\n";
  for (const auto& node : all)
    out += fmt::format("        {}) options={}; words={} ;;\n", node.key,
                       double_quoted(joined(words_of(option_candidates(*node.command)))),
                       double_quoted(joined(words_of(word_candidates(*node.command)))));
  // When nothing matches, `bashdefault` and `default` let bash fall back on its own completions,
  // such as file names.
  out += fmt::format(
      "    esac\n"
      "    # Options only once a dash is typed.\n"
      "    [[ \"${{cur}}\" == -* ]] && words=\"${{options}}\"\n"
      "    COMPREPLY=($(compgen -W \"${{words}}\" -- \"${{cur}}\"))\n"
      "}}\n\n"
      "complete -F _{0} -o bashdefault -o default {0}\n",
      root.name);
  return out;
}

}  // namespace zembu::command::completion
