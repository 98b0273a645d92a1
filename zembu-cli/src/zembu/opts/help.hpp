// The help layout of every command: the command's help page, when it has one, above the parser's
// own help (description, usage, arguments, options, subcommands). An option may have a long help
// besides its one-line help: --help and `zembu help` show the long one, -h the short one.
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
  /// Shows `text` as the help of `option` in the long help.
  void set_long_help(const CLI::Option* option, std::string text) { long_help_[option] = std::move(text); }
  /// Shows `line` ("zembu bucket delete [OPTIONS] ...") as the usage line of `app`, in place of the
  /// one made from its declaration.
  void set_usage(const CLI::App* app, std::string line) { usage_[app] = std::move(line); }
  /// Whether the helps shown from now on are the long ones.
  void show_long_help(bool on) { long_ = on; }
  /// Whether the pages keep their colours; when not, they are shown plain.
  void colour_pages(bool on) { page_colour_ = on; }
  /// The help of `app`, called `name` in its usage line, with its page rendered above it.
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
  std::string make_option_desc(const CLI::Option* option) const override;
  /// The parser's own, but with the options an option needs or excludes listed by name: the parser
  /// keeps them in the order of their addresses, which differs from run to run of a program.
  std::string make_option_opts(const CLI::Option* option) const override;
  std::string make_usage(const CLI::App* app, std::string name) const override;

 private:
  std::map<const CLI::App*, HelpPage> pages_;
  std::map<const CLI::Option*, std::string> long_help_;
  std::map<const CLI::App*, std::string> usage_;
  bool long_ = false;
  bool page_colour_ = true;
};

/// Gives `option`, declared on `app`, the long help `text` (paragraphs apart by a blank line). Only
/// a command shown by a HelpFormatter has long helps; elsewhere this does nothing.
void set_long_help(const CLI::App& app, const CLI::Option& option, std::string text);

/// Gives `app` the fixed usage line `line`, the same whichever way the command was reached. Only a
/// command shown by a HelpFormatter has one; elsewhere this does nothing.
void set_usage(const CLI::App& app, std::string line);

}  // namespace zembu::opts
