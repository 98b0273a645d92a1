// The help layout of every command: the command's help page, when it has one, above the parser's
// own help (description, usage, arguments, options, subcommands).
#pragma once

#include <CLI/App.hpp>
#include <CLI/Formatter.hpp>
#include <map>
#include <string>
#include <zembu/opts/help_pages.hpp>

namespace zembu::opts {

class HelpFormatter final : public CLI::Formatter {
 public:
  /// Shows `page` above the help of `app`.
  void set_page(const CLI::App* app, HelpPage page) { pages_[app] = page; }
  /// The help of `app`, called `name` in its usage line, with its page rendered above it.
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;

 private:
  std::map<const CLI::App*, HelpPage> pages_;
};

}  // namespace zembu::opts
