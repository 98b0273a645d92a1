/*
 * Asks the platform for the current user and prints the reply; a failed request is returned before
 * anything is printed.
 */
#include <zembu/command/me.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/ai/account.hpp>

namespace zembu::command::me {

dispatch::Result run(const opts::Me& o, dispatch::Env&, const zembu_common::ai::dez::DezClient& client) {
  using utils::ui::printer::Printer;
  auto me = zembu_common::ai::dez::me(client);
  if (!me) return std::unexpected(utils::error::Error(std::move(me.error())));
  // An absent -o falls back here, not in the option parser.
  const auto form = o.output.value_or(opts::utils::OutputObject::Description).into_output();
  return utils::ui::printer::printed(Printer::print_object(*me, form));
}

}  // namespace zembu::command::me
