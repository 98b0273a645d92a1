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
//   command/<family>.hpp one handler per subcommand, all named `run`, in namespace
//                        zembu::command::<family>:
//                          dispatch::Result run(const XList& options, dispatch::Env& env);
//                        The frame calls the overload that matches the chosen record (dispatch::run_family).
//                        A handler must not call another family's handler.
//
// A handler reaches the shared state through the owners' own interfaces, never through globals of its
// own: the context store through zembu::config::Context::get() (exclusive access; never call it again
// while holding it), the configuration view through zembu::config::Config::get() / get_all(), and the
// terminal through the stateless zembu::utils::ui::printer::Printer with the Output the user chose.
// What differs from run to run is in Env.
#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <zembu/error.hpp>
#include <zembu/utils/error.hpp>

namespace zembu::opts {
struct Opts;
}

namespace zembu::dispatch {

/// What a handler returns: success, or the command-layer error that the exit path prints.
using Result = std::expected<void, utils::error::Error>;

/// What the dispatcher hands every handler besides its own options.
struct Env {
  /// The application token given with --token for this run, already in the context store as the
  /// run's token (which no save writes to the file); the dispatcher takes it out after a success.
  std::optional<std::string> token;
};

/// Runs the handler of the chosen subcommand of a family record through `handlers`, a generic
/// callable that forwards to the family's `run` overloads, e.g.
///   run_family(shim, env, [](const auto& r, Env& e) { return command::config::run(r, e); });
/// The empty record (no subcommand, which the parser refuses before) is the error
/// "A subcommand is required but one was not provided.".
template <class Shim, class Handlers>
Result run_family(const Shim& shim, Env& env, Handlers&& handlers) {
  return std::visit(
      [&](const auto& record) -> Result {
        if constexpr (std::same_as<std::decay_t<decltype(record)>, std::monostate>)
          return std::unexpected(
              utils::error::Error::custom("A subcommand is required but one was not provided."));
        else
          return handlers(record, env);
      },
      shim.command);
}

/// Runs the command chosen in `opts`: puts --token into the context store, runs the handler, and after
/// a success with --token takes the token out of the context store again.
std::expected<void, Error> execute_command(opts::Opts& opts);

}  // namespace zembu::dispatch
