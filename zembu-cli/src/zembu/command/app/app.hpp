// `zembu app`: one handler per subcommand, all named `run`; each takes the platform client the
// dispatcher built for the call.
#pragma once

#include <cstdint>
#include <optional>
#include <zembu/dispatch.hpp>
#include <zembu/opts/app.hpp>
#include <zembu_common/ai/dez.hpp>

namespace zembu::command::app {

using Client = zembu_common::ai::dez::DezClient;

dispatch::Result run(const opts::app::AppRun& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::app::AppGet& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::app::AppList& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::app::AppStop& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::app::AppStart& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::app::AppDelete& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::app::AppDataSync& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::app::AppLogs& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::app::AppSetImage& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::app::AppUpdate& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::app::AppSetLabel& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::app::AppRemoveLabel& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::app::AppScale& options, dispatch::Env& env, const Client& client);

/// The catalogue of partner models, on standard error, when the context's app_partners_banner
/// switch is on; shown by the commands that create or list apps, before any request.
dispatch::Result print_partners_banner(const dispatch::Env& env);
/// What scaling down to no replica means, on standard error, when the minimum given is 0.
dispatch::Result print_scale_to_zero_banner(std::optional<std::uint32_t> min_replicas);

}  // namespace zembu::command::app
