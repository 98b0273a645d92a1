// Quotas of CPU, GPU and storage as the administration API reads and changes them. The numbers are
// the platform's, carried unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_common::model::quota {

/// A named quota; `default_for_qualification` names the project qualification it is the default of.
struct Quota {
  std::string name;
  std::int32_t cpu_quota = 0;
  std::int32_t gpu_quota = 0;
  std::int64_t storage_quota = 0;
  std::optional<std::string> default_for_qualification;

  static constexpr std::string_view type_name = "Quota";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_nulls = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = Quota;
    return zembu_grpc::field_list(field<&T::name>(0, "name"), field<&T::cpu_quota>(0, "cpu_quota"),
                                  field<&T::gpu_quota>(0, "gpu_quota"),
                                  field<&T::storage_quota>(0, "storage_quota"),
                                  field<&T::default_for_qualification>(0, "default_for_qualification"));
  }
  bool operator==(const Quota&) const = default;
};

/// The body that changes a quota; an absent default qualification is sent as null.
struct UpdateQuota {
  std::int32_t cpu_quota = 0;
  std::int32_t gpu_quota = 0;
  std::int64_t storage_quota = 0;
  std::optional<std::string> default_for_qualification;

  static constexpr std::string_view type_name = "UpdateQuota";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_nulls = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = UpdateQuota;
    return zembu_grpc::field_list(field<&T::cpu_quota>(0, "cpu_quota"), field<&T::gpu_quota>(0, "gpu_quota"),
                                  field<&T::storage_quota>(0, "storage_quota"),
                                  field<&T::default_for_qualification>(0, "default_for_qualification"));
  }
  bool operator==(const UpdateQuota&) const = default;
};

/// The body that assigns a named quota to a project.
struct PatchQuotaByName {
  std::string quota_name;

  static constexpr std::string_view type_name = "PatchQuotaByName";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    return zembu_grpc::field_list(zembu_grpc::field<&PatchQuotaByName::quota_name>(0, "quota_name"));
  }
  bool operator==(const PatchQuotaByName&) const = default;
};

}  // namespace zembu_common::model::quota

/// The quota records. Their codecs are compiled in codecs.cpp only, their views in quota.cpp.
#define ZEMBU_COMMON_QUOTA_RECORDS(X)        \
  X(zembu_common::model::quota::Quota)       \
  X(zembu_common::model::quota::UpdateQuota) \
  X(zembu_common::model::quota::PatchQuotaByName)
ZEMBU_COMMON_QUOTA_RECORDS(ZEMBU_DECLARE_CODECS)
ZEMBU_COMMON_QUOTA_RECORDS(DESCRIPTOR_DECLARE_VIEW)
