// `zembu volume`: one handler per subcommand, all named `run`; each takes the platform client the
// dispatcher built for the call.
#pragma once

#include <zembu/dispatch.hpp>
#include <zembu/opts/volume.hpp>
#include <zembu_common/ai/dez.hpp>

namespace zembu::command::volume {

using Client = zembu_common::ai::dez::DezClient;

dispatch::Result run(const opts::volume::VolumeGet& options, dispatch::Env& env, const Client& client);
/// Every volume: tables of 100 rows as they arrive, or one JSON or YAML document of the volumes
/// once all have arrived.
dispatch::Result run(const opts::volume::VolumeList& options, dispatch::Env& env, const Client& client);
/// Unless forced, asks once for all the ids (even none); then deletes them one after the other.
dispatch::Result run(const opts::volume::VolumeDelete& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::volume::VolumeCreate& options, dispatch::Env& env, const Client& client);

}  // namespace zembu::command::volume
