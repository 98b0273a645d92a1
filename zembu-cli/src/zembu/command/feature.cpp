/*
 * Lists the local feature switches and sets them in the context held by the environment. Both
 * commands reach a switch through feature_value, which maps its name to the field, one to read it
 * and the other to write it.
 */
#include <fmt/format.h>

#include <vector>
#include <zembu/command/feature.hpp>
#include <zembu/utils/ui/printer.hpp>

namespace zembu::command::feature {
namespace {

using opts::feature::FeatureName;
using utils::ui::printer::printed;
using utils::ui::printer::Printer;

}  // namespace

// Returns a reference into `features`, so the caller can assign through it; it is valid as long as
// that object.
bool& feature_value(zembu::config::Features& features, FeatureName name) {
  switch (name) {
    case FeatureName::AutoUpgrade:
      return features.auto_upgrade;
    case FeatureName::ConfirmBeforeUpgrade:
      return features.confirm_before_upgrade;
    case FeatureName::AppPartnersBanner:
      return features.app_partners_banner;
    case FeatureName::WarnOnDefaultTimeout:
      return features.warn_on_default_timeout;
  }
  // Reached only by a value outside the enumerators; a reference must still refer to something.
  return features.auto_upgrade;
}

dispatch::Result run(const opts::feature::FeatureList& options, dispatch::Env& env) {
  std::vector<FeatureItem> items;
  for (const auto& info : opts::feature::kFeatures)
    items.push_back({std::string(info.name), std::string(info.description),
                     feature_value(env.context.features, info.id)});
  return printed(Printer::print_list(items, options.output.into_output()));
}

dispatch::Result run(const opts::feature::FeatureToggle& options, dispatch::Env& env) {
  feature_value(env.context.features, options.feature) = options.enable;
  // The success line comes after the save, so it is not printed for a value that did not reach the
  // store.
  if (auto saved = env.context.save(); !saved)
    return std::unexpected(utils::error::Error(std::move(saved.error())));
  Printer::println_success(
      fmt::format("{} = {}", opts::feature::feature_info(options.feature).name, options.enable));
  return {};
}

}  // namespace zembu::command::feature
