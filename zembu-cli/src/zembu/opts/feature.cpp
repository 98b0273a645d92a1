/*
 * Declares the list, enable and disable subcommands, each tied to its record type in the
 * FeatureShim variant. enable and disable share one record, FeatureToggle, and differ in a flag
 * fixed at declaration. The accepted names and the step from name to enumerator both come from
 * kFeatures.
 */
#include <CLI/App.hpp>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/feature.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts::feature {
namespace {

// Built at compile time from kFeatures, so the accepted values cannot drift from the names the
// callback compares.
constexpr std::array<std::string_view, kFeatures.size()> kNames = [] {
  std::array<std::string_view, kFeatures.size()> names{};
  for (std::size_t i = 0; i < kFeatures.size(); ++i) names[i] = kFeatures[i].name;
  return names;
}();

/// The required positional FEATURE, one of the four names exactly.
void add_feature_arg(CLI::App& app, FeatureName& target) {
  // The callback holds a reference to the target, so the record must live until parsing is over.
  app.add_option_function<std::string>(
         "FEATURE",
         [&target](const std::string& text) {
           // A text that matches no row would leave the target at its earlier value without an
           // error; refusing it is left to the check below.
           for (const auto& info : kFeatures)
             if (info.name == text) target = info.id;
         },
         "")
      ->required()
      ->check(utils::detail::possible_values(kNames));
}

/// A subcommand that sets the named switch to `enable`.
void add_toggle(CLI::App& family, std::string name, std::string help, bool enable, FeatureShim& shim) {
  add_variant_command<FeatureToggle>(family, std::move(name), std::move(help), shim,
                                     [enable](CLI::App& app, FeatureToggle& record) {
                                       record.enable = enable;
                                       add_feature_arg(app, record.feature);
                                     });
}

}  // namespace

void add_feature_commands(CLI::App& family, FeatureShim& shim) {
  add_variant_command<FeatureList>(family, "list", "List features", shim,
                                   [](CLI::App& app, FeatureList& record) {
                                     utils::add_list_output(app, record.output, utils::kNoFields);
                                   })
      ->alias("ls");
  add_toggle(family, "enable", "Enable a feature", true, shim);
  add_toggle(family, "disable", "Disable a feature", false, shim);
}

}  // namespace zembu::opts::feature
