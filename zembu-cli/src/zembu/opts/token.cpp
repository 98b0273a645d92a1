/*
 * Declares the subcommands that create, delete, renew and list application tokens. Each binds its
 * options into a record of its own, and the record of the subcommand the user picks ends up in
 * `shim.command`, which the caller reads after parsing. `shim` is captured by reference and must
 * live until then.
 */
#include <CLI/App.hpp>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/subcommand.hpp>
#include <zembu/opts/token.hpp>

namespace zembu::opts::token {

void add_token_commands(CLI::App& family, TokenShim& shim) {
  add_variant_command<TokenCreate>(
      family, "create", "Create an application token", shim, [](CLI::App& app, TokenCreate& r) {
        app.add_option("NAME", r.name, "Token's name")->required();
        // The role has no default: leaving it out is a parse error, while the label selector below
        // may be omitted.
        utils::add_arg(app, "-r,--role", r.role, "ROLE",
                       "Operator role gives all access, read role only allow to access "
                       "job's APIs. DEPRECATED VALUES: \"read\", \"operator\" => replaced "
                       "by \"model_forge_read\", \"model_forge_operator\"")
            ->required();
        utils::add_arg(app, "-l,--label-selector", r.label_selector, "name=value",
                       "Only jobs with this label's name and value will be accessible "
                       "using this token");
        utils::add_output(app, r.output);
      });
  add_variant_command<TokenDelete>(
      family, "delete", "Delete an application token", shim,
      [](CLI::App& app, TokenDelete& r) { app.add_option("ID", r.id, "Token to delete")->required(); });
  // Renew names an existing token by ID as delete does, but also takes an output option.
  add_variant_command<TokenRenew>(family, "renew", "Renew an application token", shim,
                                  [](CLI::App& app, TokenRenew& r) {
                                    app.add_option("ID", r.id, "Token to renew")->required();
                                    utils::add_output(app, r.output);
                                  });
  // The alias is set on the returned subcommand, so `ls` and `list` fill the same record.
  add_variant_command<TokenList>(
      family, "list", "List application tokens", shim,
      [](CLI::App& app, TokenList& r) { utils::add_list_output(app, r.output, utils::kNoFields); })
      ->alias("ls");
}

}  // namespace zembu::opts::token
