// The workload suggestions of the administration package, the counts of a synchronisation of the
// platform's users with the consumers of its API gateway, and the request that cleans the backup
// workspaces of notebooks. No operation of the client carries them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_grpc/ai/v1/notebook.hpp>
#include <zembu_grpc/ai/v1_admin/partner.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::ai::v1_admin {

/// A flavor and how many of it.
struct SuggestionResources {
  std::string flavor_id;
  // A plain number has no presence on the wire: 0 is not sent, so a reader cannot tell a quantity
  // of 0 from one that was left out.
  std::uint32_t quantity = 0;

  static constexpr std::string_view type_name = "SuggestionResources";
  static constexpr std::string_view package = kPackage;
  // Pairs each member with its wire number and its text name. The numbers are the protocol's
  // contract, so a new member takes a fresh number and existing ones keep theirs; they start at 1,
  // whereas the JSON-only Project record uses 0 throughout.
  static constexpr auto fields() {
    return field_list(field<&SuggestionResources::flavor_id>(1, "flavor_id"),
                      field<&SuggestionResources::quantity>(2, "quantity"));
  }
  // Compares member by member.
  bool operator==(const SuggestionResources&) const = default;
};

/// The settings suggested for an app.
struct AppSuggestion {
  // Optional so that a set 0 stays distinct from no value; the two also compare unequal.
  std::optional<std::uint64_t> default_region_at;
  // std::optional needs a complete type, so SuggestionResources has to stay declared above the
  // suggestions that hold it.
  std::optional<SuggestionResources> resources;
  bool unsecure_http = false;

  static constexpr std::string_view type_name = "AppSuggestion";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    // Numbers belong to one message only: unsecure_http is 3 here but 5 in the notebook and job
    // suggestions, so a field list cannot be copied from one to another without renumbering.
    return field_list(field<&AppSuggestion::default_region_at>(1, "default_region_at"),
                      field<&AppSuggestion::resources>(2, "resources"),
                      field<&AppSuggestion::unsecure_http>(3, "unsecure_http"));
  }
  bool operator==(const AppSuggestion&) const = default;
};

struct NotebookSuggestionFramework {
  std::string id;
  // Unset means that the framework is named by its id alone, which differs from a version set to
  // the empty text.
  std::optional<std::string> version;

  static constexpr std::string_view type_name = "NotebookSuggestionFramework";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&NotebookSuggestionFramework::id>(1, "id"),
                      field<&NotebookSuggestionFramework::version>(2, "version"));
  }
  bool operator==(const NotebookSuggestionFramework&) const = default;
};

// A message of its own around a single id, so that its holder can tell an absent editor from one
// whose id is empty.
struct NotebookSuggestionEditor {
  std::string id;

  static constexpr std::string_view type_name = "NotebookSuggestionEditor";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() { return field_list(field<&NotebookSuggestionEditor::id>(1, "id")); }
  bool operator==(const NotebookSuggestionEditor&) const = default;
};

/// The settings suggested for a notebook.
struct NotebookSuggestion {
  std::optional<std::uint64_t> default_region_at;
  std::optional<SuggestionResources> resources;
  std::optional<NotebookSuggestionFramework> framework;
  // Test for presence before reading the id; framework and editor are independent, and either may
  // come without the other.
  std::optional<NotebookSuggestionEditor> editor;
  bool unsecure_http = false;

  static constexpr std::string_view type_name = "NotebookSuggestion";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&NotebookSuggestion::default_region_at>(1, "default_region_at"),
                      field<&NotebookSuggestion::resources>(2, "resources"),
                      field<&NotebookSuggestion::framework>(3, "framework"),
                      field<&NotebookSuggestion::editor>(4, "editor"),
                      field<&NotebookSuggestion::unsecure_http>(5, "unsecure_http"));
  }
  bool operator==(const NotebookSuggestion&) const = default;
};

