#include <zembu/opts/help.hpp>

namespace zembu::opts {

std::string HelpFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
  std::string help;
  if (auto found = pages_.find(app); found != pages_.end() && mode != CLI::AppFormatMode::Sub)
    help = rendered_page(found->second);
  // Hidden options form a group of their own, which leaves an extra blank line behind the options.
  std::string listing = CLI::Formatter::make_help(app, std::move(name), mode);
  for (auto at = listing.find("\n\n\n"); at != std::string::npos; at = listing.find("\n\n\n", at))
    listing.erase(at, 1);
  return help + listing;
}

}  // namespace zembu::opts
