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
  if (!force) {
    auto job = api::job_get(client, id);
    if (!job) return std::unexpected(utils::error::Error(std::move(job.error())));
    if (!job->status) return std::unexpected(utils::error::Error::custom("Cannot get job status"));
    if (!job->status->is_terminal())
      if (auto confirmed = confirm_deletion(kKind, id); !confirmed) return confirmed;
  }
  // The platform's own force flag goes with every deletion: --force only skips the question.
  if (auto deleted = api::job_delete(client, id, true); !deleted)
    return std::unexpected(utils::error::Error(std::move(deleted.error())));
  return {};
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
