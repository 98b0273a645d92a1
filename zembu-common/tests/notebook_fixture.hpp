// One notebook as the platform reports it, for the tests of the notebook records' forms and views.
#pragma once

#include <string_view>
#include <zembu_common/model/notebook.hpp>

namespace zembu_common::model::notebook::testing {

inline utils::DateTime at(std::string_view rfc3339) {
  return utils::DateTime::parse(rfc3339).value();
}

/// A running notebook with links, dates, a label, a volume, a QPU flavor and a workspace; what it
/// leaves absent (info URL, SSH URL, last stop) is absent on purpose.
inline Notebook sample_notebook() {
  namespace v1 = zembu_grpc::ai::v1;
  return {
      .id = "nb-1",
      .created_at = at("2024-05-06T07:08:09Z"),
      .updated_at = at("2024-05-06T07:08:09.000001Z"),
      .user = "ana",
      .spec = {.name = "exp",
               .labels = {{"team", "ml"}},
               .resources = {.cpu = 4, .flavor = "ai1-1-gpu", .gpu = 1, .memory = 8589934592},
               .volumes = {{.mount_path = "/workspace/data",
                            .permission = v1::volume_permission::VolumePermission::RW,
                            .container = "data"}},
               .env = {.framework_id = "pytorch", .framework_version = "2.1", .editor_id = "jupyterlab"},
               .env_vars = {{"A", "1"}},
               .ssh_public_keys = {"ssh-ed25519 AAA"},
               .timeout_auto_restart = true,
               .quantum_resources = v1::QuantumResources{"qpu-1"}},
      .status = {.last_transition_date = at("2024-05-06T07:10:00Z"),
                 .info = {.message = "Notebook is running"},
                 .state = "RUNNING",
                 .duration = 120,
                 .url = "https://nb.example",
                 .grpc_address = "nb.example:443",
                 .monitoring_url = "https://monitor.example",
                 .last_started_at = at("2024-05-06T07:09:00.5Z"),
                 .workspace = {.storage_free = 2147483648, .storage_used = 1073741824},
                 .last_job_status = {.state = v1::job_state::JobState::RUNNING},
                 .volumes = {{.id = "v-1", .mount_path = "/workspace/data"}}},
  };
}

}  // namespace zembu_common::model::notebook::testing
