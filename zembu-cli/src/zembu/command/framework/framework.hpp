// `zembu partner-admin framework`: each handler makes its one operation, then prints the
// framework, the page, or its success line. Nothing is asked, deletions included.
#pragma once

#include <zembu/dispatch.hpp>
#include <zembu/opts/framework.hpp>
#include <zembu_common/ai/dez.hpp>

namespace zembu::command::framework {

using Client = zembu_common::ai::dez::DezClient;

/// Runs the handler of the subcommand `shim` holds.
dispatch::Result run(const opts::framework::FrameworkShim& shim, dispatch::Env& env, const Client& client);

}  // namespace zembu::command::framework
