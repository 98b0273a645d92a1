/*
 * Runs the one command chosen on the command line and returns success or the error of the whole
 * command. execute_command takes the context store, puts a --token into it and passes the options
 * with an Env around the store to run_command, which picks a branch by the type held in
 * options.command. Family branches go on to run_family or run_family_with_client, which make the
 * second choice, that of the subcommand. The token has to be in the store before a branch builds a
 * client from it, and the store is tidied only after the command has succeeded.
 */
#include <fmt/format.h>

#include <zembu/command/app/app.hpp>
#include <zembu/command/auth/auth.hpp>
#include <zembu/command/bucket/command.hpp>
#include <zembu/command/capabilities/capabilities.hpp>
#include <zembu/command/completion.hpp>
#include <zembu/command/config.hpp>
#include <zembu/command/data/family.hpp>
#include <zembu/command/datastore/options.hpp>
#include <zembu/command/debug.hpp>
#include <zembu/command/feature.hpp>
#include <zembu/command/framework/framework.hpp>
#include <zembu/command/image/image.hpp>
#include <zembu/command/job/job.hpp>
#include <zembu/command/me.hpp>
#include <zembu/command/notebook/notebook.hpp>
#include <zembu/command/qpu_flavor/qpu_flavor.hpp>
#include <zembu/command/registry/registry.hpp>
#include <zembu/command/token/token.hpp>
#include <zembu/command/upgrade.hpp>
#include <zembu/command/volume/volume.hpp>
#include <zembu/config/context.hpp>
#include <zembu/dispatch.hpp>
#include <zembu/opts/opts.hpp>
#include <zembu/transfer/store.hpp>
#include <zembu/utils/fatal.hpp>
#include <zembu/utils/ui/printer.hpp>

