/*
 * Creates, renews, deletes and lists platform tokens, one request handler per subcommand. Creating
 * and renewing both end in the same helper, which wraps the token so that its value is shown;
 * listing passes the tokens on without that wrapper.
 */
#include <zembu/command/token/token.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/ai/account.hpp>
#include <zembu_grpc/revealed_token.hpp>

namespace zembu::command::token {
namespace {

namespace api = zembu_common::ai::dez;
namespace v1 = zembu_grpc::ai::v1;
using utils::ui::printer::Printer;

/// The token the platform gave back, printed once with its value in clear.
dispatch::Result print_new(std::expected<v1::Token, zembu_common::ai::error::Error> token,
                           const std::optional<opts::utils::OutputObject>& output) {
  if (!token) return std::unexpected(utils::error::Error(std::move(token.error())));
  const auto form = output.value_or(opts::utils::OutputObject::Description).into_output();
  // The wrapper is what reveals the value; printing the bare token here would leave the user
  // without it.
  return utils::ui::printer::printed(
      Printer::print_object(zembu_grpc::RevealedToken{std::move(*token)}, form));
}

}  // namespace

dispatch::Result run(const opts::token::TokenCreate& o, dispatch::Env&, const Client& client) {
  // A label selector that was not given stays unset instead of becoming empty text.
  const v1::TokenSpec spec{
      .label_selector = o.label_selector ? std::optional(o.label_selector->text()) : std::nullopt,
      .name = o.name,
      .role = o.role.platform_role()};
  return print_new(api::token_create(client, spec), o.output);
}

// Deletes without asking and prints nothing on success.
dispatch::Result run(const opts::token::TokenDelete& o, dispatch::Env&, const Client& client) {
  if (auto done = api::token_delete(client, o.id); !done)
    return std::unexpected(utils::error::Error(std::move(done.error())));
  return {};
}

dispatch::Result run(const opts::token::TokenRenew& o, dispatch::Env&, const Client& client) {
  return print_new(api::token_renew(client, o.id), o.output);
}

// Rows go to the printer as a stream, not as one collected list.
dispatch::Result run(const opts::token::TokenList& o, dispatch::Env&, const Client& client) {
  return Printer::print_stream(api::token_list_all(client), o.output.into_output());
}

}  // namespace zembu::command::token
