// `zembu token`: one handler per subcommand, all named `run`; each takes the platform client the
// dispatcher built for the call. A created or renewed token is printed with its value in clear, once;
// listings mask it.
#pragma once

#include <zembu/dispatch.hpp>
#include <zembu/opts/token.hpp>
#include <zembu_common/ai/dez.hpp>

namespace zembu::command::token {

using Client = zembu_common::ai::dez::DezClient;

dispatch::Result run(const opts::token::TokenCreate& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::token::TokenDelete& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::token::TokenRenew& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::token::TokenList& options, dispatch::Env& env, const Client& client);

}  // namespace zembu::command::token
