// `zembu partner-admin qpu-flavor`: each handler makes its one operation, then prints the flavor,
// the page, or its success line. Nothing is asked, deletions included.
#pragma once

#include <zembu/dispatch.hpp>
#include <zembu/opts/qpu_flavor.hpp>
#include <zembu_common/ai/dez.hpp>

namespace zembu::command::qpu_flavor {

using Client = zembu_common::ai::dez::DezClient;

/// Runs the handler of the subcommand `shim` holds.
dispatch::Result run(const opts::qpu_flavor::QPUFlavorShim& shim, dispatch::Env& env, const Client& client);

}  // namespace zembu::command::qpu_flavor
