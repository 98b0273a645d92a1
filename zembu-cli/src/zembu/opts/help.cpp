/*
 * Builds command help on top of CLI11's formatter. make_help gets the listing from the base class,
 * which calls back into the overrides here for usage, option names and descriptions, then tidies
 * the blank lines and puts the page on top. Fixed usage lines and long helps are looked up by the
 * address of the app or option. The free setters find the formatter through the app, so a
 * HelpFormatter must be installed before they are called.
 */
#include <algorithm>
#include <descriptor/ansi.hpp>
#include <set>
#include <vector>
#include <zembu/opts/help.hpp>

namespace zembu::opts {

std::string HelpFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
  std::string help;
  // In Sub mode the command is being expanded inside its parent's help, where a whole page would
  // be out of place.
  if (auto found = pages_.find(app); found != pages_.end() && mode != CLI::AppFormatMode::Sub)
    help = page_colour_ ? rendered_page(found->second)
                        : descriptor::strip_ansi(rendered_page(found->second), descriptor::Keep::LineFeed);
  // Hidden options form a group of their own, which leaves an extra blank line behind the options.
  std::string listing = CLI::Formatter::make_help(app, std::move(name), mode);
  // The search resumes at the same position because a run may still be too long there: four line
  // feeds become three, then two, which is one blank line.
  for (auto at = listing.find("\n\n\n"); at != std::string::npos; at = listing.find("\n\n\n", at))
    listing.erase(at, 1);
  // The blank line between two paragraphs of a long help is indented like the text: left empty.
  for (auto at = listing.find("\n "); at != std::string::npos; at = listing.find("\n ", at + 1)) {
    // With a line feed at 10, spaces at 11 to 13 and a line feed at 14, end is 14 and three
    // characters go. Spaces that end the text have no line feed after them and stay.
    const auto end = listing.find_first_not_of(' ', at + 1);
    if (end != std::string::npos && listing[end] == '\n') listing.erase(at + 1, end - at - 1);
  }
  return help + listing;
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
  // In short mode, or for an option with no long text, the one-line description is used.
  if (long_)
    if (auto found = long_help_.find(option); found != long_help_.end()) return found->second;
  return CLI::Formatter::make_option_desc(option);
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  std::string text = CLI::Formatter::make_option_opts(option);
  const auto& needs = option->get_needs();
  const auto& excludes = option->get_excludes();
  // An option with a text of its own gets that text from CLI11 in place of the generated one, so
  // there are no lists to rebuild.
  if (!option->get_option_text().empty() || (needs.empty() && excludes.empty())) return text;
  // Writes a list in CLI11's shape but sorted by name: needing --b and --a gives " Needs: --a
  // --b".
  const auto listed = [this](const std::string& label, const std::set<CLI::Option*>& options) {
    std::vector<std::string> names;
    for (const CLI::Option* other : options) names.push_back(other->get_name());
    std::ranges::sort(names);
    std::string list = " " + get_label(label) + ":";
    for (const std::string& name : names) list += " " + name;
    return list;
  };
  // Both lists end the parser's text, needs first.
  text.erase(text.rfind(" " + get_label(needs.empty() ? "Excludes" : "Needs") + ":"));
  // The cut above was made at the first label present, so cutting at Needs also removed any
  // Excludes list; both are written anew here.
  if (!needs.empty()) text += listed("Needs", needs);
  if (!excludes.empty()) text += listed("Excludes", excludes);
  return text;
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
  if (auto found = usage_.find(app); found != usage_.end())
    return get_label("Usage") + ": " + found->second + "\n";
  return CLI::Formatter::make_usage(app, std::move(name));
}

// The cast gives null for any other kind of formatter, and the line is then dropped. The line is
// kept under the app's address, so `app` must be the very object whose help is shown.
void set_usage(const CLI::App& app, std::string line) {
  if (auto* formatter = dynamic_cast<HelpFormatter*>(app.get_formatter().get()))
    formatter->set_usage(&app, std::move(line));
}

void set_long_help(const CLI::App& app, const CLI::Option& option, std::string text) {
  if (auto* formatter = dynamic_cast<HelpFormatter*>(app.get_formatter().get()))
    formatter->set_long_help(&option, std::move(text));
}

}  // namespace zembu::opts
