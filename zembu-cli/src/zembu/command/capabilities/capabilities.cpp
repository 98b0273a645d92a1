/*
 * Fetches catalogue data, such as quotas, flavors, frameworks, editors and app images, and prints
 * it. Each handler makes one API call and passes the result straight to a printer:
 * print_list_result for the lists, print_result for the rest. No state is kept between calls, and
 * filters go through one helper that turns an absent option into an empty string.
 */
#include <optional>
#include <string>
#include <string_view>
#include <zembu/command/capabilities/capabilities.hpp>
#include <zembu/command/result.hpp>
#include <zembu_common/ai/capabilities.hpp>

namespace zembu::command::capabilities {
namespace {

namespace api = zembu_common::ai::dez;
namespace o = opts::capabilities;

/// A filter not given is sent empty.
std::string_view filter(const std::optional<std::string>& value) {
  // The view points into the option's own string and copies nothing, so `value` must outlive the
  // call that uses it. A filter given as "" looks the same to the API as one not given.
  return value ? std::string_view(*value) : std::string_view();
}

}  // namespace

dispatch::Result run(const o::Quota& r, dispatch::Env&, const Client& c) {
  // The quotas are printed as one result, not as a list, unlike the other plural calls here.
  return print_result(api::capabilities_get_quotas(c), r.output);
}

dispatch::Result run(const o::FlavorGet& r, dispatch::Env&, const Client& c) {
  return print_result(api::capabilities_get_flavor(c, r.id), r.output);
}

dispatch::Result run(const o::FlavorList& r, dispatch::Env&, const Client& c) {
  return print_list_result(api::capabilities_get_flavors(c), r.output);
}

dispatch::Result run(const o::CapabilitiesFrameworkGet& r, dispatch::Env&, const Client& c) {
  return print_result(api::get_capabilities_notebook_framework(c, r.id), r.output);
}

dispatch::Result run(const o::CapabilitiesFrameworkList& r, dispatch::Env&, const Client& c) {
  // Both filters are string views, so exchanging them would still compile: the editor comes first,
  // the framework type second.
  return print_list_result(api::list_capabilities_notebook_frameworks(c, filter(r.compatible_with_editor),
                                                                      filter(r.framework_type)),
                           r.output);
}

dispatch::Result run(const o::EditorGet& r, dispatch::Env&, const Client& c) {
  return print_result(api::get_capabilities_notebook_editor(c, r.id), r.output);
}

dispatch::Result run(const o::EditorList& r, dispatch::Env&, const Client& c) {
  return print_list_result(api::list_capabilities_notebook_editors(c, filter(r.compatible_with_framework)),
                           r.output);
}

dispatch::Result run(const o::AppList& r, dispatch::Env&, const Client& c) {
  return print_list_result(api::list_capabilities_app_images(c), r.output);
}

dispatch::Result run(const o::CapabilitiesQPUFlavorGet& r, dispatch::Env&, const Client& c) {
  return print_result(api::get_capabilities_qpu_flavor(c, r.id), r.output);
}

dispatch::Result run(const o::CapabilitiesQPUFlavorList& r, dispatch::Env&, const Client& c) {
  // As with editors, the only filter is a framework.
  return print_list_result(api::list_capabilities_qpu_flavors(c, filter(r.compatible_with_framework)),
                           r.output);
}

}  // namespace zembu::command::capabilities
