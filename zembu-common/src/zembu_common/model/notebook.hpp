// The notebook records of the platform's REST interface: what a notebook runs, its state, and the
// bodies that create and patch one. They embed protocol messages in those messages' own JSON form,
// but are records of their own: exact lowerCamelCase keys, null only where a value is optional, and
// every key written (an absent optional value as null).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/display.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_common::model::notebook {

namespace v1 = zembu_grpc::ai::v1;

/// The framework and editor a notebook runs, as catalogue identifiers.
struct NotebookEnv {
  std::string framework_id;
  std::optional<std::string> framework_version;
  std::string editor_id;

  static constexpr std::string_view type_name = "NotebookEnv";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_nulls = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = NotebookEnv;
    return zembu_grpc::field_list(field<&T::framework_id>(0, "framework_id"),
                                  field<&T::framework_version>(0, "framework_version"),
                                  field<&T::editor_id>(0, "editor_id"));
  }
  bool operator==(const NotebookEnv&) const = default;
};

/// What a notebook runs; also the body that creates one.
struct NotebookSpec {
  std::optional<std::string> name;
  std::map<std::string, std::string> labels;
  v1::Resources resources;
  std::vector<v1::Volume> volumes;
  /// The HTTP services inside the notebook answer from outside without authentication.
  bool unsecure_http = false;
  NotebookEnv env;
  std::vector<v1::Env> env_vars;
  /// A non-empty list opens SSH access to the notebook.
  std::vector<std::string> ssh_public_keys;
  bool timeout_auto_restart = false;
  std::optional<v1::QuantumResources> quantum_resources;

  static constexpr std::string_view type_name = "NotebookSpec";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_nulls = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = NotebookSpec;
    return zembu_grpc::field_list(field<&T::name>(0, "name"), field<&T::labels>(0, "labels").defaulted(),
                                  field<&T::resources>(0, "resources"), field<&T::volumes>(0, "volumes"),
                                  field<&T::unsecure_http>(0, "unsecure_http"), field<&T::env>(0, "env"),
                                  field<&T::env_vars>(0, "env_vars"),
                                  field<&T::ssh_public_keys>(0, "ssh_public_keys").defaulted().omit_empty(),
                                  field<&T::timeout_auto_restart>(0, "timeout_auto_restart"),
                                  field<&T::quantum_resources>(0, "quantum_resources"));
  }
  bool operator==(const NotebookSpec&) const = default;
};

/// The storage of a notebook's workspace, in bytes.
struct NotebookWorkspace {
  std::uint64_t storage_free = 0;
  std::uint64_t storage_used = 0;

  static constexpr std::string_view type_name = "NotebookWorkspace";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_nulls = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = NotebookWorkspace;
    return zembu_grpc::field_list(field<&T::storage_free>(0, "storage_free"),
                                  field<&T::storage_used>(0, "storage_used"));
  }
  bool operator==(const NotebookWorkspace&) const = default;
};

/// A notebook's state as the platform reports it.
struct NotebookStatus {
  std::optional<utils::DateTime> last_transition_date;
  v1::Info info;
  /// The state's name ("RUNNING"), kept as sent: a state this client does not know is no error.
  std::string state;
  /// Passed through as the platform reports it.
  std::uint32_t duration = 0;
  std::optional<std::string> url;
  std::optional<std::string> grpc_address;
  /// Boxed, as ssh_url: most notebooks have neither, and a page holds many notebooks.
  zembu_grpc::Boxed<std::string> info_url;
  std::optional<std::string> monitoring_url;
  zembu_grpc::Boxed<std::string> ssh_url;
  std::optional<utils::DateTime> last_started_at;
  std::optional<utils::DateTime> last_stopped_at;
  std::vector<v1::DataSync> data_sync;
  NotebookWorkspace workspace;
  v1::JobStatus last_job_status;
  std::vector<v1::VolumeStatus> volumes;

  static constexpr std::string_view type_name = "NotebookStatus";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_nulls = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = NotebookStatus;
    return zembu_grpc::field_list(
        field<&T::last_transition_date>(0, "last_transition_date"), field<&T::info>(0, "info"),
        field<&T::state>(0, "state"), field<&T::duration>(0, "duration"), field<&T::url>(0, "url"),
        field<&T::grpc_address>(0, "grpc_address"), field<&T::info_url>(0, "info_url"),
        field<&T::monitoring_url>(0, "monitoring_url"), field<&T::ssh_url>(0, "ssh_url"),
        field<&T::last_started_at>(0, "last_started_at"), field<&T::last_stopped_at>(0, "last_stopped_at"),
        field<&T::data_sync>(0, "data_sync").defaulted(), field<&T::workspace>(0, "workspace"),
        field<&T::last_job_status>(0, "last_job_status").defaulted(), field<&T::volumes>(0, "volumes"));
  }
  bool operator==(const NotebookStatus&) const = default;
};

