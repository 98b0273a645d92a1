// Notebooks and the editors they run: what a notebook runs and how it changes, the frameworks on
// offer, the backups of a notebook's workspace and the policy that retains them, and the editors of
// the catalogue. Only the retention policy with its requests and the editors travel in the wire
// form; the notebook, backup, fork and framework records travel as JSON.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/scaling.hpp>
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::ai::v1 {

namespace notebook_state {
/// The state of a notebook. No value is numbered 1.
ZEMBU_ENUM(NotebookState, (UNKNOWN, 0), (STARTING, 2), (RUNNING, 3), (STOPPING, 4), (STOPPED, 5), (FAILED, 6),
           (DELETING, 7), (SYNC_FAILED, 8), (RESTARTING, 9))
}  // namespace notebook_state

namespace notebook_state_for_backup {
/// A notebook's state as far as its workspace backups are concerned.
ZEMBU_ENUM(NotebookStateForBackup, (UNKNOWN, 0), (ACTIVE, 1), (INACTIVE, 2))
}  // namespace notebook_state_for_backup

/// Scopes the states of a notebook.
struct NotebookState {
  static constexpr std::string_view type_name = "NotebookState";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const NotebookState&) const = default;
};

/// Scopes the backup states of a notebook.
struct NotebookStateForBackup {
  static constexpr std::string_view type_name = "NotebookStateForBackup";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const NotebookStateForBackup&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Notebooks

/// The editor and the framework, with its version, a notebook runs, by their catalogue ids.
struct NotebookEnv {
  std::string editor_id;
  std::string framework_id;
  std::string framework_version;

  static constexpr std::string_view type_name = "NotebookEnv";
  static constexpr auto fields() {
    return field_list(field<&NotebookEnv::editor_id>(0, "editor_id"),
                      field<&NotebookEnv::framework_id>(0, "framework_id"),
                      field<&NotebookEnv::framework_version>(0, "framework_version"));
  }
  bool operator==(const NotebookEnv&) const = default;
};

/// What the user asks to run as a notebook.
struct NotebookSpec {
  std::optional<NotebookEnv> env;
  std::vector<Env> env_vars;
  std::map<std::string, std::string> labels;
  std::string name;
  std::optional<Resources> resources;
  std::optional<shutdown_strategy::ShutdownStrategy> shutdown;
  std::vector<std::string> ssh_public_keys;
  bool timeout_auto_restart = false;
  bool unsecure_http = false;
  std::vector<Volume> volumes;
  std::optional<QuantumResources> quantum_resources;

  static constexpr std::string_view type_name = "NotebookSpec";
  static constexpr auto fields() {
    return field_list(
        field<&NotebookSpec::env>(0, "env"), field<&NotebookSpec::env_vars>(0, "env_vars"),
        field<&NotebookSpec::labels>(0, "labels"), field<&NotebookSpec::name>(0, "name"),
        field<&NotebookSpec::resources>(0, "resources"), field<&NotebookSpec::shutdown>(0, "shutdown"),
        field<&NotebookSpec::ssh_public_keys>(0, "ssh_public_keys"),
        field<&NotebookSpec::timeout_auto_restart>(0, "timeout_auto_restart"),
        field<&NotebookSpec::unsecure_http>(0, "unsecure_http"), field<&NotebookSpec::volumes>(0, "volumes"),
        field<&NotebookSpec::quantum_resources>(0, "quantum_resources"));
  }
  bool operator==(const NotebookSpec&) const = default;
};

/// The changes to apply to an existing notebook. An unset flag asks for no change, which differs
/// from setting it to false.
struct NotebookSpecUpdate {
  std::map<std::string, std::string> labels;
  std::optional<Resources> resources;
  std::vector<std::string> ssh_public_keys;
  std::optional<bool> timeout_auto_restart;
  std::optional<bool> unsecure_http;
  std::vector<Volume> volumes;
  std::optional<QuantumResources> quantum_resources;

