// The command dispatcher: runs the one command chosen on the command line and turns its failure
// into the program's error, which the exit path prints.
//
// How a command family plugs in (each family owns two headers):
//
//   opts/<family>.hpp    namespace zembu::opts::<family> (e.g. zembu::opts::config, ConfigShim,
//                        add_config_commands): the options: one plain record per subcommand (a default on
//                        every member, `bool operator==(const X&) const = default;`), the family's record
//                          struct <Family>Shim { std::variant<std::monostate, XList, XGet, ...> command; };
//                        and one function that declares the subcommands under the family's command,
//                        which the frame has already created with its name and help text:
//                          void add_<family>_commands(CLI::App& family, <Family>Shim& shim);
//                        Use opts::add_variant_command (opts/subcommand.hpp) for each subcommand: it
//                        binds the options into a record and stores that record in `shim.command`
//                        when the subcommand is chosen. Do not add --token or --no-color: the frame
//                        adds them to every command once the tree is complete. Declare a fixed list of
//                        accepted values with ->check(CLI::IsMember({...})): completion scripts offer them.
//                        A list command keeps -o and --fields in one utils::ListOutput
//                        (utils::add_list_output) and its paging in utils::PageParams.
//   command/<family>.hpp one handler per subcommand, all named `run`, in namespace
//                        zembu::command::<family>; a family that talks to the platform also takes the
//                        client, which the dispatcher built for this one call:
//                          dispatch::Result run(const XList& options, dispatch::Env& env);
//                          dispatch::Result run(const XList& options, dispatch::Env& env,
//                                               const zembu_common::ai::dez::DezClient& client);
//                        The frame calls the overload that matches the chosen record (run_family, or
//                        run_family_with_client). A list handler prints through command::print_listing
//                        (command/listing.hpp). A handler must not call another family's handler.
//
// A handler reaches the shared state through the owners' own interfaces, never through globals of its
// own: the context store through env.context, which the dispatcher holds for the whole run (its lock
// is not re-entrant: never call zembu::config::Context::get() below the dispatcher), the
// configuration view through zembu::config::Config::get() / get_all(), and the terminal through the
// stateless zembu::utils::ui::printer::Printer with the Output the user chose.
#pragma once

#include <concepts>
#include <expected>
#include <utility>
#include <variant>
#include <zembu/client.hpp>
#include <zembu/error.hpp>
#include <zembu/utils/error.hpp>

namespace zembu::opts {
struct Opts;
}
namespace zembu::config {
class Context;
}

namespace zembu::dispatch {

/// What a handler returns: success, or the command-layer error that the exit path prints.
using Result = std::expected<void, utils::error::Error>;
/// What a command returns: success, or the error of the whole command.
using Done = std::expected<void, zembu::Error>;

/// What the dispatcher hands every handler besides its own options.
struct Env {
  /// The context store, held by the dispatcher from start to end of the run. Its --token, if any,
  /// is already the run's token, which no save writes to the file.
  config::Context& context;
};

/// The error of a family record without a subcommand, which the parser refuses before.
inline utils::error::Error missing_subcommand() {
  return utils::error::Error::custom("A subcommand is required but one was not provided.");
}

/// Runs the handler of the chosen subcommand of a family record through `handlers`, a generic
/// callable that forwards to the family's `run` overloads, e.g.
///   run_family(shim, env, [](const auto& r, Env& e) { return command::config::run(r, e); });
template <class Shim, class Handlers>
Result run_family(const Shim& shim, Env& env, Handlers&& handlers) {
  return std::visit(
      [&](const auto& record) -> Result {
        if constexpr (std::same_as<std::decay_t<decltype(record)>, std::monostate>)
          return std::unexpected(missing_subcommand());
        else
          return handlers(record, env);
      },
      shim.command);
}

/// How a command's platform client is built from the held context store.
using ClientBuilder =
    std::expected<zembu_common::ai::dez::DezClient, zembu::Error> (*)(const config::Context&);

/// Runs a family that talks to the platform: once the subcommand is known, builds the client (once)
/// and lends it to the handler for its call, e.g.
///   run_family_with_client(shim, env, [](const auto& r, Env& e, const DezClient& c) {
///     return command::app::run(r, e, c);
///   });
/// A construction that fails is the command's error as construction reports it, with no
/// command-layer prefix, and no handler runs; a handler's failure is the command-layer error.
template <class Shim, class Handlers>
Done run_family_with_client(const Shim& shim, Env& env, Handlers&& handlers,
                            ClientBuilder build = &client::build_dez_client) {
  return std::visit(
      [&](const auto& record) -> Done {
        if constexpr (std::same_as<std::decay_t<decltype(record)>, std::monostate>) {
          return std::unexpected(missing_subcommand());
        } else {
          auto client = build(env.context);
          if (!client) return std::unexpected(std::move(client.error()));
          return Result(handlers(record, env, std::as_const(*client)));
        }
      },
      shim.command);
}

/// Runs the command chosen in `opts`: takes the context store for the run, puts --token into it,
/// runs the handler, and after a success with --token takes the token out of the store again.
Done execute_command(opts::Opts& opts);

}  // namespace zembu::dispatch
