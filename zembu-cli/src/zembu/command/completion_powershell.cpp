// The PowerShell script: a native argument completer that follows the words before the cursor
// through the command tree (held in hash tables), then offers the reached command's candidates.
#include <fmt/format.h>

#include <zembu/command/completion.hpp>

namespace zembu::command::completion {
namespace {

// `type` is written unquoted as an enumeration member. The word replaces an empty help text
// because CompletionResult does not accept an empty tooltip.
std::string results(const std::vector<Candidate>& list, std::string_view type) {
  std::string out;
  for (const auto& c : list)
    out +=
        fmt::format("                [CompletionResult]::new({0}, {0}, [CompletionResultType]::{1}, {2})\n",
                    single_quoted(c.word), type, single_quoted(c.help.empty() ? c.word : c.help));
  return out;
}

}  // namespace

std::string powershell_script(const opts::CommandSpec& root) {
  const auto all = nodes(root);
  const Lookup table = lookup(all);
  // The `using` statements come first because PowerShell requires them ahead of other statements
  // in a script.
  std::string out = fmt::format(
      "using namespace System.Management.Automation\n"
      "using namespace System.Management.Automation.Language\n\n"
      "Register-ArgumentCompleter -Native -CommandName {} -ScriptBlock {{\n"
      "    param($wordToComplete, $commandAst, $cursorPosition)\n\n"
      "    $steps = @{{",
      single_quoted(root.name));
  for (const auto& [key, to] : table.steps)
    out += fmt::format("\n        {} = {}", single_quoted(key), single_quoted(to));
  out += "\n    }\n    $takesValue = @{";
  // Only the presence of a key counts here; the script tests it with ContainsKey.
  for (const auto& key : table.takes_value) out += fmt::format("\n        {} = $true", single_quoted(key));
  out += "\n    }\n    $values = @{";
  for (const auto& [key, values] : table.values) {
    out += fmt::format("\n        {} = @(", single_quoted(key));
    // The separator goes before each value except the first, giving `'a', 'b'`.
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + single_quoted(values[i]);
    out += ")";
  }
  // The strict comparison with the cursor leaves out a word that ends right at it. In `zembu bu`
  // with the cursor at 8, `zembu` ends at 5 and is kept, while `bu` ends at 8 and is still being
  // completed; after a blank the cursor is at 9 and `bu` counts as typed. Listed values are tested
  // before `$takesValue`, whose bare return offers nothing for a free value.
  out += fmt::format(
      "\n    }}\n\n"
      "    # The words before the one being completed.\n"
      "    $words = @($commandAst.CommandElements |\n"
      "        Where-Object {{ $_.Extent.EndOffset -lt $cursorPosition }} | ForEach-Object {{ $_.ToString() "
      "}})\n"
      "    $command = {}\n"
      "    $skip = $false\n"
      "    for ($i = 1; $i -lt $words.Count; $i++) {{\n"
      "        if ($skip) {{ $skip = $false; continue }}\n"
      "        $key = $command + ',' + $words[$i]\n"
      "        if ($steps.ContainsKey($key)) {{ $command = $steps[$key] }}\n"
      "        elseif ($takesValue.ContainsKey($key)) {{ $skip = $true }}\n"
      "    }}\n"
      "    $at = $command + ',' + $words[$words.Count - 1]\n"
      "    if ($values.ContainsKey($at)) {{\n"
      "        $values[$at] | Where-Object {{ $_ -like \"$wordToComplete*\" }} |\n"
      "            ForEach-Object {{ [CompletionResult]::new($_, $_, [CompletionResultType]::ParameterValue, "
      "$_) }}\n"
      "        return\n"
      "    }}\n"
      "    if ($takesValue.ContainsKey($at)) {{ return }}\n\n"
      "    $completions = @(switch ($command) {{\n",
      single_quoted(root.name));
  // Each command becomes one switch arm holding both lists, and a leading dash in the current word
  // picks the options. `break` ends the switch after the match, and the results that arm emits are
  // collected into `$completions`.
  for (const auto& node : all)
    out += fmt::format(
        "        {} {{\n"
        "            if ($wordToComplete.StartsWith('-')) {{\n{}            }} else {{\n{}            }}\n"
        "            break\n"
        "        }}\n",
        single_quoted(node.key), results(option_candidates(*node.command), "ParameterName"),
        results(word_candidates(*node.command), "ParameterValue"));
  // The arms emit every candidate of the command, so the prefix filter is applied here, once for
  // options and words alike. Sorting makes the order of declaration irrelevant; listed option
  // values returned earlier and keep their order.
  out +=
      "    })\n\n"
      "    $completions.Where{ $_.CompletionText -like \"$wordToComplete*\" } |\n"
      "        Sort-Object -Property ListItemText\n"
      "}\n";
  return out;
}

}  // namespace zembu::command::completion
