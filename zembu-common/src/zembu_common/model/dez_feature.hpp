// A platform feature switch, as the administration API reports it.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_common::model::dez_feature {

struct DEZFeature {
  std::string name;
  bool enabled = false;

  static constexpr std::string_view type_name = "DEZFeature";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(field<&DEZFeature::name>(0, "name"),
                                  field<&DEZFeature::enabled>(0, "enabled"));
  }
  bool operator==(const DEZFeature&) const = default;
};

}  // namespace zembu_common::model::dez_feature

/// Its codecs are compiled in codecs.cpp only, its view in dez_feature.cpp.
#define ZEMBU_COMMON_DEZ_FEATURE_RECORDS(X) X(zembu_common::model::dez_feature::DEZFeature)
ZEMBU_COMMON_DEZ_FEATURE_RECORDS(ZEMBU_DECLARE_CODECS)
ZEMBU_COMMON_DEZ_FEATURE_RECORDS(DESCRIPTOR_DECLARE_VIEW)
