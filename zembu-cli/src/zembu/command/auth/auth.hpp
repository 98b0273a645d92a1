// Signing in and out. `zembu login` gets an OAuth2 access token for the current configuration, in the
// terminal (user name and password) or in the browser (authorization code with PKCE, whose redirect
// a listener on 127.0.0.1 answers), and keeps it in the context store; with --token it proves that
// token with the platform and keeps it as the application token instead. `zembu logout` forgets the
// tokens of every configuration kept on this machine.
#pragma once

#include <string_view>
#include <zembu/dispatch.hpp>
#include <zembu/opts/opts.hpp>

namespace zembu::command::auth {

/// Forgets the access tokens, admin tokens and project ids of every configuration (the application
/// token stays), saves the context store, then prints an empty line and "You are now logged out.";
/// Config when the store cannot be saved. Nothing is sent anywhere: tokens are not revoked.
dispatch::Result run(const opts::Logout& options, dispatch::Env& env);

/// Logs in to the current configuration: in the terminal when a password was given, else as the
/// user picks from a menu, with the login help page before and the "What to do next?" page after
/// until the first such login. The new token replaces the current configuration's tokens and
/// project id; a stored application token is dropped. Nothing changes when any step fails.
dispatch::Done run(const opts::Login& options, dispatch::Env& env);

/// `login --token`: asks the platform who the run's token belongs to, and keeps the token as the
/// application token once it answers; prints nothing. A token the platform refuses is not stored.
dispatch::Done keep_run_token(dispatch::Env& env, dispatch::ClientBuilder build = &client::build_dez_client);

/// An empty line, then `message` as a success line, on standard output.
void print_outcome(std::string_view message);

}  // namespace zembu::command::auth
