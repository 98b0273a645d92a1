/*
 * Carries out the QPU flavor subcommands, each with a single platform request. The entry point
 * hands the parsed subcommand to run_family, and overload resolution on its options type picks the
 * matching handler. Listing, reading and creating print the reply in the chosen output form, while
 * updating and deleting print a fixed sentence.
 */
#include <fmt/format.h>

#include <zembu/command/qpu_flavor/qpu_flavor.hpp>
#include <zembu/command/result.hpp>
#include <zembu_common/ai/framework.hpp>

namespace zembu::command::qpu_flavor {
namespace {

namespace api = zembu_common::ai::dez;
namespace o = opts::qpu_flavor;
namespace v1 = zembu_grpc::ai::v1;
using dispatch::Env;
using dispatch::Result;

Result handle(const o::QPUFlavorListParams& r, const Client& c) {
  return print_outcome(api::list_qpu_flavors(c), r.output);
}

Result handle(const o::QPUFlavorGetParams& r, const Client& c) {
  return print_outcome(api::get_qpu_flavor(c, r.id), r.output);
}

Result handle(const o::QPUFlavorCreateParams& r, const Client& c) {
  const v1::CreateQpuFlavor spec{
      .id = r.id, .name = r.name, .description = r.description, .qubits = r.qubits};
  return print_outcome(api::create_qpu_flavor(c, spec), r.output);
}

Result handle(const o::QPUFlavorUpdateParams& r, const Client& c) {
  // The id travels beside the changes, not among them, so an update cannot rename a flavor's id.
  const v1::UpdateQpuFlavor changes{.name = r.name, .description = r.description, .qubits = r.qubits};
  return print_outcome(api::update_qpu_flavor(c, r.id, changes), fmt::format("QPU flavor {} updated.", r.id));
}

Result handle(const o::QPUFlavorDeleteParams& r, const Client& c) {
  return print_outcome(api::delete_qpu_flavor(c, r.id), fmt::format("QPU flavor {} deleted.", r.id));
}

}  // namespace

Result run(const o::QPUFlavorShim& shim, Env& env, const Client& client) {
  // The handlers need only the client, so the environment is dropped here.
  return dispatch::run_family(shim, env, [&client](const auto& r, Env&) { return handle(r, client); });
}

}  // namespace zembu::command::qpu_flavor
