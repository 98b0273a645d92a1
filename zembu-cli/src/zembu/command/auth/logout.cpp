#include <cstdio>
#include <zembu/command/auth/auth.hpp>
#include <zembu/config/context.hpp>
#include <zembu/config/view.hpp>
#include <zembu/utils/fatal.hpp>
#include <zembu/utils/ui/printer.hpp>

namespace zembu::command::auth {

dispatch::Result run(const opts::Logout&, dispatch::Env& env) {
  // Forgetting every configuration's tokens needs no configuration, but the current one is taken as
  // login takes it: a missing or broken config.json is then reported here as by every other command.
  (void)config::Config::get();
  env.context.logout(false);
  if (auto saved = env.context.save(); !saved) return std::unexpected(utils::error::Error(saved.error()));
  print_outcome("You are now logged out.");
  return {};
}

void print_outcome(std::string_view message) {
  if (std::fputs("\n", stdout) == EOF) utils::fatal("can't write on stdout");
  utils::ui::printer::Printer::println_success(message);
}

}  // namespace zembu::command::auth
