// The project bodies and answers of the administration API.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <zembu_common/utils/uuid.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_common::model::admin {

/// The body that creates a project; the id travels in its hyphenated form.
struct ProjectSpec {
  zembu_common::utils::uuid::Uuid id;
  std::string qualification;

  static constexpr std::string_view type_name = "ProjectSpec";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(field<&ProjectSpec::id>(0, "id"),
                                  field<&ProjectSpec::qualification>(0, "qualification"));
  }
  bool operator==(const ProjectSpec&) const = default;
};

/// The body that sets the trust a project's storage is reached through.
struct AdminTrustUpdate {
  std::string trust_id;

  static constexpr std::string_view type_name = "AdminTrustUpdate";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    return zembu_grpc::field_list(zembu_grpc::field<&AdminTrustUpdate::trust_id>(0, "trust_id"));
  }
  bool operator==(const AdminTrustUpdate&) const = default;
};

/// How much of its storage quota a project uses.
struct ProjectStorageUsage {
  std::int64_t storage_quota = 0;
  std::int64_t storage_size = 0;

  static constexpr std::string_view type_name = "ProjectStorageUsage";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(field<&ProjectStorageUsage::storage_quota>(0, "storage_quota"),
                                  field<&ProjectStorageUsage::storage_size>(0, "storage_size"));
  }
  bool operator==(const ProjectStorageUsage&) const = default;
};

}  // namespace zembu_common::model::admin

/// The project records. Their codecs are compiled in codecs.cpp only.
#define ZEMBU_COMMON_ADMIN_RECORDS(X)             \
  X(zembu_common::model::admin::ProjectSpec)      \
  X(zembu_common::model::admin::AdminTrustUpdate) \
  X(zembu_common::model::admin::ProjectStorageUsage)
ZEMBU_COMMON_ADMIN_RECORDS(ZEMBU_DECLARE_CODECS)
