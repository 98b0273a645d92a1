#include <fmt/format.h>

#include <zembu/command/auth.hpp>
#include <zembu/command/completion.hpp>
#include <zembu/command/config.hpp>
#include <zembu/command/debug.hpp>
#include <zembu/command/feature.hpp>
#include <zembu/config/context.hpp>
#include <zembu/dispatch.hpp>
#include <zembu/opts/opts.hpp>
#include <zembu/utils/fatal.hpp>
#include <zembu/utils/ui/printer.hpp>

namespace zembu::dispatch {
namespace {

using utils::error::Error;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

/// A command whose handlers are not part of this build fails, rather than doing nothing.
Result not_available(opts::Command command) {
  const opts::CommandInfo& info = opts::command_info(command);
  if (command == opts::Command::Data)
    utils::ui::printer::Printer::println_warn(
        "`zembu data` is deprecated (run `zembu data --help` for more)");
  return std::unexpected(
      Error::custom(info.family ? fmt::format("The {} commands are not available in this build", info.name)
                                : fmt::format("The {} command is not available in this build", info.name)));
}

Result run_command(const opts::SubCommand& command, Env& env) {
  return std::visit(
      Overloaded{
          [](const std::monostate&) -> Result {
            return std::unexpected(Error::custom("A subcommand is required but one was not provided."));
          },
          [](const opts::Pending& pending) { return not_available(pending.command); },
          [](const opts::token::TokenShim&) { return not_available(opts::Command::Token); },
          [](const opts::Login&) { return not_available(opts::Command::Login); },
          [](const opts::Me&) { return not_available(opts::Command::Me); },
          [](const opts::Upgrade&) { return not_available(opts::Command::Upgrade); },
          [&](const opts::Logout& logout) { return command::auth::run(logout, env); },
          [&](const opts::Completion& completion) { return command::completion::run(completion, env); },
          [&](const opts::Debug& debug) { return command::debug::run(debug, env); },
          [&](const opts::config::ConfigShim& shim) {
            return run_family(shim, env, [](const auto& r, Env& e) { return command::config::run(r, e); });
          },
          [&](const opts::feature::FeatureShim& shim) {
            return run_family(shim, env, [](const auto& r, Env& e) { return command::feature::run(r, e); });
          },
      },
      command);
}

}  // namespace

std::expected<void, zembu::Error> execute_command(opts::Opts& opts) {
  Env env{opts.token};
  // The token is for this run only: it never reaches context.json unless a login keeps it.
  if (opts.token) config::Context::get()->set_run_token(*opts.token);
  if (auto done = run_command(opts.command, env); !done)
    return std::unexpected(zembu::Error(std::move(done.error())));
  if (opts.token) {
    // A successful run with a token of its own leaves no application token behind.
    auto context = config::Context::get();
    if (context->drop_app_token() && !context->save()) utils::fatal("Unexpected error");
  }
  return {};
}

}  // namespace zembu::dispatch
