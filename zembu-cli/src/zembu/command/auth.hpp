// Signing out: `zembu logout` forgets the tokens of every configuration kept on this machine.
#pragma once

#include <zembu/dispatch.hpp>
#include <zembu/opts/opts.hpp>

namespace zembu::command::auth {

/// Forgets the access tokens, admin tokens and project ids of every configuration (the application
/// token stays), saves the context store, then prints an empty line and "You are now logged out.";
/// Config when the store cannot be saved. Nothing is sent anywhere: tokens are not revoked.
dispatch::Result run(const opts::Logout& options, dispatch::Env& env);

}  // namespace zembu::command::auth