/// One notebook as the platform reports it. A notebook just created may come without a status, or
/// with one that has no last job status yet: those read as empty rather than fail, so that a
/// notebook that exists is never reported as an error.
struct Notebook {
  std::string id;
  utils::DateTime created_at;
  utils::DateTime updated_at;
  std::string user;
  NotebookSpec spec;
  NotebookStatus status;

  static constexpr std::string_view type_name = "Notebook";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_nulls = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = Notebook;
    return zembu_grpc::field_list(field<&T::id>(0, "id"), field<&T::created_at>(0, "created_at"),
                                  field<&T::updated_at>(0, "updated_at"), field<&T::user>(0, "user"),
                                  field<&T::spec>(0, "spec"), field<&T::status>(0, "status").defaulted());
  }
  bool operator==(const Notebook&) const = default;
};

/// The body of a notebook patch: an absent value (sent as null) leaves that setting as it is, so
/// absent labels or keys differ from empty ones, which remove them all. All nine keys are always
/// sent. A quantum resource without a QPU flavor removes the notebook's QPU flavor.
struct NotebookUpdate {
  std::optional<std::string> name;
  std::optional<bool> unsecure_http;
  std::optional<std::map<std::string, std::string>> labels;
  std::optional<v1::Resources> resources;
  std::optional<std::vector<v1::Volume>> volumes;
  std::optional<std::vector<std::string>> ssh_public_keys;
  std::optional<bool> timeout_auto_restart;
  std::optional<v1::QuantumResources> quantum_resources;
  std::optional<std::string> framework_version;

  static constexpr std::string_view type_name = "NotebookUpdate";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_nulls = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = NotebookUpdate;
    return zembu_grpc::field_list(field<&T::name>(0, "name"), field<&T::unsecure_http>(0, "unsecure_http"),
                                  field<&T::labels>(0, "labels"), field<&T::resources>(0, "resources"),
                                  field<&T::volumes>(0, "volumes"),
                                  field<&T::ssh_public_keys>(0, "ssh_public_keys"),
                                  field<&T::timeout_auto_restart>(0, "timeout_auto_restart"),
                                  field<&T::quantum_resources>(0, "quantum_resources"),
                                  field<&T::framework_version>(0, "framework_version"));
  }
  bool operator==(const NotebookUpdate&) const = default;
};

/// The workspace storage of a description, as one line: "1.0 GiB used / 2.0 GiB free of charges".
struct NotebookWorkspaceDescribe {
  std::string storage;

  static NotebookWorkspaceDescribe from(const NotebookWorkspace& workspace);
  bool operator==(const NotebookWorkspaceDescribe&) const = default;
};

/// The age column of a notebook at `now`: the time since its creation, "0s" for a creation date
/// ahead of the local clock.
zembu_grpc::display::AgeEntity age_entity(const Notebook& notebook, zembu_grpc::display::Time now);

/// The states a notebook list can be filtered on, in the order the command line offers them.
inline constexpr std::array<std::string_view, 6> NOTEBOOK_STATES = {"STARTING", "RUNNING", "STOPPING",
                                                                    "STOPPED",  "FAILED",  "SYNC_FAILED"};

/// Every column key of a notebook table, in table order; built once, on first use.
const std::vector<std::string>& NOTEBOOK_HEADERS_VEC();
/// The same keys as views of NOTEBOOK_HEADERS_VEC(), for the command line's accepted values.
const std::vector<std::string_view>& NOTEBOOK_HEADERS();

}  // namespace zembu_common::model::notebook

/// The notebook records of the REST interface. Their codecs are compiled in codecs_models.cpp only.
#define ZEMBU_COMMON_NOTEBOOK_RECORDS(X)              \
  X(zembu_common::model::notebook::NotebookEnv)       \
  X(zembu_common::model::notebook::NotebookSpec)      \
  X(zembu_common::model::notebook::NotebookWorkspace) \
  X(zembu_common::model::notebook::NotebookStatus)    \
  X(zembu_common::model::notebook::Notebook)          \
  X(zembu_common::model::notebook::NotebookUpdate)
ZEMBU_COMMON_NOTEBOOK_RECORDS(ZEMBU_DECLARE_CODECS)

/// The records shown as tables and descriptions. Their views are compiled in notebook_view.cpp only.
#define ZEMBU_COMMON_NOTEBOOK_VIEWS(X)                        \
  X(zembu_common::model::notebook::NotebookEnv)               \
  X(zembu_common::model::notebook::NotebookSpec)              \
  X(zembu_common::model::notebook::NotebookWorkspace)         \
  X(zembu_common::model::notebook::NotebookWorkspaceDescribe) \
  X(zembu_common::model::notebook::NotebookStatus)            \
  X(zembu_common::model::notebook::Notebook)
ZEMBU_COMMON_NOTEBOOK_VIEWS(ZEMBU_DECLARE_VIEW)
