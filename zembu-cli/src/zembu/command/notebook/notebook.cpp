// The notebook handlers: run, get, list, data push and pull, start, stop, restart, patch, the two
// label commands, delete, and the hand-over of `notebook backup`.
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <zembu/command/backup/backup.hpp>
#include <zembu/command/delete_all.hpp>
#include <zembu/command/listing.hpp>
#include <zembu/command/notebook/notebook.hpp>
#include <zembu/command/result.hpp>
#include <zembu/command/workload/spec_provider.hpp>
#include <zembu/config/context.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/ai/notebook.hpp>

namespace zembu::command::notebook {
namespace {

namespace api = zembu_common::ai::dez;
namespace v1 = zembu_grpc::ai::v1;
using utils::ui::printer::Printer;
using workload::SpecProvider;

/// The word of the delete lines, and the state in which a deletion is asked about first.
constexpr std::string_view kKind = "notebook";
constexpr std::string_view kRunning = "RUNNING";

// Push and pull both come through here and differ only in the direction they pass. What gets
// printed is the platform's reply to the sync request.
dispatch::Result data_sync(const opts::notebook::NotebookDataSync& options,
                           v1::data_sync_direction::DataSyncDirection direction, const Client& client) {
  return print_result(api::notebook_data_sync(client, options.id, direction, options.volume), options.output);
}

/// Deletes one notebook; unless `force`, reads it first and asks before deleting a running one.
Deleted delete_notebook(const Client& client, const std::string& id, bool force) {
  // With force the lookup is skipped along with the question, so a deletion costs one request
  // instead of two. Without it, a notebook that cannot be read is not deleted.
  if (!force) {
    auto notebook = api::notebook_get(client, id);
    if (!notebook) return failed(notebook);
    // An exact text match: a notebook in any other state is deleted without a question. When the
    // confirmation does not succeed, its result is returned as it is and the delete request below
    // is never reached.
    if (notebook->status.state == kRunning)
      if (auto confirmed = confirm_deletion(kKind, id, "is still running"); !confirmed) return confirmed;
  }
  // The platform's own force flag goes with every deletion: --force only skips the question.
  return done(api::notebook_delete(client, id, true));
}

}  // namespace

// The order matters: build the spec, create the notebook, print it, then add the note about its
// stop time. Only a failure in the first two steps means that no notebook was reported as created.
dispatch::Result run(const opts::notebook::NotebookRun& options, dispatch::Env& env, const Client& client) {
  auto spec = SpecProvider::get_notebook_spec(options);
  // Options that do not form a valid spec end the command here, before any request.
  if (!spec) return std::unexpected(std::move(spec.error()));
  auto notebook = api::notebook_run(client, *spec);
  if (!notebook) return failed(notebook);
  // A print failure is returned as the command's error even though the notebook already exists, so
  // an error from here does not undo or deny the creation.
  if (auto shown = utils::ui::printer::printed(
          Printer::print_object(*notebook, object_output(options.container.output)));
      !shown)
    return shown;

  // The notebook exists now: a reply without a stop time is no failure, only no note. The instant
  // is shown as the platform sent it (the printer keeps only its printable characters).
  const auto& timeout_at = notebook->status.last_job_status.timeout_at;
  // Both are needed for the note: a stop time in the reply and the user's setting to be warned.
  // Either one missing still ends in success.
  if (!timeout_at || !env.context.features.warn_on_default_timeout) return {};
  std::string note = "Note: Notebook will be interrupted";
  // The restart wording comes from the spec that was sent, while the time comes from the reply.
  // With auto restart set, the line reads "Note: Notebook will be interrupted and restarted on"
  // followed by that time.
  if (spec->timeout_auto_restart) note += " and restarted";
  note += " on " + *timeout_at;
  Printer::println_warn(note);
  return {};
}

dispatch::Result run(const opts::notebook::NotebookGet& options, dispatch::Env&, const Client& client) {
  return print_result(api::notebook_get(client, options.id), options.output);
}

dispatch::Result run(const opts::notebook::NotebookList& options, dispatch::Env&, const Client& client) {
  // Holds the filters that workload_query gathers for jobs, plus with_spark, in the notebook's own
  // query type. Paging is left out here and filled in for each request below.
  api::NotebookListQuery query;
  query.states = options.states;
  query.sort = options.sort.to_query_param();
  if (options.label_selector) query.label_selector = options.label_selector->text();
  query.with_spark = options.with_spark;
  return print_listing(client, options.page, options.output.into_output(),
                       [query = std::move(query)](const Client& c, std::optional<std::uint32_t> page,
                                                  std::optional<std::uint32_t> size) {
                         // The captured query is const and serves every page, so each request
                         // works on its own copy. A page size of 50 alone gives {none, 50} and a
                         // single request; with no paging options, page n is asked for as {n,
                         // none}.
                         api::NotebookListQuery one = query;
                         one.page = {page, size};
                         return api::notebook_list(c, std::move(one));
                       });
}

dispatch::Result run(const opts::notebook::NotebookPushData& options, dispatch::Env&, const Client& client) {
  return data_sync(options, v1::data_sync_direction::DataSyncDirection::push, client);
}

dispatch::Result run(const opts::notebook::NotebookPullData& options, dispatch::Env&, const Client& client) {
  return data_sync(options, v1::data_sync_direction::DataSyncDirection::pull, client);
}

// Only the id is sent; the outcome is the platform's answer to the request, with no later check
// here that the notebook has started.
dispatch::Result run(const opts::notebook::NotebookStart& options, dispatch::Env&, const Client& client) {
  return done(api::notebook_start(client, options.id));
}

dispatch::Result run(const opts::notebook::NotebookStop& options, dispatch::Env&, const Client& client) {
  return done(api::notebook_stop(client, options.id));
}

dispatch::Result run(const opts::notebook::NotebookRestart& options, dispatch::Env&, const Client& client) {
  return done(api::notebook_restart(client, options.id));
}

dispatch::Result run(const opts::notebook::NotebookPatch& options, dispatch::Env&, const Client& client) {
  // The options are turned into an update before anything is sent, so an invalid one leaves the
  // notebook as it was.
  auto update = SpecProvider::get_notebook_patch(options);
  if (!update) return std::unexpected(std::move(update.error()));
  return done(api::notebook_update(client, options.id, *update));
}

dispatch::Result run(const opts::notebook::NotebookSetLabel& options, dispatch::Env&, const Client& client) {
  return done(api::notebook_set_label(client, options.id, {.name = options.name, .value = options.value}));
}

dispatch::Result run(const opts::notebook::NotebookRemoveLabel& options, dispatch::Env&,
                     const Client& client) {
  // No value: the platform removes the label.
  return done(api::notebook_set_label(client, options.id, {.name = options.name, .value = std::nullopt}));
}

dispatch::Result run(const opts::notebook::NotebookDelete& options, dispatch::Env&, const Client& client) {
  // The lookup for a label selector makes one list request with the fixed page kLabelLookupPage,
  // unlike the list command, which walks the pages. No state filter is set, so notebooks match
  // whatever their state.
  auto ids = ids_to_delete(options.id, options.label_selector, [&](std::string label_selector) {
    api::NotebookListQuery lookup;
    lookup.page = kLabelLookupPage;
    lookup.label_selector = std::move(label_selector);
    return api::notebook_list(client, std::move(lookup));
  });
  // A failed lookup stops the command before the first deletion.
  if (!ids) return std::unexpected(std::move(ids.error()));
  return delete_all(kKind, *ids,
                    [&](const std::string& id) { return delete_notebook(client, id, options.force); });
}

dispatch::Result run(const opts::backup::BackupShim& options, dispatch::Env& env, const Client& client) {
  // The lambda names its return type because std::visit needs the same type from every
  // alternative, and the error branch alone would yield a std::unexpected.
  return std::visit(
      [&](const auto& record) -> dispatch::Result {
        // std::monostate means that no backup subcommand was given. The test is made at compile
        // time for each alternative, so backup::run is never instantiated for the empty one and
        // needs no overload for it.
        if constexpr (std::same_as<std::decay_t<decltype(record)>, std::monostate>)
          return std::unexpected(dispatch::missing_subcommand());
        else
          return backup::run(record, env, client);
      },
      options.command);
}

}  // namespace zembu::command::notebook
