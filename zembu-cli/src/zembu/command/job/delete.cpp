// `zembu job delete`: the jobs named, or those a label selector finds, one after the other; a job
// still going is deleted only once the user agrees, unless --force.
#include <zembu/command/delete_all.hpp>
#include <zembu/command/job/job.hpp>
#include <zembu_common/ai/job.hpp>

namespace zembu::command::job {
namespace {

namespace api = zembu_common::ai::dez;
constexpr std::string_view kKind = "job";

Deleted delete_job(const Client& client, const std::string& id, bool force) {
  return delete_checked(
      kKind, id, force, [&](const std::string& job) { return api::job_get(client, job); },
      [](const zembu_grpc::ai::v1::Job& job) -> std::expected<bool, utils::error::Error> {
        if (!job.status) return std::unexpected(utils::error::Error::custom("Cannot get job status"));
        return job.status->is_terminal();
      },
      // The platform's own force flag goes with every deletion: --force only skips the question.
      [&](const std::string& job) { return api::job_delete(client, job, true); });
}

}  // namespace

dispatch::Result run(const opts::job::JobDelete& o, dispatch::Env&, const Client& client) {
  auto ids = ids_to_delete(o.id, o.label_selector, [&](std::string label_selector) {
    return api::job_list(client, {.page = kLabelLookupPage, .label_selector = std::move(label_selector)});
  });
  if (!ids) return std::unexpected(std::move(ids.error()));
  return delete_all(kKind, *ids, [&](const std::string& id) { return delete_job(client, id, o.force); });
}

}  // namespace zembu::command::job