/// The settings suggested for a job.
struct JobSuggestion {
  std::optional<std::uint64_t> default_region_at;
  std::optional<SuggestionResources> resources;
  std::optional<std::string> preset_image;
  // A repeated field has no presence: an empty command and an absent one look the same, unlike
  // preset_image, where unset and empty differ. Order counts, in equality as well.
  std::vector<std::string> command;
  bool unsecure_http = false;

  static constexpr std::string_view type_name = "JobSuggestion";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&JobSuggestion::default_region_at>(1, "default_region_at"),
                      field<&JobSuggestion::resources>(2, "resources"),
                      field<&JobSuggestion::preset_image>(3, "preset_image"),
                      field<&JobSuggestion::command>(4, "command"),
                      field<&JobSuggestion::unsecure_http>(5, "unsecure_http"));
  }
  bool operator==(const JobSuggestion&) const = default;
};

/// How many gateway consumers a synchronisation of the users created, updated, deleted and left.
struct SyncUsersWithKongResponse {
  // The four counts are plain, so zeros are not sent: a run that left 12 consumers alone and
  // touched no others carries field 4 only, and the other three read back as 0 from these
  // initialisers.
  std::int64_t nb_created_consumers = 0;
  std::int64_t nb_updated_consumers = 0;
  std::int64_t nb_deleted_consumers = 0;
  std::int64_t nb_unchanged_consumers = 0;

  static constexpr std::string_view type_name = "SyncUsersWithKongResponse";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    using S = SyncUsersWithKongResponse;
    return field_list(field<&S::nb_created_consumers>(1, "nb_created_consumers"),
                      field<&S::nb_updated_consumers>(2, "nb_updated_consumers"),
                      field<&S::nb_deleted_consumers>(3, "nb_deleted_consumers"),
                      field<&S::nb_unchanged_consumers>(4, "nb_unchanged_consumers"));
  }
  bool operator==(const SyncUsersWithKongResponse&) const = default;
};

/// Cleans the backup workspaces of the notebooks in `state`.
struct CleanNotebookBackupWorkspacesRequest {
  // Starts as the enumeration's number 0, and a plain 0 is not sent, so a request whose state was
  // never set cannot be told from one that asks for number 0. Set it explicitly before use.
  v1::notebook_state_for_backup::NotebookStateForBackup state{};

  static constexpr std::string_view type_name = "CleanNotebookBackupWorkspacesRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&CleanNotebookBackupWorkspacesRequest::state>(1, "state"));
  }
  bool operator==(const CleanNotebookBackupWorkspacesRequest&) const = default;
};

}  // namespace zembu_grpc::ai::v1_admin

/// Every message of this header, once. Their codecs are compiled in suggestion_codecs.cpp only.
#define ZEMBU_V1_ADMIN_SUGGESTION_MESSAGES(X)              \
  X(zembu_grpc::ai::v1_admin::SuggestionResources)         \
  X(zembu_grpc::ai::v1_admin::AppSuggestion)               \
  X(zembu_grpc::ai::v1_admin::NotebookSuggestionFramework) \
  X(zembu_grpc::ai::v1_admin::NotebookSuggestionEditor)    \
  X(zembu_grpc::ai::v1_admin::NotebookSuggestion)          \
  X(zembu_grpc::ai::v1_admin::JobSuggestion)               \
  X(zembu_grpc::ai::v1_admin::SyncUsersWithKongResponse)   \
  X(zembu_grpc::ai::v1_admin::CleanNotebookBackupWorkspacesRequest)
// Expanded outside the namespace, hence the fully qualified names in the list. A new message must
// be added to that list to get its codecs and view declared here and defined in the two source
// files, and also to ZEMBU_ROW_VIEWS in suggestion_view.cpp, which is kept by hand.
ZEMBU_V1_ADMIN_SUGGESTION_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_ADMIN_SUGGESTION_MESSAGES(ZEMBU_DECLARE_VIEW)
