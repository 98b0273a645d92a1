/*
 * Carries out the framework subcommands: `run` hands the chosen record to the `handle` overload
 * for its type, which builds the request, makes one API call and gives the outcome to
 * print_outcome. List, get and create pass the chosen output form along, while update and delete
 * pass a fixed success line.
 */
#include <fmt/format.h>

#include <zembu/command/framework/framework.hpp>
#include <zembu/command/result.hpp>
#include <zembu_common/ai/framework.hpp>

namespace zembu::command::framework {
namespace {

namespace api = zembu_common::ai::dez;
namespace o = opts::framework;
namespace v1 = zembu_grpc::ai::v1;
using dispatch::Env;
using dispatch::Result;

using Texts = std::vector<std::string>;

Result handle(const o::FrameworkListParams& r, const Client& c) {
  // Without a type the call gets an empty string, not an absent value.
  return print_outcome(api::list_frameworks(c, r.type.value_or("")), r.output);
}

Result handle(const o::FrameworkGetParams& r, const Client& c) {
  return print_outcome(api::get_framework(c, r.id), r.output);
}

Result handle(const o::FrameworkCreateParams& r, const Client& c) {
  // Lists that were not given are sent empty, so for a create "not given" and "given empty" are
  // the same.
  const v1::CreateFramework spec{.description = r.description,
                                 .doc_url = r.doc_url,
                                 .id = r.id,
                                 .logo_url = r.logo_url,
                                 .name = r.name,
                                 .saved_paths = r.saved_paths.value_or(Texts{}),
                                 .type = r.type,
                                 .supported_qpus = r.qpu_flavors.value_or(Texts{})};
  return print_outcome(api::create_framework(c, spec), r.output);
}

Result handle(const o::FrameworkUpdateParams& r, const Client& c) {
  // The flavors have no reset flag set beside them here: leaving the option out and giving an
  // empty list both send an empty supported_qpus.
  v1::UpdateFramework changes{.description = r.description,
                              .doc_url = r.doc_url,
                              .logo_url = r.logo_url,
                              .name = r.name,
                              .type = r.type,
                              .supported_qpus = r.qpu_flavors.value_or(Texts{})};
  // Saved paths replace the stored ones. An empty list cannot say "clear them" on the wire: one
  // empty path asks for that, with the reset flag; no path at all leaves them as they are.
  if (r.saved_paths) {
    changes.saved_paths = *r.saved_paths;
    // The comparison is with the whole list: {""} sets the flag, while {"", "/data"} does not and
    // is sent as two paths. Without the option neither field is touched.
    changes.reset_saved_paths = *r.saved_paths == Texts{""};
  }
  return print_outcome(api::update_framework(c, r.id, changes), fmt::format("Framework {} updated.", r.id));
}

Result handle(const o::FrameworkDeleteParams& r, const Client& c) {
  return print_outcome(api::delete_framework(c, r.id), fmt::format("Framework {} deleted.", r.id));
}

}  // namespace

Result run(const o::FrameworkShim& shim, Env& env, const Client& client) {
  // The environment is dropped here, as the handlers need only the record and the client.
  return dispatch::run_family(shim, env, [&client](const auto& r, Env&) { return handle(r, client); });
}

}  // namespace zembu::command::framework
