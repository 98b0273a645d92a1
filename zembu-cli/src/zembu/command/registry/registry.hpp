// `zembu registry`: one handler per subcommand, all named `run`; each takes the platform client the
// dispatcher built for the call. Registries the platform returns print as private rows; `list`
// prints the project's shared registry first.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <zembu/command/registry/row.hpp>
#include <zembu/dispatch.hpp>
#include <zembu/opts/registry.hpp>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_grpc/time.hpp>

namespace zembu::command::registry {

using Client = zembu_common::ai::dez::DezClient;

/// The row of the project's shared registry: `shared_registry` "/" the tenant's UUID in its
/// hyphenated lower-case form, both dates `now` in the form "2024-05-06 07:08:09.123456700 UTC".
/// A tenant that is no UUID is an answer this client cannot read: DeserializeJson naming the route
/// and the tenant.
std::expected<Registry, zembu_common::ai::error::Error> shared_row(std::string_view shared_registry,
                                                                   std::string_view tenant,
                                                                   zembu_grpc::time::NanoTime now);

dispatch::Result run(const opts::registry::RegistryAdd& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::registry::RegistryUpdate& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::registry::RegistryDelete& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::registry::RegistryGet& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const opts::registry::RegistryList& options, dispatch::Env& env, const Client& client);

}  // namespace zembu::command::registry