namespace zembu::dispatch {
namespace {

using utils::error::Error;

// Merges several lambdas into one callable by inheriting their call operators, so std::visit
// selects the branch by overload resolution on the alternative held. The using declaration is
// needed because operators from different bases would otherwise be ambiguous. An alternative that
// no lambda accepts stops the build instead of being skipped at run time.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Clang 16 does not deduce an aggregate's arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

/// The one DataCommand of a `data` or `bucket` run: the client, the fixed retry policy and the -v count.
transfer::DataCommand data_command(const command::datastore::Client& client, const opts::Opts& options) {
  return {.client = client, .retry_policy = transfer::kRetryPolicy, .verbosity = options.verbose};
}

/// Runs the chosen command. A handler's failure is the command-layer kind of the command's error;
/// a family that talks to the platform builds its client through run_family_with_client.
Done run_command(const opts::Opts& options, Env& env) {
  // The declared return type Done matters: std::visit needs one common type, while some handlers
  // return Result. The conversion wraps a handler's utils error in the Utils kind of zembu::Error.
  return std::visit(
      Overloaded{
          [](const std::monostate&) -> Done { return std::unexpected(missing_subcommand()); },
          [&](const opts::app::AppShim& shim) -> Done {
            // Two choices are made here: this branch fixes the family, then run_family_with_client
            // visits shim.command and calls the generic lambda with the concrete record as `r`, so
            // overload resolution finds the matching `run`. The client lives only for that call,
            // so a handler must not keep a reference to it.
            return run_family_with_client(shim, env,
                                          [](const auto& r, Env& e, const command::app::Client& c) {
                                            return command::app::run(r, e, c);
                                          });
          },
          [&](const opts::job::JobShim& shim) -> Done {
            return run_family_with_client(shim, env,
                                          [](const auto& r, Env& e, const command::job::Client& c) {
                                            return command::job::run(r, e, c);
                                          });
          },
          [&](const opts::notebook::NotebookShim& shim) -> Done {
            return run_family_with_client(shim, env,
                                          [](const auto& r, Env& e, const command::notebook::Client& c) {
                                            return command::notebook::run(r, e, c);
                                          });
          },
          [&](const opts::registry::RegistryShim& shim) -> Done {
            return run_family_with_client(shim, env,
                                          [](const auto& r, Env& e, const command::registry::Client& c) {
                                            return command::registry::run(r, e, c);
                                          });
          },
          [&](const opts::token::TokenShim& shim) -> Done {
            return run_family_with_client(shim, env,
                                          [](const auto& r, Env& e, const command::token::Client& c) {
                                            return command::token::run(r, e, c);
                                          });
          },
          [&](const opts::Login& login) -> Done {
            // With --token the login options are not consulted: execute_command has already put
            // the token into the store, and keep_run_token works from `env` alone.
            return options.token ? command::auth::keep_run_token(env) : command::auth::run(login, env);
          },
          [&](const opts::Me& me) -> Done {
            // This command has no subcommand to visit, so the client is built by hand in the same
            // order as in run_family_with_client: a construction error is returned as it stands
            // and the handler does not run.
            auto client = client::build_dez_client(env.context);
            if (!client) return std::unexpected(std::move(client.error()));
            return command::me::run(me, env, *client);
          },
          [&](const opts::Upgrade& upgrade) -> Done { return command::upgrade::run(upgrade, env); },
          [&](const opts::Logout& logout) -> Done { return command::auth::run(logout, env); },
          [&](const opts::Completion& completion) -> Done {
            return command::completion::run(completion, env);
          },
          [&](const opts::Debug& debug) -> Done { return command::debug::run(debug, env); },
          [&](const opts::config::ConfigShim& shim) -> Done {
            // run_family builds no platform client, so a client that cannot be built does not stop
            // these subcommands.
            return run_family(shim, env, [](const auto& r, Env& e) { return command::config::run(r, e); });
          },
          [&](const opts::feature::FeatureShim& shim) -> Done {
            return run_family(shim, env, [](const auto& r, Env& e) { return command::feature::run(r, e); });
          },
          [&](const opts::capabilities::CapabilitiesShim& shim) -> Done {
            return run_family_with_client(shim, env,
                                          [](const auto& r, Env& e, const command::capabilities::Client& c) {
                                            return command::capabilities::run(r, e, c);
                                          });
          },
          [&](const opts::data_store::DataStoreShim& shim) -> Done {
            return run_family_with_client(shim, env,
                                          [](const auto& r, Env& e, const command::datastore::Client& c) {
                                            return command::datastore::run(r, e, c);
                                          });
          },
          [&](const opts::data::DataShim& shim) -> Done {
            // Every run of the family says so first, whatever follows.
            utils::ui::printer::Printer::println_warn(
                "`zembu data` is deprecated (run `zembu data --help` for more)");
            return run_family_with_client(
                shim, env, [&](const auto& r, Env& e, const command::datastore::Client& c) {
                  // One alternative of the data family is itself a family record, DataStoreShim,
                  // which goes whole to the datastore handlers; other records get a DataCommand.
                  // The test has to be `if constexpr`, since both calls would otherwise have to
                  // compile for each record type, and std::decay_t strips the const reference that
                  // would make the comparison false.
                  if constexpr (std::same_as<std::decay_t<decltype(r)>, opts::data_store::DataStoreShim>)
                    return command::datastore::run(r, e, c);
                  else
                    return command::data::run(r, e, data_command(c, options));
                });
          },
          [&](const opts::bucket::BucketShim& shim) -> Done {
            return run_family_with_client(shim, env,
                                          [&](const auto& r, Env& e, const command::datastore::Client& c) {
                                            return command::bucket::run(r, e, data_command(c, options));
                                          });
          },
          [&](const opts::volume::VolumeShim& shim) -> Done {
            return run_family_with_client(shim, env,
                                          [](const auto& r, Env& e, const command::volume::Client& c) {
                                            return command::volume::run(r, e, c);
                                          });
          },
          [&](const opts::partner_admin::PartnerAdminShim& shim) -> Done {
            // The alternatives here are family records in their own right, so the inner visit
            // picks a family, not a final subcommand, and the chosen `run` receives the whole
            // nested record. An ImageShim, for instance, reaches command::image::run with the
            // client built for this call.
            return run_family_with_client(
                shim, env,
                Overloaded{
                    [](const opts::image::ImageShim& r, Env& e, const command::image::Client& c) {
                      return command::image::run(r, e, c);
                    },
                    [](const opts::framework::FrameworkShim& r, Env& e, const command::framework::Client& c) {
                      return command::framework::run(r, e, c);
                    },
                    [](const opts::qpu_flavor::QPUFlavorShim& r, Env& e,
                       const command::qpu_flavor::Client& c) { return command::qpu_flavor::run(r, e, c); }});
          },
      },
      options.command);
}

}  // namespace

Done execute_command(opts::Opts& opts) {
  // Held from here to the end of the run: its lock is not re-entrant, so client construction and
  // handlers all work on this one, and nothing below asks for it again.
  auto context = config::Context::get();
  Env env{*context};
  // The token is for this run only: it never reaches context.json unless a login keeps it.
  if (opts.token) context->set_run_token(zembu_common::utils::secret::Secret::from(*opts.token));
  // A failure leaves here, before the clean-up below, so a failed run neither drops the
  // application token nor saves the store at this point.
  if (auto done = run_command(opts, env); !done) return done;
  // A successful run with a token of its own leaves no application token behind, but for the login
  // that kept it.
  const bool kept = std::holds_alternative<zembu::opts::Login>(opts.command);
  // The order of the tests carries the logic: without --token, or after a login, drop_app_token()
  // is not called, and save() runs only when it returns true. So `--token` with an app command may
  // rewrite the store, while `--token` with login leaves it as the login did. A failed save ends
  // the program although the command itself succeeded.
  if (opts.token && !kept && context->drop_app_token() && !context->save()) utils::fatal("Unexpected error");
  return {};
}

}  // namespace zembu::dispatch
