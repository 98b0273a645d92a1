// The options of `zembu feature`: list the local feature switches, turn one on or off.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <variant>
#include <zembu/opts/utils.hpp>

namespace CLI {
class App;
}

namespace zembu::opts::feature {

/// The four switches, in the order of the listing and of the command line's possible values.
enum class FeatureName { AutoUpgrade, ConfirmBeforeUpgrade, AppPartnersBanner, WarnOnDefaultTimeout };

struct FeatureInfo {
  FeatureName id;
  std::string_view name;  // on the command line
  std::string_view description;
};

inline constexpr std::array<FeatureInfo, 4> kFeatures = {{
    {FeatureName::AutoUpgrade, "auto-upgrade", "Upgrade zembu automatically when executed (RECOMMENDED)"},
    {FeatureName::ConfirmBeforeUpgrade, "confirm-before-upgrade",
     "Ask for confirmation before upgrading zembu"},
    {FeatureName::AppPartnersBanner, "app-partners-banner",
     "Display deploy partners announcement banner on some `zembu app` subcommands"},
    {FeatureName::WarnOnDefaultTimeout, "warn-on-default-timeout",
     "Warn when a job gets the default timeout at creation"},
}};

/// The row of `name` in kFeatures.
constexpr const FeatureInfo& feature_info(FeatureName name) {
  return kFeatures[static_cast<std::size_t>(name)];
}

/// `zembu feature list`.
struct FeatureList {
  utils::ListOutput output;
  bool operator==(const FeatureList&) const = default;
};

/// `zembu feature enable FEATURE` (`enable` true) and `zembu feature disable FEATURE`.
struct FeatureToggle {
  FeatureName feature = FeatureName::AutoUpgrade;
  bool enable = true;
  bool operator==(const FeatureToggle&) const = default;
};

struct FeatureShim {
  std::variant<std::monostate, FeatureList, FeatureToggle> command;
  bool operator==(const FeatureShim&) const = default;
};

/// Declares list (alias ls), enable and disable under the `feature` command.
void add_feature_commands(CLI::App& family, FeatureShim& shim);

}  // namespace zembu::opts::feature
