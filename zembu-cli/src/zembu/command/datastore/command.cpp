/*
 * Runs the datastore subcommands against the platform and keeps the local credentials in step. Add
 * and update first build the declaration through declare, then send it, and only after the
 * platform accepts it call update_datastore_locally; remove follows the same order without a
 * declaration. A failure at one stage returns at once, so a refused request leaves the local
 * context as it was.
 */
#include <fmt/format.h>

#include <utility>
#include <zembu/command/datastore/command.hpp>
#include <zembu/config/context.hpp>
#include <zembu/utils/fatal.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/ai/data_store.hpp>

namespace zembu::command::datastore {
namespace {

namespace api = zembu_common::ai::dez;
namespace v1 = zembu_grpc::ai::v1;
using utils::error::Error;
using utils::ui::printer::Printer;

constexpr std::string_view kGitHttpWarning =
    "WARNING: using HTTP with basic auth mode is not recommended. Please consider using ssh mode with "
    "private "
    "keys.";

/// The platform's failure as the command's error.
dispatch::Result done(std::expected<void, zembu_common::ai::error::Error> result) {
  if (!result) return std::unexpected(Error(std::move(result.error())));
  return {};
}

/// The declaration of a command, made after the warning that git over HTTP calls for.
Declaration declare(Transport transport, const Declare& make) {
  // Calling an empty std::function would throw, so a missing declaration ends the run with a clear
  // message instead.
  if (!make) utils::fatal("Unexpectedly missing data store declaration");
  if (transport == Transport::GitHttp) {
    auto err = utils::ui::printer::stderr_();
    // The warning has to be out before make() runs, because make() may prompt for a password and
    // the user should be able to stop first.
    if (!err.write(warning_git_http().text + "\n")) utils::fatal("can't write on stderr");
  }
  return make();
}

/// Whether the credentials may be kept: git over SSH has no such choice.
bool may_keep(Transport transport, bool store_credentials_locally) {
  // With GitSsh the result is false even if the flag is set; with S3 or GitHttp the flag decides.
  return transport != Transport::GitSsh && store_credentials_locally;
}

}  // namespace

descriptor::Styled warning_git_http() {
  return descriptor::styled(kGitHttpWarning, {.foreground = descriptor::colour::yellow});
}

dispatch::Result run(const DataStoreList& o, dispatch::Env&, const Client& client) {
  auto stores = api::data_store_list(client);
  if (!stores) return std::unexpected(Error(std::move(stores.error())));
  return utils::ui::printer::printed(Printer::print_list(*stores, o.output.into_output()));
}

dispatch::Result run(const DataStoreGet& o, dispatch::Env&, const Client& client) {
  auto store = api::data_store_get(client, o.alias);
  if (!store) return std::unexpected(Error(std::move(store.error())));
  return utils::ui::printer::printed(Printer::print_object(*store, o.output.into_output()));
}

dispatch::Result run(const DataStoreAdd& o, dispatch::Env& env, const Client& client) {
  auto store = declare(o.transport, o.declare);
  if (!store) return std::unexpected(std::move(store.error()));
  // The skip flag counts for S3 only: a git store sends false here whatever the option holds.
  return add_datastore(client, env, std::move(*store),
                       o.transport == Transport::S3 && o.skip_connection_check,
                       may_keep(o.transport, o.store_credentials_locally));
}

dispatch::Result run(const DataStoreUpdate& o, dispatch::Env& env, const Client& client) {
  auto store = declare(o.transport, o.declare);
  if (!store) return std::unexpected(std::move(store.error()));
  return update_datastore(client, env, std::move(*store), may_keep(o.transport, o.store_credentials_locally));
}

dispatch::Result run(const DataStoreRemove& o, dispatch::Env& env, const Client& client) {
  // The platform goes first: if it refuses the removal, the credentials kept here still match a
  // store that exists.
  if (auto removed = done(api::data_store_remove(client, o.alias)); !removed) return removed;
  // Passing no store under the alias is what makes the context forget the credentials kept for it.
  return update_datastore_locally(env, true, o.alias, std::nullopt);
}

dispatch::Result add_datastore(const Client& client, dispatch::Env& env, v1::DataStore store,
                               bool skip_connection_check, bool store_credentials_locally) {
  if (auto added = done(api::data_store_add(client, store, skip_connection_check)); !added) return added;
  // The alias is copied because `store` is moved in the next call, which takes the alias as a
  // view; a view into the moved store could lose its text.
  const std::string alias = store.alias;
  auto kept = update_datastore_locally(env, store_credentials_locally, alias, std::move(store));
  // When no credentials were to be kept, a local failure is returned unchanged, since the longer
  // message below, about credentials not being kept, would not apply.
  if (kept || !store_credentials_locally) return kept;
  // The store exists now: adding it again would meet its alias. Say so, and how to finish.
  return std::unexpected(Error::custom(
      fmt::format("Datastore {} was added on the platform, but its credentials were not kept locally: {}\n"
                  "Once there is room, keep them with `zembu datastore update` and the same arguments, "
                  "with --store-credentials-locally",
                  alias, kept.error().text())));
}

dispatch::Result update_datastore(const Client& client, dispatch::Env& env, v1::DataStore store,
                                  bool store_credentials_locally) {
  // Unlike an add, a local failure after this needs no special message, because the same update
  // can simply be run again.
  if (auto updated = done(api::data_store_update(client, store)); !updated) return updated;
  const std::string alias = store.alias;
  return update_datastore_locally(env, store_credentials_locally, alias, std::move(store));
}

// Add, update and remove all end here, so a context failure is turned into the command's error in
// one place.
dispatch::Result update_datastore_locally(dispatch::Env& env, bool store_credentials_locally,
                                          std::string_view alias, std::optional<v1::DataStore> data_store) {
  if (auto kept =
          env.context.update_datastore_locally(store_credentials_locally, alias, std::move(data_store));
      !kept)
    return std::unexpected(Error(std::move(kept.error())));
  return {};
}

}  // namespace zembu::command::datastore
