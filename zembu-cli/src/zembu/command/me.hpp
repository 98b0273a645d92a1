// `zembu me`: the identity behind the credentials in use.
#pragma once

#include <zembu/dispatch.hpp>
#include <zembu/opts/opts.hpp>
#include <zembu_common/ai/dez.hpp>

namespace zembu::command::me {

/// Prints the current user (a description unless -o says otherwise).
dispatch::Result run(const opts::Me& options, dispatch::Env& env,
                     const zembu_common::ai::dez::DezClient& client);

}  // namespace zembu::command::me
