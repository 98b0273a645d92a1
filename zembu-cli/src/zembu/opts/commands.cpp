/*
 * Turns one entry of the command table into a parser subcommand bound to its record in Opts.
 * declare_command picks the record type and its binder by `info.id` alone; the entry's name and
 * help are only passed on. A family's binder declares a further level of commands into its own
 * shim, while single commands such as login bind their options straight to record fields. The
 * store and settings commands are handed on to declare_store_command.
 */
#include <CLI/App.hpp>
#include <CLI/Option.hpp>
#include <CLI/Validators.hpp>
#include <algorithm>
#include <utility>
#include <zembu/opts/commands.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts {
namespace {

void declare_completion(CLI::App& app, Completion& completion) {
  // IsMember compares against strings, so the names are copied into a vector of them, built once
  // on the first call.
  static const std::vector<std::string> shells(kShellNames.begin(), kShellNames.end());
  app.add_option_function<std::string>(
         "SHELL",
         [&completion](const std::string& name) {
           // The name's position is the enum value: the first name gives the Shell numbered 0, the
           // third the one numbered 2. kShellNames and Shell must therefore keep the same order.
           // CLI11 runs the IsMember check before this callback, so the search cannot miss.
           const auto at = std::ranges::find(kShellNames, name) - kShellNames.begin();
           completion.shell = static_cast<Shell>(at);
         },
         "Shell name (bash, fish, zsh, powershell)")
      ->required()
      ->check(CLI::IsMember(shells));
}

void declare_login(CLI::App& app, Login& login) {
  // The callback holds a reference to the record, which must stay in place until parsing is over.
  // Without -u it does not run and `username` keeps its initial value.
  app.add_option_function<std::string>(
         "-u,--username", [&login](const std::string& name) { login.username = name; }, "OpenStack username")
      ->type_name("USERNAME");
  secret::add_password_options(app, login.password);
}

void declare_debug(CLI::App& app, Debug& debug) {
  // Not marked required, so `debug` also parses without an id and leaves `session_id` as it was.
  app.add_option_function<std::string>(
      "SESSION_ID", [&debug](const std::string& id) { debug.session_id = id; }, "Command session id");
}

}  // namespace

CLI::App* declare_command(CLI::App& root, const CommandInfo& info, Opts& opts) {
  std::string name(info.name), help(info.help);
  switch (info.id) {
    case Command::App:
      return add_variant_command<app::AppShim>(root, name, help, opts, app::add_app_commands);
    case Command::Job:
      return add_variant_command<job::JobShim>(root, name, help, opts, job::add_job_commands);
    case Command::Notebook:
      return add_variant_command<notebook::NotebookShim>(root, name, help, opts,
                                                         notebook::add_notebook_commands);
    case Command::Registry:
      return add_variant_command<registry::RegistryShim>(root, name, help, opts,
                                                         registry::add_registry_commands);
    case Command::Token:
      return add_variant_command<token::TokenShim>(root, name, help, opts, token::add_token_commands);
    case Command::Login:
      return add_variant_command<Login>(root, name, help, opts, declare_login);
    case Command::Logout:
      return add_variant_command<Logout>(root, name, help, opts, [](CLI::App&, Logout&) {});
    case Command::Me:
      return add_variant_command<Me>(root, name, help, opts,
                                     [](CLI::App& app, Me& me) { utils::add_output(app, me.output); });
    case Command::Upgrade:
      return add_variant_command<Upgrade>(root, name, help, opts, [](CLI::App& app, Upgrade& upgrade) {
        app.add_flag("-f,--force", upgrade.force, "Force upgrade");
      });
    case Command::Completion:
      return add_variant_command<Completion>(root, name, help, opts, declare_completion);
    case Command::Debug:
      return add_variant_command<Debug>(root, name, help, opts, declare_debug);
    // These labels must match the cases of declare_store_command, which switches on the same id
    // again and has no answer for others.
    case Command::Data:
    case Command::Bucket:
    case Command::Datastore:
    case Command::Volume:
    case Command::Config:
    case Command::Feature:
    case Command::Capabilities:
      return declare_store_command(root, info, opts);
    case Command::PartnerAdmin:
      return add_variant_command<partner_admin::PartnerAdminShim>(root, name, help, opts,
                                                                  partner_admin::add_partner_admin_commands);
  }
  // Reached only by an id without a case, which is undefined behaviour; a new Command needs its
  // case above.
  std::unreachable();
}

}  // namespace zembu::opts
