// The rows of the operations with a REST road only.
#include <string>
#include <vector>

#include "admin/admin_cases.hpp"
#include "notebook_fixture.hpp"

namespace zembu_common::testing::admin {

// clang-format off
std::vector<AdminCase> rest_cases() {
  // The page is held in a local because two rows answer with it: list_quotas receives it as the
  // entire body, and list_quotas_all_regions receives it once under "gra" and once under "sbg". It
  // has to hold at least one entry, since the list_quotas row reads items.at(0), which would throw
  // on an empty page. The name inside kQuota also shows up in expected texts: "quota q" for the
  // single page and "gra:q sbg:q " for the regions, so changing it there breaks those rows and
  // both project quota rows too.
  const json quota_page = page_of(json::array({kQuota}), 0);
  // Rows are positional: name, call, road, three slots left empty here, then method, path, query,
  // headers, request body, answer and the text the call must yield. A nullptr body differs from an
  // empty object: project_patch_config with nothing set still expects {}. Unset fields are not
  // treated alike: update_quota expects defaultForQualification as null, while project_patch_quota
  // expects quotaName alone. The datasync calls take their ids in differing order, yet the path
  // puts kSync before kVolume in all three. Path arguments are escaped, so "p 1" becomes p%201.
  return {
      // REST only.
      {"project_get", [](auto& c) { return outcome(api::project_get(c, "p 1"),
       [](auto& p) { return "id " + p->id; }); }, Road::rest, "", {}, {}, "GET", "//project/p%201", {}, {}, nullptr,
       {{"id", "p1"}}, "id p1"},
      {"project_create", [](auto& c) { return id(api::project_create(c, {.id = kVolume, .qualification = "A"})); },
       Road::rest, "", {}, {}, "POST", "//project", {}, {}, {{"id", "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
       {"qualification", "A"}}, {{"id", "p1"}}, "id p1"},
      {"project_delete", [](auto& c) { return done(api::project_delete(c, "p1", true)); }, Road::rest, "", {}, {},
       "DELETE", "//project/p1", {{"hard", "true"}}, {}, nullptr, nullptr, "done"},
      {"endpoints_set_tenant_tier", [](auto& c) { return done(api::endpoints_set_tenant_tier(c, "p1", "gold")); },
       Road::rest, "", {}, {}, "PUT", "//endpoints/register-rate-limit-tier/gold", {}, {{"x-project-id", "p1"}},
       nullptr, nullptr, "done"},
      {"project_get_storage_usage", [](auto& c) { return outcome(api::project_get_storage_usage(c, "p1"),
       [](auto& u) { return std::to_string(u.storage_size) + " of " + std::to_string(u.storage_quota); }); },
       Road::rest, "", {}, {}, "GET", "//project/p1/storage", {}, {}, nullptr, {{"storageQuota", 10}, {"storageSize",
       3}}, "3 of 10"},
      {"get_notebook_jobs", [](auto& c) { return outcome(api::get_notebook_jobs(c, "n1"),
       [](auto& jobs) { return jobs.at(0).id; }); }, Road::rest, "", {}, {}, "GET", "//notebook/n1/jobs", {}, {},
       nullptr, json::array({{{"id", "j1"}}}), "j1"},
      {"get_datasync_progress", [](auto& c) { return id(api::get_datasync_progress(c, kVolume, kSync)); }, Road::rest,
       "", {}, {}, "GET",
       "//datasync/0a1b2c3d-0000-4000-8000-000000000001/volume/6f9619ff-8b86-d011-b42d-00c04fc964ff/progress", {}, {},
       nullptr, {{"id", "pr"}}, "id pr"},
      {"patch_datasync_progress", [](auto& c) { return done(api::patch_datasync_progress(c, kVolume, kSync,
       {.id = "pr"})); }, Road::rest, "", {}, {}, "PATCH",
       "//datasync/0a1b2c3d-0000-4000-8000-000000000001/volume/6f9619ff-8b86-d011-b42d-00c04fc964ff/progress", {}, {},
       {{"id", "pr"}}, nullptr, "done"},
      {"job_get_unscoped", [](auto& c) { return id(api::job_get_unscoped(c, "j1")); }, Road::rest, "", {}, {}, "GET",
       "//job/j1/unscoped", {}, {}, nullptr, {{"id", "j1"}}, "id j1"},
      {"app_get_unscoped", [](auto& c) { return id(api::app_get_unscoped(c, "a1")); }, Road::rest, "", {}, {}, "GET",
       "//app/a1/unscoped", {}, {}, nullptr, {{"id", "a1"}}, "id a1"},
      {"app_get_replicas_history", [](auto& c) { return outcome(api::app_get_replicas_history(c, "a1"),
       [](auto& history) { return std::to_string(history.size()) + " entries"; }); }, Road::rest, "", {}, {}, "GET",
       "//app/a1/replicashistory", {}, {}, nullptr, json::array(), "0 entries"},
      {"notebook_get_unscoped", [](auto& c) { return id(api::notebook_get_unscoped(c, "nb-1")); }, Road::rest, "", {},
       {}, "GET", "//notebook/nb-1/unscoped", {}, {}, nullptr, json_of(model::notebook::testing::sample_notebook()),
       "id nb-1"},
      {"admin_trust_update", [](auto& c) { return done(api::admin_trust_update(c, "p1", {.trust_id = ""})); },
       Road::rest, "", {}, {}, "POST", "//project/p1/trust", {}, {}, {{"trustId", ""}}, nullptr, "done"},
      {"feature_get", [](auto& c) { return outcome(api::feature_get(c, "f"),
       [](auto& f) { return f.name + (f.enabled ? " on" : " off"); }); }, Road::rest, "", {}, {}, "GET",
       "//feature/f", {}, {}, nullptr, {{"name", "f"}, {"enabled", true}}, "f on"},
      {"patch_datasync_progress_status", [](auto& c) { return done(api::patch_datasync_progress_status(c, kSync,
       kVolume, "DONE")); }, Road::rest, "", {}, {}, "PATCH",
       "//datasync/0a1b2c3d-0000-4000-8000-000000000001/volume/6f9619ff-8b86-d011-b42d-00c04fc964ff/progress", {}, {},
       {{"state", "DONE"}}, nullptr, "done"},
      {"project_get_quota", [](auto& c) { return outcome(api::project_get_quota(c, "p1"),
       [](auto& q) { return "quota " + q.name; }); }, Road::rest, "", {}, {}, "GET", "//project/p1/quota", {}, {},
       nullptr, kQuota, "quota q"},
      {"project_patch_quota", [](auto& c) { return outcome(api::project_patch_quota(c, "p1", {.quota_name = "q"}),
       [](auto& q) { return "quota " + q.name; }); }, Road::rest, "", {}, {}, "PATCH", "//project/p1/quota", {}, {},
       {{"quotaName", "q"}}, kQuota, "quota q"},
      {"project_patch_config", [](auto& c) { return done(api::project_patch_config(c, "p1", {})); }, Road::rest, "",
       {}, {}, "PATCH", "//project/p1/config", {}, {}, json::object(), nullptr, "done"},
      {"project_reset_quota", [](auto& c) { return done(api::project_reset_quota(c, "p1")); }, Road::rest, "", {}, {},
       "PATCH", "//project/p1/reset-quota", {}, {}, nullptr, nullptr, "done"},
      {"list_quotas", [](auto& c) { return outcome(api::list_quotas(c),
       [](auto& p) { return "quota " + p.items.at(0).name; }); }, Road::rest, "", {}, {}, "GET", "//quota", {}, {},
       nullptr, quota_page, "quota q"},
      {"list_quotas_all_regions", [](auto& c) { return regions(api::list_quotas_all_regions(c)); }, Road::rest, "",
       {}, {}, "GET", "//quota", {}, {}, nullptr, {{"gra", quota_page}, {"sbg", quota_page}}, "gra:q sbg:q "},
      {"update_quota", [](auto& c) { return done(api::update_quota(c, "q", {.cpu_quota = 1, .gpu_quota = 2,
       .storage_quota = 3})); }, Road::rest, "", {}, {}, "PATCH", "//quota/q", {}, {}, {{"cpuQuota", 1}, {"gpuQuota",
       2}, {"storageQuota", 3}, {"defaultForQualification", nullptr}}, nullptr, "done"},
  };
}
// clang-format on

}  // namespace zembu_common::testing::admin
