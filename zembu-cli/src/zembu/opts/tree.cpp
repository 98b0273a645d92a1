/*
 * Copies the parser's command tree depth first into plain CommandSpec values, reading declarations
 * without parsing anything. Accepted values are recovered from the type-name text, where a list
 * check has written them between braces.
 */
#include <CLI/App.hpp>
#include <ranges>
#include <string_view>
#include <zembu/opts/tree.hpp>

namespace zembu::opts {
namespace {

/// The accepted values that a list check adds to an option's type name: "TEXT:{json,yaml}".
std::vector<std::string> listed_values(const std::string& type_name) {
  // For "ORDER:{asc,desc}" the braces are at 6 and 15, so the 8 characters between them split into
  // "asc" and "desc".
  const auto open = type_name.find('{');
  const auto close = type_name.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  std::vector<std::string> values;
  for (auto part : std::string_view(type_name).substr(open + 1, close - open - 1) | std::views::split(','))
    if (!part.empty()) values.emplace_back(part.begin(), part.end());
  return values;
}

}  // namespace

CommandSpec walk(const CLI::App& app) {
  CommandSpec command{app.get_name(), app.get_aliases(), app.get_description(), {}, {}, {}};
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_group().empty()) continue;  // hidden
    if (opt->get_positional()) {
      auto values = listed_values(opt->get_type_name());
      command.values.insert(command.values.end(), values.begin(), values.end());
      continue;
    }
    // A flag expects at most zero arguments, which is how it is told from an option with a value.
    OptionSpec option{
        {}, opt->get_description(), opt->get_expected_max() != 0, listed_values(opt->get_type_name())};
    for (const auto& name : opt->get_lnames()) option.spellings.push_back("--" + name);
    for (const auto& name : opt->get_snames()) option.spellings.push_back("-" + name);
    command.options.push_back(std::move(option));
  }
  // The always-true filter matters: without a filter the parser returns only the subcommands it
  // has parsed.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    if (!sub->get_name().empty() && !sub->get_group().empty()) command.subcommands.push_back(walk(*sub));
  return command;
}

}  // namespace zembu::opts
