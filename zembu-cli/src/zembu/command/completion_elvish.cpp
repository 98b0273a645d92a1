// The elvish script: an argument completer that follows the words before the cursor through the
// command tree (held in maps), then puts the reached command's candidates.
#include <fmt/format.h>

#include <zembu/command/completion.hpp>

namespace zembu::command::completion {
namespace {

// The display text is the word followed by its help in parentheses, or the word alone when there
// is no help; only the word itself is inserted.
std::string candidates(const std::vector<Candidate>& list) {
  std::string out;
  for (const auto& c : list)
    out += fmt::format("            edit:complex-candidate {} &display={}\n", single_quoted(c.word),
                       single_quoted(c.help.empty() ? c.word : fmt::format("{} ({})", c.word, c.help)));
  return out;
}

}  // namespace

std::string elvish_script(const opts::CommandSpec& root) {
  const auto all = nodes(root);
  const Lookup table = lookup(all);
  std::string out = fmt::format(
      "use str\n\nset edit:completion:arg-completer[{}] = {{|@words|\n    var steps = [", root.name);
  // Each entry is a map pair, such as `&'zembu,bucket'='zembu__bucket'` for a root named `zembu`.
  for (const auto& [key, to] : table.steps)
    out += fmt::format("\n        &{}={}", single_quoted(key), single_quoted(to));
  out += "\n    ]\n    var takes-value = [";
  // The map serves as a set: the script only asks whether a key is present, and `$true` is never
  // read.
  for (const auto& key : table.takes_value) out += fmt::format("\n        &{}=$true", single_quoted(key));
  out += "\n    ]\n    var values = [";
  // Each value brings its own leading blank, giving a list such as `[ 'a' 'b' ]`.
  for (const auto& [key, values] : table.values) {
    out += fmt::format("\n        &{}=[", single_quoted(key));
    for (const auto& value : values) out += " " + single_quoted(value);
    out += " ]";
  }
  // The slice leaves out the program name and the word at the cursor. With four words, indices 1
  // and 2 are walked, `$at` is built from index 2, the word just before the cursor, and index 3
  // decides between options and words. `$at` is read after the loop, so it uses the command
  // finally reached.
  out += fmt::format(
      "\n    ]\n"
      "    var cmd = {}\n"
      "    var skip = $false\n"
      "    var n = (count $words)\n"
      "    for word $words[1..(- $n 1)] {{\n"
      "        if $skip {{\n"
      "            set skip = $false\n"
      "            continue\n"
      "        }}\n"
      "        var key = $cmd','$word\n"
      "        if (has-key $steps $key) {{\n"
      "            set cmd = $steps[$key]\n"
      "        }} elif (has-key $takes-value $key) {{\n"
      "            set skip = $true\n"
      "        }}\n"
      "    }}\n"
      "    var at = $cmd','$words[(- $n 2)]\n"
      "    var options = (str:has-prefix $words[-1] -)\n"
      "    var completions = [\n",
      single_quoted(root.name));
  // Each map entry is a function, so building the map emits no candidates; only the one for the
  // reached command is called at the end. The candidate lines already end in newlines, which is
  // why the closing braces follow them directly.
  for (const auto& node : all)
    out += fmt::format(
        "        &{}={{\n          if $options {{\n{}          }} else {{\n{}          }}\n        }}\n",
        single_quoted(node.key), candidates(option_candidates(*node.command)),
        candidates(word_candidates(*node.command)));
  // After an option that takes a value: its accepted values, or nothing to offer.
  out +=
      "    ]\n"
      "    if (has-key $values $at) {\n"
      "        all $values[$at]\n"
      "    } elif (not (has-key $takes-value $at)) {\n"
      "        $completions[$cmd]\n"
      "    }\n"
      "}\n";
  return out;
}

}  // namespace zembu::command::completion
