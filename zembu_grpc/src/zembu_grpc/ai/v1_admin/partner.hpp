// The administration messages of catalogue partners, notebook editors and the platform's shared
// filesystems: the creation and change specifications, the requests of their services, and the
// filesystem records. The partner and editor services answer with ai.v1 records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::ai::v1 {}

namespace zembu_grpc::ai::v1_admin {

/// The module path the JSON readers name these messages under ("struct ai.v1_admin.X").
inline constexpr std::string_view kPackage = "ai.v1_admin";

namespace v1 = zembu_grpc::ai::v1;

// ---------------------------------------------------------------------------------------------
// Partners

/// A new partner, owning the platform project `project_uuid`.
struct PartnerCreate {
  std::string project_uuid;
  std::string id;
  std::string name;
  std::string description;

  static constexpr std::string_view type_name = "PartnerCreate";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&PartnerCreate::project_uuid>(1, "project_uuid"),
                      field<&PartnerCreate::id>(2, "id"), field<&PartnerCreate::name>(3, "name"),
                      field<&PartnerCreate::description>(4, "description"));
  }
  bool operator==(const PartnerCreate&) const = default;
};

/// The changes to a partner. Both fields are plain: an empty one is not sent, so a partner update
/// cannot empty a field.
struct PartnerUpdate {
  std::string name;
  std::string description;

  static constexpr std::string_view type_name = "PartnerUpdate";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&PartnerUpdate::name>(1, "name"),
                      field<&PartnerUpdate::description>(2, "description"));
  }
  bool operator==(const PartnerUpdate&) const = default;
};

struct PartnerCreateRequest {
  std::optional<PartnerCreate> partner_spec;

  static constexpr std::string_view type_name = "PartnerCreateRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&PartnerCreateRequest::partner_spec>(1, "partner_spec"));
  }
  bool operator==(const PartnerCreateRequest&) const = default;
};

struct PartnerUpdateRequest {
  std::string id;
  std::optional<PartnerUpdate> partner_update_spec;

  static constexpr std::string_view type_name = "PartnerUpdateRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&PartnerUpdateRequest::id>(1, "id"),
                      field<&PartnerUpdateRequest::partner_update_spec>(2, "partner_update_spec"));
  }
  bool operator==(const PartnerUpdateRequest&) const = default;
};

/// Names one partner (get and delete).
struct PartnerSimpleRequest {
  std::string id;

  static constexpr std::string_view type_name = "PartnerSimpleRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() { return field_list(field<&PartnerSimpleRequest::id>(1, "id")); }
  bool operator==(const PartnerSimpleRequest&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Editors

/// A new notebook editor; `probe_path` is where the platform checks that it answers.
struct EditorCreate {
  std::string id;
  std::string name;
  std::string description;
  std::string doc_url;
  std::optional<std::string> logo_url;
  std::string probe_path;

  static constexpr std::string_view type_name = "EditorCreate";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(
        field<&EditorCreate::id>(1, "id"), field<&EditorCreate::name>(2, "name"),
        field<&EditorCreate::description>(3, "description"), field<&EditorCreate::doc_url>(4, "doc_url"),
        field<&EditorCreate::logo_url>(5, "logo_url"), field<&EditorCreate::probe_path>(6, "probe_path"));
  }
  bool operator==(const EditorCreate&) const = default;
};

/// The changes to an editor: an unset field is left alone, a field set to the empty text is emptied.
struct EditorUpdate {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> doc_url;
  std::optional<std::string> logo_url;
  std::optional<std::string> probe_path;

  static constexpr std::string_view type_name = "EditorUpdate";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(
        field<&EditorUpdate::name>(1, "name"), field<&EditorUpdate::description>(2, "description"),
        field<&EditorUpdate::doc_url>(3, "doc_url"), field<&EditorUpdate::logo_url>(4, "logo_url"),
        field<&EditorUpdate::probe_path>(5, "probe_path"));
  }
  bool operator==(const EditorUpdate&) const = default;
};

struct EditorCreateRequest {
  std::optional<EditorCreate> editor_spec;

  static constexpr std::string_view type_name = "EditorCreateRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&EditorCreateRequest::editor_spec>(1, "editor_spec"));
  }
  bool operator==(const EditorCreateRequest&) const = default;
};

struct EditorUpdateRequest {
  std::string id;
  std::optional<EditorUpdate> editor_update_spec;

  static constexpr std::string_view type_name = "EditorUpdateRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&EditorUpdateRequest::id>(1, "id"),
                      field<&EditorUpdateRequest::editor_update_spec>(2, "editor_update_spec"));
  }
  bool operator==(const EditorUpdateRequest&) const = default;
};

/// Names one editor (get and delete).
struct EditorSimpleRequest {
  std::string id;

  static constexpr std::string_view type_name = "EditorSimpleRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() { return field_list(field<&EditorSimpleRequest::id>(1, "id")); }
  bool operator==(const EditorSimpleRequest&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Shared filesystems

/// One shared filesystem; a cordoned one takes no new workloads.
struct Filesystem {
  std::string id;
  std::string name;
  bool cordoned = false;

  static constexpr std::string_view type_name = "Filesystem";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&Filesystem::id>(1, "id"), field<&Filesystem::name>(2, "name"),
                      field<&Filesystem::cordoned>(3, "cordoned"));
  }
  bool operator==(const Filesystem&) const = default;
};

struct FilesystemList {
  std::vector<Filesystem> items;

  static constexpr std::string_view type_name = "FilesystemList";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() { return field_list(field<&FilesystemList::items>(1, "items")); }
  bool operator==(const FilesystemList&) const = default;
};

/// Names one filesystem by its name or its id (cordon and uncordon).
struct FilesystemSimpleRequest {
  std::string name_or_id;

  static constexpr std::string_view type_name = "FilesystemSimpleRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&FilesystemSimpleRequest::name_or_id>(1, "name_or_id"));
  }
  bool operator==(const FilesystemSimpleRequest&) const = default;
};

}  // namespace zembu_grpc::ai::v1_admin

/// Every message of this header, once. Their codecs are compiled in partner_codecs.cpp only; the
/// tests that run over every message iterate this same list.
#define ZEMBU_V1_ADMIN_PARTNER_MESSAGES(X)          \
  X(zembu_grpc::ai::v1_admin::PartnerCreate)        \
  X(zembu_grpc::ai::v1_admin::PartnerUpdate)        \
  X(zembu_grpc::ai::v1_admin::PartnerCreateRequest) \
  X(zembu_grpc::ai::v1_admin::PartnerUpdateRequest) \
  X(zembu_grpc::ai::v1_admin::PartnerSimpleRequest) \
  X(zembu_grpc::ai::v1_admin::EditorCreate)         \
  X(zembu_grpc::ai::v1_admin::EditorUpdate)         \
  X(zembu_grpc::ai::v1_admin::EditorCreateRequest)  \
  X(zembu_grpc::ai::v1_admin::EditorUpdateRequest)  \
  X(zembu_grpc::ai::v1_admin::EditorSimpleRequest)  \
  X(zembu_grpc::ai::v1_admin::Filesystem)           \
  X(zembu_grpc::ai::v1_admin::FilesystemList)       \
  X(zembu_grpc::ai::v1_admin::FilesystemSimpleRequest)
ZEMBU_V1_ADMIN_PARTNER_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_ADMIN_PARTNER_MESSAGES(ZEMBU_DECLARE_VIEW)
