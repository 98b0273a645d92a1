/*
 * Declares the subcommands that manage private registries, each filling its own record with the
 * options bound to it. Parsing only stores text and flags; the chosen record then replaces
 * whatever `shim.command` held. Add and update share the username and password declarations, so
 * those options are spelled alike in both.
 */
#include <CLI/App.hpp>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/registry.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts::registry {

namespace {

void add_username(CLI::App& app, std::optional<std::string>& username) {
  app.add_option("-u,--username", username, "Registry username")->type_name("USERNAME");
}

}  // namespace

// `shim` is kept by reference in callbacks that run during parsing, so it must outlive the parse.
void add_registry_commands(CLI::App& family, RegistryShim& shim) {
  add_variant_command<RegistryAdd>(family, "add", "Add a private registry", shim,
                                   [](CLI::App& app, RegistryAdd& r) {
                                     app.add_option("URL", r.url, "Docker registry URL")->required();
                                     add_username(app, r.username);
                                     // Only binds the password options: the environment variable
                                     // or standard input they point to is read later, by
                                     // `secret::resolve`.
                                     secret::add_password_options(app, r.password);
                                     utils::add_output(app, r.output);
                                   });
  add_variant_command<RegistryUpdate>(
      family, "update", "Update a private registry", shim, [](CLI::App& app, RegistryUpdate& r) {
        app.add_option("ID", r.id, "Registry id")->required();
        // The URL is a required positional in add but an option here, since the positional is the
        // registry's ID.
        app.add_option("--url", r.url, "Docker registry URL")->type_name("URL");
        add_username(app, r.username);
        secret::add_password_options(app, r.password);
      });
  add_variant_command<RegistryDelete>(
      family, "delete", "Delete a private registry", shim,
      [](CLI::App& app, RegistryDelete& r) { app.add_option("ID", r.id, "Registry id")->required(); });
  add_variant_command<RegistryGet>(family, "get", "Get private registry details", shim,
                                   [](CLI::App& app, RegistryGet& r) {
                                     app.add_option("ID", r.id, "Registry id")->required();
                                     utils::add_output(app, r.output);
                                   });
  // `add_variant_command` returns the subcommand, which lets the alias be chained on.
  add_variant_command<RegistryList>(
      family, "list", "List registries", shim,
      [](CLI::App& app, RegistryList& r) { utils::add_list_output(app, r.output, utils::kNoFields); })
      ->alias("ls");
}

}  // namespace zembu::opts::registry
