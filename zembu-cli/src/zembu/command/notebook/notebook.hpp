// `zembu notebook`: one handler per subcommand, all named `run`; each takes the platform client the
// dispatcher built for the call. `notebook backup` goes on to its own handlers (command/backup/).
#pragma once

#include <zembu/dispatch.hpp>
#include <zembu/opts/notebook.hpp>
#include <zembu_common/ai/dez.hpp>

namespace zembu::command::notebook {

using Client = zembu_common::ai::dez::DezClient;

// Creates the notebook, prints it and may then warn on standard error when it will be stopped. An
// error after creation, such as a failed print, leaves the notebook in place.
dispatch::Result run(const opts::notebook::NotebookRun& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::notebook::NotebookGet& options, dispatch::Env& env, const Client& client);
// With a page index or size, prints that one page; otherwise prints every page as it arrives.
dispatch::Result run(const opts::notebook::NotebookList& options, dispatch::Env& env, const Client& client);
// Returns once the platform has answered the sync request, and prints that answer.
dispatch::Result run(const opts::notebook::NotebookPushData& options, dispatch::Env& env,
                     const Client& client);
dispatch::Result run(const opts::notebook::NotebookPullData& options, dispatch::Env& env,
                     const Client& client);
dispatch::Result run(const opts::notebook::NotebookStart& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::notebook::NotebookStop& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::notebook::NotebookRestart& options, dispatch::Env& env,
                     const Client& client);
// Options are checked while the update is built, before the request.
dispatch::Result run(const opts::notebook::NotebookPatch& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::notebook::NotebookSetLabel& options, dispatch::Env& env,
                     const Client& client);
// Sends the same request as the label setter, but without a value.
dispatch::Result run(const opts::notebook::NotebookRemoveLabel& options, dispatch::Env& env,
                     const Client& client);
// Unless forced, reads each notebook first and asks before deleting a running one.
dispatch::Result run(const opts::notebook::NotebookDelete& options, dispatch::Env& env, const Client& client);
// Fails with the missing-subcommand error when no backup subcommand was given.
dispatch::Result run(const opts::backup::BackupShim& options, dispatch::Env& env, const Client& client);

}  // namespace zembu::command::notebook
