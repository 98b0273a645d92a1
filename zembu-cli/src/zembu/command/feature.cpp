#include <fmt/format.h>

#include <vector>
#include <zembu/command/feature.hpp>
#include <zembu/command/printed.hpp>
#include <zembu/utils/ui/printer.hpp>

namespace zembu::command::feature {
namespace {

using opts::feature::FeatureName;
using utils::ui::printer::Printer;

}  // namespace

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
  return features.auto_upgrade;
}

dispatch::Result run(const opts::feature::FeatureList& options, dispatch::Env&) {
  auto context = zembu::config::Context::get();
  std::vector<FeatureItem> items;
  for (const auto& info : opts::feature::kFeatures)
    items.push_back(
        {std::string(info.name), std::string(info.description), feature_value(context->features, info.id)});
  const auto output =
      options.output.value_or(opts::utils::OutputList::Table).into_output_using_fields_vec({});
  return printed(Printer::print_list(items, output));
}

dispatch::Result run(const opts::feature::FeatureToggle& options, dispatch::Env&) {
  auto context = zembu::config::Context::get();
  feature_value(context->features, options.feature) = options.enable;
  if (auto saved = context->save(); !saved)
    return std::unexpected(utils::error::Error(std::move(saved.error())));
  Printer::println_success(
      fmt::format("{} = {}", opts::feature::feature_info(options.feature).name, options.enable));
  return {};
}

}  // namespace zembu::command::feature