  static constexpr std::string_view type_name = "NotebookSpecUpdate";
  static constexpr auto fields() {
    return field_list(field<&NotebookSpecUpdate::labels>(0, "labels"),
                      field<&NotebookSpecUpdate::resources>(0, "resources"),
                      field<&NotebookSpecUpdate::ssh_public_keys>(0, "ssh_public_keys"),
                      field<&NotebookSpecUpdate::timeout_auto_restart>(0, "timeout_auto_restart"),
                      field<&NotebookSpecUpdate::unsecure_http>(0, "unsecure_http"),
                      field<&NotebookSpecUpdate::volumes>(0, "volumes"),
                      field<&NotebookSpecUpdate::quantum_resources>(0, "quantum_resources"));
  }
  bool operator==(const NotebookSpecUpdate&) const = default;
};

/// A framework of the catalogue offered to notebooks, with the versions on offer.
struct NotebookFramework {
  std::string description;
  std::string doc_url;
  std::string id;
  std::string logo_url;
  std::string name;
  std::vector<std::string> saved_paths;
  std::vector<std::string> versions;

  static constexpr std::string_view type_name = "NotebookFramework";
  static constexpr auto fields() {
    return field_list(
        field<&NotebookFramework::description>(0, "description"),
        field<&NotebookFramework::doc_url>(0, "doc_url"), field<&NotebookFramework::id>(0, "id"),
        field<&NotebookFramework::logo_url>(0, "logo_url"), field<&NotebookFramework::name>(0, "name"),
        field<&NotebookFramework::saved_paths>(0, "saved_paths"),
        field<&NotebookFramework::versions>(0, "versions"));
  }
  bool operator==(const NotebookFramework&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Workspace backups

/// One backup of a notebook's workspace.
struct NotebookBackup {
  std::string id;
  std::string created_at;
  std::string updated_at;
  std::string backup_date;
  std::optional<std::string> comment;
  std::string mount_path;
  std::optional<std::string> eviction_date;

  static constexpr std::string_view type_name = "NotebookBackup";
  static constexpr auto fields() {
    return field_list(
        field<&NotebookBackup::id>(0, "id"), field<&NotebookBackup::created_at>(0, "created_at"),
        field<&NotebookBackup::updated_at>(0, "updated_at"),
        field<&NotebookBackup::backup_date>(0, "backup_date"), field<&NotebookBackup::comment>(0, "comment"),
        field<&NotebookBackup::mount_path>(0, "mount_path"),
        field<&NotebookBackup::eviction_date>(0, "eviction_date"));
  }
  bool operator==(const NotebookBackup&) const = default;
};

/// The parameters of a fork of a notebook from one of its backups.
struct NotebookForkInfo {
  std::optional<std::string> name;

  static constexpr std::string_view type_name = "NotebookForkInfo";
  static constexpr auto fields() { return field_list(field<&NotebookForkInfo::name>(0, "name")); }
  bool operator==(const NotebookForkInfo&) const = default;
};

/// How long workspace backups are kept, for one notebook or for the project: `retained_number`
/// backups are kept per notebook, and those from position `lifetime_eviction_threshold` on in a
/// notebook's history at most `lifetime_in_days` days.
struct NotebookWorkspaceBackupRetentionPolicy {
  std::uint32_t retained_number = 0;
  std::uint32_t lifetime_eviction_threshold = 0;
  std::uint32_t lifetime_in_days = 0;

  static constexpr std::string_view type_name = "NotebookWorkspaceBackupRetentionPolicy";
  static constexpr auto fields() {
    return field_list(
        field<&NotebookWorkspaceBackupRetentionPolicy::retained_number>(1, "retained_number"),
        field<&NotebookWorkspaceBackupRetentionPolicy::lifetime_eviction_threshold>(
            2, "lifetime_eviction_threshold"),
        field<&NotebookWorkspaceBackupRetentionPolicy::lifetime_in_days>(3, "lifetime_in_days"));
  }
  bool operator==(const NotebookWorkspaceBackupRetentionPolicy&) const = default;
};

/// New values for a retention policy: an unset value leaves that part of the policy unchanged,
/// while a value set to 0 is sent as 0.
struct UpdateNotebookWorkspaceRetentionPolicyRequest {
  std::optional<std::uint32_t> retained_number;
  std::optional<std::uint32_t> lifetime_eviction_threshold;
  std::optional<std::uint32_t> lifetime_in_days;

  static constexpr std::string_view type_name = "UpdateNotebookWorkspaceRetentionPolicyRequest";
  static constexpr auto fields() {
    using M = UpdateNotebookWorkspaceRetentionPolicyRequest;
    return field_list(field<&M::retained_number>(1, "retained_number"),
                      field<&M::lifetime_eviction_threshold>(2, "lifetime_eviction_threshold"),
                      field<&M::lifetime_in_days>(3, "lifetime_in_days"));
  }
  bool operator==(const UpdateNotebookWorkspaceRetentionPolicyRequest&) const = default;
};

/// Reads the retention policy of one notebook.
struct NotebookGetNotebookWorkspaceRetentionPolicyRequest {
  std::string id;

  static constexpr std::string_view type_name = "NotebookGetNotebookWorkspaceRetentionPolicyRequest";
  static constexpr auto fields() {
    return field_list(field<&NotebookGetNotebookWorkspaceRetentionPolicyRequest::id>(1, "id"));
  }
  bool operator==(const NotebookGetNotebookWorkspaceRetentionPolicyRequest&) const = default;
};

/// Changes the retention policy of one notebook.
struct NotebookUpdateNotebookWorkspaceRetentionPolicyRequest {
  std::string id;
  std::optional<UpdateNotebookWorkspaceRetentionPolicyRequest>
      update_notebook_workspace_backup_retention_policy;

  static constexpr std::string_view type_name = "NotebookUpdateNotebookWorkspaceRetentionPolicyRequest";
  static constexpr auto fields() {
    using M = NotebookUpdateNotebookWorkspaceRetentionPolicyRequest;
    return field_list(field<&M::id>(1, "id"), field<&M::update_notebook_workspace_backup_retention_policy>(
                                                  2, "update_notebook_workspace_backup_retention_policy"));
  }
  bool operator==(const NotebookUpdateNotebookWorkspaceRetentionPolicyRequest&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Editors

/// A notebook editor of the catalogue.
struct Editor {
  std::string id;
  std::string name;
  std::string description;
  std::string doc_url;
  std::optional<std::string> logo_url;
  std::string probe_path;

  static constexpr std::string_view type_name = "Editor";
  static constexpr auto fields() {
    return field_list(field<&Editor::id>(1, "id"), field<&Editor::name>(2, "name"),
                      field<&Editor::description>(3, "description"), field<&Editor::doc_url>(4, "doc_url"),
                      field<&Editor::logo_url>(5, "logo_url"), field<&Editor::probe_path>(6, "probe_path"));
  }
  bool operator==(const Editor&) const = default;
};

/// One page of the editors of the catalogue.
struct EditorList {
  std::vector<Editor> items;
  std::optional<PaginatedMetadata> metadata;

  static constexpr std::string_view type_name = "EditorList";
  static constexpr auto fields() {
    return field_list(field<&EditorList::items>(1, "items"), field<&EditorList::metadata>(2, "metadata"));
  }
  bool operator==(const EditorList&) const = default;
};

}  // namespace zembu_grpc::ai::v1

/// Every message of this header, once. Their codecs are compiled in notebook_codecs.cpp only; the
/// tests that run over every message iterate this same list.
#define ZEMBU_V1_NOTEBOOK_MESSAGES(X)                                          \
  X(zembu_grpc::ai::v1::NotebookState)                                         \
  X(zembu_grpc::ai::v1::NotebookStateForBackup)                                \
  X(zembu_grpc::ai::v1::NotebookEnv)                                           \
  X(zembu_grpc::ai::v1::NotebookSpec)                                          \
  X(zembu_grpc::ai::v1::NotebookSpecUpdate)                                    \
  X(zembu_grpc::ai::v1::NotebookFramework)                                     \
  X(zembu_grpc::ai::v1::NotebookBackup)                                        \
  X(zembu_grpc::ai::v1::NotebookForkInfo)                                      \
  X(zembu_grpc::ai::v1::NotebookWorkspaceBackupRetentionPolicy)                \
  X(zembu_grpc::ai::v1::UpdateNotebookWorkspaceRetentionPolicyRequest)         \
  X(zembu_grpc::ai::v1::NotebookGetNotebookWorkspaceRetentionPolicyRequest)    \
  X(zembu_grpc::ai::v1::NotebookUpdateNotebookWorkspaceRetentionPolicyRequest) \
  X(zembu_grpc::ai::v1::Editor)                                                \
  X(zembu_grpc::ai::v1::EditorList)
ZEMBU_V1_NOTEBOOK_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_NOTEBOOK_MESSAGES(ZEMBU_DECLARE_VIEW)
