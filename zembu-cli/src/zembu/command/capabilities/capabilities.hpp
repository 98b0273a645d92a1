// `zembu capabilities`: one handler per subcommand, all named `run`; each reads one catalogue entry
// or list with the platform client the dispatcher built for the call and prints it whole. Filters
// are the platform's to apply: they travel as query values.
#pragma once

#include <zembu/dispatch.hpp>
#include <zembu/opts/capabilities.hpp>
#include <zembu_common/ai/dez.hpp>

namespace zembu::command::capabilities {

using Client = zembu_common::ai::dez::DezClient;

dispatch::Result run(const opts::capabilities::Quota& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::capabilities::FlavorGet& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::capabilities::FlavorList& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::capabilities::CapabilitiesFrameworkGet& options, dispatch::Env& env,
                     const Client& client);
dispatch::Result run(const opts::capabilities::CapabilitiesFrameworkList& options, dispatch::Env& env,
                     const Client& client);
dispatch::Result run(const opts::capabilities::EditorGet& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::capabilities::EditorList& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::capabilities::AppList& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::capabilities::CapabilitiesQPUFlavorGet& options, dispatch::Env& env,
                     const Client& client);
dispatch::Result run(const opts::capabilities::CapabilitiesQPUFlavorList& options, dispatch::Env& env,
                     const Client& client);

}  // namespace zembu::command::capabilities
