// The administrator's record of one project, read from the administration REST API, and its three
// enumerations. The record has no wire form: the client only reads it from JSON.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/ai/v1_admin/partner.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::ai::v1_admin {

// The protocol names mix an upper-case UNKNOWN with lower-case names; they are matched exactly.

namespace hsc_status {
/// The project's standing in the cloud product line.
ZEMBU_ENUM(HscStatus, (UNKNOWN, 0), (ok, 1), (suspended, 2), (deleted, 3))
}  // namespace hsc_status

namespace hsc_qualification {
/// The project's qualification in the cloud product line.
ZEMBU_ENUM(HscQualification, (UNKNOWN, 0), (A, 1), (B, 2), (C, 3), (D, 4), (E, 5), (F, 6))
}  // namespace hsc_qualification

namespace project_status {
/// Where the project is in its life.
ZEMBU_ENUM(ProjectStatus, (UNKNOWN, 0), (nominal, 1), (locked, 2), (deleting, 3))
}  // namespace project_status

/// Scopes the standings of a project.
struct HscStatus {
  static constexpr std::string_view type_name = "HscStatus";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() { return field_list(); }
  bool operator==(const HscStatus&) const = default;
};

/// Scopes the qualifications of a project.
struct HscQualification {
  static constexpr std::string_view type_name = "HscQualification";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() { return field_list(); }
  bool operator==(const HscQualification&) const = default;
};

/// Scopes the life states of a project.
struct ProjectStatus {
  static constexpr std::string_view type_name = "ProjectStatus";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() { return field_list(); }
  bool operator==(const ProjectStatus&) const = default;
};

/// One project as the administrator sees it. The times are kept as the texts received; the
/// enumeration fields hold any number, a value the client does not know included.
struct Project {
  std::string id;
  std::string created_at;
  std::string updated_at;
  hsc_qualification::HscQualification hsc_qualification{};
  hsc_status::HscStatus hsc_status{};
  std::optional<v1::ProjectConfig> config;
  project_status::ProjectStatus status{};
  bool fraud = false;
  std::optional<bool> deleted;

  static constexpr std::string_view type_name = "Project";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&Project::id>(0, "id"), field<&Project::created_at>(0, "created_at"),
                      field<&Project::updated_at>(0, "updated_at"),
                      field<&Project::hsc_qualification>(0, "hsc_qualification"),
                      field<&Project::hsc_status>(0, "hsc_status"), field<&Project::config>(0, "config"),
                      field<&Project::status>(0, "status"), field<&Project::fraud>(0, "fraud"),
                      field<&Project::deleted>(0, "deleted"));
  }
  bool operator==(const Project&) const = default;
};

}  // namespace zembu_grpc::ai::v1_admin

/// Every record of this header, once. Their codecs are compiled in project_codecs.cpp only.
#define ZEMBU_V1_ADMIN_PROJECT_MESSAGES(X)      \
  X(zembu_grpc::ai::v1_admin::HscStatus)        \
  X(zembu_grpc::ai::v1_admin::HscQualification) \
  X(zembu_grpc::ai::v1_admin::ProjectStatus)    \
  X(zembu_grpc::ai::v1_admin::Project)
ZEMBU_V1_ADMIN_PROJECT_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_ADMIN_PROJECT_MESSAGES(ZEMBU_DECLARE_VIEW)
