// `zembu notebook backup`: one handler per subcommand, all named `run`, each with the platform client
// of the notebook command.
#pragma once

#include <zembu/dispatch.hpp>
#include <zembu/opts/backup.hpp>
#include <zembu_common/ai/dez.hpp>

namespace zembu::command::backup {

using Client = zembu_common::ai::dez::DezClient;

dispatch::Result run(const opts::backup::BackupList& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::backup::BackupGet& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::backup::BackupFork& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::backup::GetWorkspaceBackupRetentionPolicy& options, dispatch::Env& env,
                     const Client& client);
dispatch::Result run(const opts::backup::UpdateWorkspaceBackupRetentionPolicy& options, dispatch::Env& env,
                     const Client& client);

}  // namespace zembu::command::backup
