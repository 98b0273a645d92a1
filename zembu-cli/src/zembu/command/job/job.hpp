// `zembu job`: one handler per subcommand, all named `run`; each takes the platform client the
// dispatcher built for the call.
#pragma once

#include <zembu/dispatch.hpp>
#include <zembu/opts/job.hpp>
#include <zembu_common/ai/dez.hpp>

namespace zembu::command::job {

using Client = zembu_common::ai::dez::DezClient;

// Starts from an empty job spec filled from the options, so a bad option fails before anything is
// sent. A failure while printing comes after the job has been created.
dispatch::Result run(const opts::job::JobRunSpec& options, dispatch::Env& env, const Client& client);
// Reads the older job first and applies the new options over its spec, then submits the result as
// a new job. Fails when the platform's reply holds no spec to copy.
dispatch::Result run(const opts::job::JobRerun& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::job::JobGet& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::job::JobList& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::job::JobPushData& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::job::JobPullData& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::job::JobStop& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::job::JobDelete& options, dispatch::Env& env, const Client& client);
// A timeout that cannot be parsed fails before the request; without one, the update carries no
// timeout value.
dispatch::Result run(const opts::job::JobSpecPatch& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::job::JobSetLabel& options, dispatch::Env& env, const Client& client);
// Shares its request with the label setter and differs only in sending no value.
dispatch::Result run(const opts::job::JobRemoveLabel& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::job::JobExec& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::job::JobLogs& options, dispatch::Env& env, const Client& client);

}  // namespace zembu::command::job
