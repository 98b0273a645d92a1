// `zembu feature`: the local feature switches of the context store, listed or set. No platform call.
#pragma once

#include <descriptor/record.hpp>
#include <string>
#include <zembu/config/context.hpp>
#include <zembu/dispatch.hpp>
#include <zembu/opts/feature.hpp>
#include <zembu_grpc/codec.hpp>

namespace zembu::command::feature {

/// One row of the listing.
struct FeatureItem {
  std::string name;
  std::string description;
  bool value = false;

  static constexpr std::string_view type_name = "FeatureItem";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = FeatureItem;
    return zembu_grpc::field_list(field<&T::name>(0, "name").json("name"),
                                  field<&T::description>(0, "description").json("description"),
                                  field<&T::value>(0, "value").json("value"));
  }
  bool operator==(const FeatureItem&) const = default;
};

constexpr auto describe_view(const FeatureItem*) {
  using namespace descriptor::view;
  return descriptor::record<FeatureItem>(column<&FeatureItem::name>("name"),
                                         column<&FeatureItem::description>("description"),
                                         column<&FeatureItem::value>("value"));
}

/// The switch `name` of `features`.
bool& feature_value(zembu::config::Features& features, opts::feature::FeatureName name);

/// The four switches with their current values, as a table, JSON or YAML.
dispatch::Result run(const opts::feature::FeatureList& options, dispatch::Env& env);
/// Sets the switch, saves the context store and says "<name> = <value>"; Config when the store
/// cannot be saved (the value then holds for this run only).
dispatch::Result run(const opts::feature::FeatureToggle& options, dispatch::Env& env);

}  // namespace zembu::command::feature

/// The rows of the feature list. Their codecs are compiled in codecs.cpp only.
#define ZEMBU_CLI_FEATURE_RECORDS(X) X(zembu::command::feature::FeatureItem)
ZEMBU_CLI_FEATURE_RECORDS(ZEMBU_DECLARE_CODECS)
DESCRIPTOR_DECLARE_VIEW(zembu::command::feature::FeatureItem)  // compiled in views.cpp
