// Every operation of the administration client against the fake platform, one row each: the road it
// takes, the gRPC call and request, the REST method, raw target, query, headers and body, and what
// the caller gets. Both roads of an operation answer alike, so one outcome serves both.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#include <zembu_common/ai/dez_admin_framework.hpp>
#include <zembu_common/ai/dez_admin_image.hpp>
#include <zembu_common/ai/dez_admin_partner.hpp>
#include <zembu_common/ai/dez_admin_project.hpp>

#include "admin/admin_fixture.hpp"
#include "notebook_fixture.hpp"

namespace zembu_common::testing {
namespace {

namespace api = ai::dez;
using ai::dez::DezAdminClient;
using nlohmann::json;

enum class Road { rest, both, grpc };

struct AdminCase {
  const char* name;
  std::function<std::string(const DezAdminClient&)> call;
  Road road;
  std::string grpc_method;
  json grpc_request;  // as the platform read it: proto names, defaults left out
  json grpc_answer;
  const char* method = "";
  const char* target = "";  // raw, as sent: the base URL's empty path gives the leading "//"
  Pairs query = {};
  json headers = json::object();  // carried besides the token and the request id
  json body = nullptr;            // null: none
  json answer = nullptr;          // null: 204 without a body
  std::string outcome;
};

std::string done(const std::expected<void, ai::error::Error>& result) {
  return outcome(result);
}
template <class T>
std::string id(const std::expected<T, ai::error::Error>& result) {
  return outcome(result, [](const T& r) { return "id " + r.id; });
}

/// Each region with the name of its first quota: "gra:q sbg:q ".
std::string regions(const std::expected<api::QuotasByRegion, ai::error::Error>& result) {
  return outcome(result, [](const api::QuotasByRegion& by_region) {
    std::string out;
    for (const auto& [region, page] : by_region) out += region + ":" + page.items.at(0).name + " ";
    return out;
  });
}

const api::Uuid kVolume = *api::Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const api::Uuid kSync = *api::Uuid::parse("0a1b2c3d-0000-4000-8000-000000000001");
const json kQuota = {{"name", "q"}, {"cpuQuota", 1}, {"gpuQuota", 2}, {"storageQuota", 3}};

/// The events of the operations with both roads, as the platform's administrators read them: the
/// success event's start (empty: none), the gRPC failure event's fixed text and the REST event.
struct RoadEvents {
  std::string result;
  std::string failure;
  std::string rest;
};
const std::map<std::string, RoadEvents> kEvents = {
    {"list_partners",
     {"gRPC result for list partners : ", "Error listing partners through gRPC : ",
      "List partners using REST API"}},
    {"create_partner",
     {"gRPC result for create partner : ", "Error creating partner through gRPC : ",
      "Create partner using REST API"}},
    {"get_partner",
     {"gRPC result for get partner : ", "Error getting partner through gRPC : ",
      "Get partner using REST API"}},
    {"update_partner", {"", "Error updating partner through gRPC : ", "Update partner using REST API"}},
    {"delete_partner", {"", "Error deleting partner through gRPC : ", "Delete partner using REST API"}},
    {"list_images of every partner",
     {"gRPC result for list images : ", "Error listing images through gRPC : ",
      "List images using REST API"}},
    {"list_images of one partner",
     {"gRPC result for list images : ", "Error listing images through gRPC : ",
      "List images using REST API"}},
    {"create_image",
     {"gRPC result for create image : ", "Error creating image through gRPC : ",
      "Create image using REST API"}},
    {"get_image",
     {"gRPC result for get image : ", "Error getting image through gRPC : ", "Get image using REST API"}},
    {"update_image", {"", "Error updating image through gRPC : ", "Update image using REST API"}},
    {"delete_image", {"", "Error deleting image through gRPC : ", "Delete image using REST API"}},
    {"list_image_versions",
     {"gRPC result for list image versions : ", "Error listing image versions through gRPC : ",
      "List image versions using REST API"}},
    {"create_image_version",
     {"gRPC result for create image version : ", "Error creating image version through gRPC : ",
      "Create image version using REST API"}},
    {"mirror_image_version",
     {"", "Error mirroring image version through gRPC : ", "Mirror image version using REST API"}},
    {"get_image_version",
     {"gRPC result for get image version : ", "Error getting image version through gRPC : ",
      "Get image version using REST API"}},
    {"update_image_version",
     {"", "Error updating image version through gRPC : ", "Update image version using REST API"}},
    {"update_image_version_mirror_status_by_uuid",
     {"", "Error updating image version mirror status through gRPC : ",
      "Update image version mirror status using REST API"}},
    {"delete_image_version",
     {"", "Error deleting image version through gRPC : ", "Delete image version using REST API"}},
    {"list_frameworks",
     {"gRPC result for list frameworks : ", "Error listing frameworks through gRPC : ",
      "List frameworks using REST API"}},
    {"get_framework",
     {"gRPC result for get framework : ", "Error getting framework through gRPC : ",
      "Get framework using REST API"}},
    {"create_framework",
     {"gRPC result for create framework : ", "Error creating framework through gRPC : ",
      "Create framework using REST API"}},
    {"update_framework", {"", "Error updating framework through gRPC : ", "Update framework using REST API"}},
    {"delete_framework", {"", "Error deleting framework through gRPC : ", "Delete framework using REST API"}},
    {"list_editors",
     {"gRPC result for list editors : ", "Error listing editors through gRPC : ",
      "List editors using REST API"}},
    {"get_editor",
     {"gRPC result for get editor : ", "Error getting editor through gRPC : ", "Get editor using REST API"}},
    {"create_editor",
     {"gRPC result for create editor : ", "Error creating editor through gRPC : ",
      "Create editor using REST API"}},
    {"update_editor", {"", "Error updating editor through gRPC : ", "Update editor using REST API"}},
    {"delete_editor", {"", "Error deleting editor through gRPC : ", "Delete editor using REST API"}},
    {"list_qpu_flavors",
     {"gRPC result for list QPU flavors : ", "Error listing QPU flavors through gRPC : ",
      "List QPU flavors using REST API"}},
    {"get_qpu_flavor",
     {"gRPC result for get QPU flavor : ", "Error getting QPU flavor through gRPC : ",
      "Get QPU flavor using REST API"}},
    {"create_qpu_flavor",
     {"gRPC result for create QPU flavor : ", "Error creating QPU flavor through gRPC : ",
      "Create QPU flavor using REST API"}},
    {"update_qpu_flavor",
     {"", "Error updating QPU flavor through gRPC : ", "Update QPU flavor using REST API"}},
    {"delete_qpu_flavor",
     {"", "Error deleting QPU flavor through gRPC : ", "Delete QPU flavor using REST API"}},
};

// The rows in a few functions rather than one: a single function of a hundred rows took the
// compiler over 30 s.
// clang-format off
std::vector<AdminCase> rest_cases() {
  const json quota_page = page_of({kQuota}, 0);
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

std::vector<AdminCase> partner_and_image_cases() {
  return {
      // Partners.
      {"list_partners", [](auto& c) { return page_ids(api::list_partners(c)); }, Road::both,
       "/ai.v1Admin.PartnerService/PartnerList", json::object(), {{"items", {{{"id", "a"}}}}}, "GET", "//partner", {},
       {}, nullptr, page_of({{{"id", "a"}}}, 0), "page a of 0"},
      {"create_partner", [](auto& c) { return id(api::create_partner(c, {.id = "a", .name = "A"})); }, Road::both,
       "/ai.v1Admin.PartnerService/PartnerCreate", {{"partner_spec", {{"id", "a"}, {"name", "A"}}}}, {{"id", "a"}},
       "POST", "//partner", {}, {}, {{"id", "a"}, {"name", "A"}}, {{"id", "a"}}, "id a"},
      {"get_partner", [](auto& c) { return id(api::get_partner(c, "a")); }, Road::both,
       "/ai.v1Admin.PartnerService/PartnerGet", {{"id", "a"}}, {{"id", "a"}}, "GET", "//partner/a", {}, {}, nullptr,
       {{"id", "a"}}, "id a"},
      {"update_partner", [](auto& c) { return done(api::update_partner(c, "a", {})); }, Road::both,
       "/ai.v1Admin.PartnerService/PartnerUpdate", {{"id", "a"}, {"partner_update_spec", json::object()}},
       json::object(), "PATCH", "//partner/a", {}, {}, json::object(), nullptr, "done"},
      {"delete_partner", [](auto& c) { return done(api::delete_partner(c, "a")); }, Road::both,
       "/ai.v1Admin.PartnerService/PartnerDelete", {{"id", "a"}}, json::object(), "DELETE", "//partner/a", {}, {},
       nullptr, nullptr, "done"},
      // Images.
      {"list_images of every partner", [](auto& c) { return page_ids(api::list_images(c, "")); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageListAllPartners", json::object(), {{"items", {{{"id", "i"}}}}}, "GET",
       "//admin/images", {}, {}, nullptr, page_of({{{"id", "i"}}}, 0), "page i of 0"},
      {"list_images of one partner", [](auto& c) { return page_ids(api::list_images(c, "p")); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageList", {{"partner_id", "p"}}, {{"items", {{{"id", "i"}}}}}, "GET",
       "//admin/images/partner/p", {}, {}, nullptr, page_of({{{"id", "i"}}}, 0), "page i of 0"},
      {"create_image", [](auto& c) { return id(api::create_image(c, {.id = "i"}, "p")); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageCreate", {{"partner_id", "p"}, {"image_spec", {{"id", "i"}}}}, {{"id",
       "i"}}, "POST", "//admin/images/partner/p/image", {}, {}, {{"id", "i"}}, {{"id", "i"}}, "id i"},
      {"get_image", [](auto& c) { return id(api::get_image(c, "p", "i")); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageGet", {{"partner_id", "p"}, {"image_id", "i"}}, {{"id", "i"}}, "GET",
       "//admin/images/partner/p/image/i", {}, {}, nullptr, {{"id", "i"}}, "id i"},
      {"update_image", [](auto& c) { return done(api::update_image(c, "p", "i", {})); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageUpdate", {{"partner_id", "p"}, {"image_id", "i"},
       {"image_update_spec", json::object()}}, json::object(), "PATCH", "//admin/images/partner/p/image/i", {}, {},
       json::object(), nullptr, "done"},
      {"delete_image", [](auto& c) { return done(api::delete_image(c, "p", "i")); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageDelete", {{"partner_id", "p"}, {"image_id", "i"}}, json::object(),
       "DELETE", "//admin/images/partner/p/image/i", {}, {}, nullptr, nullptr, "done"},
      // Image versions.
      {"list_image_versions", [](auto& c) { return outcome(api::list_image_versions(c, "p", "i"),
       [](auto& p) { return "tag " + p.items.at(0).tag; }); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageVersionList", {{"partner_id", "p"}, {"image_id", "i"}}, {{"items",
       {{{"tag", "v1"}}}}}, "GET", "//admin/images/partner/p/image/i/version", {}, {}, nullptr, page_of({{{"tag",
       "v1"}}}, 0), "tag v1"},
      {"create_image_version", [](auto& c) { return outcome(api::create_image_version(c, {.tag = "v1"}, "p", "i"),
       [](auto& v) { return "tag " + v.tag; }); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageVersionCreate", {{"partner_id", "p"}, {"image_id", "i"},
       {"version_spec", {{"tag", "v1"}}}}, {{"tag", "v1"}}, "POST", "//admin/images/partner/p/image/i/version", {},
       {}, {{"tag", "v1"}}, {{"tag", "v1"}}, "tag v1"},
      {"mirror_image_version", [](auto& c) { return done(api::mirror_image_version(c, "p", "i", "v1")); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageVersionMirror", {{"partner_id", "p"}, {"image_id", "i"}, {"tag",
       "v1"}}, json::object(), "POST", "//admin/images/partner/p/image/i/version/v1/mirror", {}, {}, nullptr, nullptr,
       "done"},
      {"get_image_version", [](auto& c) { return outcome(api::get_image_version(c, "p", "i", "v1"),
       [](auto& v) { return "tag " + v.tag; }); }, Road::both, "/ai.v1Admin.AdminImageService/AdminImageVersionGet",
       {{"partner_id", "p"}, {"image_id", "i"}, {"tag", "v1"}}, {{"tag", "v1"}}, "GET",
       "//admin/images/partner/p/image/i/version/v1", {}, {}, nullptr, {{"tag", "v1"}}, "tag v1"},
      {"update_image_version", [](auto& c) { return done(api::update_image_version(c, "p", "i", "v1",
       {.default_ = false})); }, Road::both, "/ai.v1Admin.AdminImageService/AdminImageVersionUpdate", {{"partner_id",
       "p"}, {"image_id", "i"}, {"tag", "v1"}, {"version_update_spec", {{"default", false}}}}, json::object(),
       "PATCH", "//admin/images/partner/p/image/i/version/v1", {}, {}, {{"default", false}}, nullptr, "done"},
      {"update_image_version_mirror_status_by_uuid",
       [](auto& c) { return done(api::update_image_version_mirror_status_by_uuid(c, "u1", {.size = 0})); },
       Road::both, "/ai.v1Admin.AdminImageService/AdminImageVersionUpdateMirrorStatus", {{"uuid", "u1"},
       {"status_update", {{"size", "0"}}}}, json::object(), "PATCH",
       "//admin/images/by-uuid/version/u1/mirror-status", {}, {}, {{"Size", "0"}}, nullptr, "done"},
      {"delete_image_version", [](auto& c) { return done(api::delete_image_version(c, "p", "i", "v1")); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageVersionDelete", {{"partner_id", "p"}, {"image_id", "i"}, {"tag",
       "v1"}}, json::object(), "DELETE", "//admin/images/partner/p/image/i/version/v1", {}, {}, nullptr, nullptr,
       "done"},
  };
}

std::vector<AdminCase> framework_and_editor_cases() {
  return {
      // Frameworks: the partner is a query pair, sent always on a creation and otherwise when given.
      {"list_frameworks", [](auto& c) { return page_ids(api::list_frameworks(c, "p", "t")); }, Road::both,
       "/ai.v1Admin.AdminFrameworkService/AdminFrameworkList", {{"type", "t"}, {"partner_id", "p"}}, {{"items",
       {{{"id", "f"}}}}}, "GET", "//admin/framework", {{"partner-id", "p"}, {"type", "t"}}, {}, nullptr,
       page_of({{{"id", "f"}}}, 0), "page f of 0"},
      {"get_framework", [](auto& c) { return id(api::get_framework(c, "", "f")); }, Road::both,
       "/ai.v1Admin.AdminFrameworkService/AdminFrameworkGet", {{"id", "f"}}, {{"id", "f"}}, "GET",
       "//admin/framework/f", {}, {}, nullptr, {{"id", "f"}}, "id f"},
      {"create_framework", [](auto& c) { return id(api::create_framework(c, "", {.id = "f"})); }, Road::both,
       "/ai.v1Admin.AdminFrameworkService/AdminFrameworkCreate", {{"framework_spec", {{"id", "f"}}}}, {{"id", "f"}},
       "POST", "//admin/framework", {{"partner-id", ""}}, {}, {{"id", "f"}}, {{"id", "f"}}, "id f"},
      {"update_framework", [](auto& c) { return done(api::update_framework(c, "p", "f", {})); }, Road::both,
       "/ai.v1Admin.AdminFrameworkService/AdminFrameworkUpdate", {{"id", "f"}, {"framework_update_spec",
       json::object()}, {"partner_id", "p"}}, json::object(), "PATCH", "//admin/framework/f", {{"partner-id", "p"}},
       {}, json::object(), nullptr, "done"},
      {"delete_framework", [](auto& c) { return done(api::delete_framework(c, "p", "f")); }, Road::both,
       "/ai.v1Admin.AdminFrameworkService/AdminFrameworkDelete", {{"id", "f"}, {"partner_id", "p"}}, json::object(),
       "DELETE", "//admin/framework/f", {{"partner-id", "p"}}, {}, nullptr, nullptr, "done"},
      // Editors.
      {"list_editors", [](auto& c) { return page_ids(api::list_editors(c)); }, Road::both,
       "/ai.v1Admin.EditorService/EditorList", json::object(), {{"items", {{{"id", "e"}}}}}, "GET", "//admin/editor",
       {}, {}, nullptr, page_of({{{"id", "e"}}}, 0), "page e of 0"},
      {"get_editor", [](auto& c) { return id(api::get_editor(c, "e")); }, Road::both,
       "/ai.v1Admin.EditorService/EditorGet", {{"id", "e"}}, {{"id", "e"}}, "GET", "//admin/editor/e", {}, {},
       nullptr, {{"id", "e"}}, "id e"},
      {"create_editor", [](auto& c) { return id(api::create_editor(c, {.id = "e", .logo_url = ""})); }, Road::both,
       "/ai.v1Admin.EditorService/EditorCreate", {{"editor_spec", {{"id", "e"}, {"logo_url", ""}}}}, {{"id", "e"}},
       "POST", "//admin/editor", {}, {}, {{"id", "e"}, {"logoUrl", ""}}, {{"id", "e"}}, "id e"},
      {"update_editor", [](auto& c) { return done(api::update_editor(c, "e", {.name = "E"})); }, Road::both,
       "/ai.v1Admin.EditorService/EditorUpdate", {{"id", "e"}, {"editor_update_spec", {{"name", "E"}}}},
       json::object(), "PATCH", "//admin/editor/e", {}, {}, {{"name", "E"}}, nullptr, "done"},
      {"delete_editor", [](auto& c) { return done(api::delete_editor(c, "e")); }, Road::both,
       "/ai.v1Admin.EditorService/EditorDelete", {{"id", "e"}}, json::object(), "DELETE", "//admin/editor/e", {}, {},
       nullptr, nullptr, "done"},
  };
}

std::vector<AdminCase> filesystem_and_qpu_cases() {
  return {
      // Filesystems: gRPC only.
      {"list_filesystems", [](auto& c) { return outcome(api::list_filesystems(c),
       [](auto& l) { return l.items.at(0).name; }); }, Road::grpc, "/ai.v1Admin.FilesystemService/List",
       json::object(), {{"items", {{{"name", "fs"}}}}}, "", "", {}, {}, nullptr, nullptr, "fs"},
      {"cordon_filesystem", [](auto& c) { return done(api::cordon_filesystem(c, "fs")); }, Road::grpc,
       "/ai.v1Admin.FilesystemService/Cordon", {{"name_or_id", "fs"}}, json::object(), "", "", {}, {}, nullptr,
       nullptr, "done"},
      {"uncordon_filesystem", [](auto& c) { return done(api::uncordon_filesystem(c, "fs")); }, Road::grpc,
       "/ai.v1Admin.FilesystemService/UnCordon", {{"name_or_id", "fs"}}, json::object(), "", "", {}, {}, nullptr,
       nullptr, "done"},
      // QPU flavors.
      {"list_qpu_flavors", [](auto& c) { return page_ids(api::list_qpu_flavors(c, "")); }, Road::both,
       "/ai.v1Admin.AdminQPUFlavorService/AdminQPUFlavorList", json::object(), {{"items", {{{"id", "q"}}}}}, "GET",
       "//admin/qpu", {}, {}, nullptr, page_of({{{"id", "q"}}}, 0), "page q of 0"},
      {"get_qpu_flavor", [](auto& c) { return id(api::get_qpu_flavor(c, "p", "q")); }, Road::both,
       "/ai.v1Admin.AdminQPUFlavorService/AdminQPUFlavorGet", {{"id", "q"}, {"partner_id", "p"}}, {{"id", "q"}},
       "GET", "//admin/qpu/q", {{"partner-id", "p"}}, {}, nullptr, {{"id", "q"}}, "id q"},
      {"create_qpu_flavor", [](auto& c) { return id(api::create_qpu_flavor(c, "p", {.id = "q"})); }, Road::both,
       "/ai.v1Admin.AdminQPUFlavorService/AdminQPUFlavorCreate", {{"qpu_flavor_spec", {{"id", "q"}}}, {"partner_id",
       "p"}}, {{"id", "q"}}, "POST", "//admin/qpu", {{"partner-id", "p"}}, {}, {{"id", "q"}}, {{"id", "q"}}, "id q"},
      {"update_qpu_flavor", [](auto& c) { return done(api::update_qpu_flavor(c, "", "q", {.qubits = 0})); },
       Road::both, "/ai.v1Admin.AdminQPUFlavorService/AdminQPUFlavorUpdate", {{"id", "q"}, {"qpu_flavor_update_spec",
       {{"qubits", 0}}}}, json::object(), "PATCH", "//admin/qpu/q", {}, {}, {{"qubits", 0}}, nullptr, "done"},
      {"delete_qpu_flavor", [](auto& c) { return done(api::delete_qpu_flavor(c, "", "q")); }, Road::both,
       "/ai.v1Admin.AdminQPUFlavorService/AdminQPUFlavorDelete", {{"id", "q"}}, json::object(), "DELETE",
       "//admin/qpu/q", {}, {}, nullptr, nullptr, "done"},
  };
}
// clang-format on

std::vector<AdminCase> cases() {
  std::vector<AdminCase> all;
  for (auto part : {rest_cases, partner_and_image_cases, framework_and_editor_cases, filesystem_and_qpu_cases})
    std::ranges::move(part(), std::back_inserter(all));
  return all;
}

class AdminOperationsTest : public AdminTest {
 protected:
  /// The gRPC road: one call with the row's request and the administrator's token, never a project.
  static void expect_grpc_road(const AdminCase& k) {
    ASSERT_TRUE(fake_->reset());
    script_grpc(k.grpc_method, {{"message", k.grpc_answer}});
    const CapturedLog log = debug_log();
    EXPECT_EQ(k.call(admin()), k.outcome);
    // Only an operation with a result and both roads logs its reply; gRPC-only ones log nothing.
    const auto logged = events(log);
    const std::string result = k.road == Road::both ? kEvents.at(k.name).result : "";
    ASSERT_EQ(logged.size(), result.empty() ? 0u : 1u);
    if (!result.empty()) {
      EXPECT_TRUE(logged[0].starts_with(result)) << logged[0];
    }
    const json grpc = requests("grpc");
    ASSERT_EQ(grpc.size(), 1u);
    EXPECT_EQ(grpc[0]["request"], k.grpc_request);
    EXPECT_EQ(grpc[0]["metadata"]["authorization"], std::string("Bearer ") + kToken);
    EXPECT_FALSE(grpc[0]["metadata"].contains("x-project-id"));
    EXPECT_TRUE(requests("rest").empty());
    EXPECT_EQ(fake_->problems(), "");
  }

  /// The REST road, after a gRPC call the platform did not carry out when the row has one: exactly
  /// the row's request, with the token and a request id, and neither a user agent nor a project.
  static void expect_rest_road(const AdminCase& k) {
    ASSERT_TRUE(fake_->reset());
    if (k.road == Road::both) script_grpc_status(k.grpc_method, "UNIMPLEMENTED");
    script_rest(k.method, k.target, k.answer.is_null() ? json{{"status", 204}} : json{{"json", k.answer}});
    const CapturedLog log = debug_log();
    EXPECT_EQ(k.call(admin()), k.outcome);
    EXPECT_EQ(requests("grpc").size(), k.road == Road::both ? 1u : 0u);
    const auto logged = events(log);
    if (k.road == Road::rest) {
      EXPECT_TRUE(logged.empty());
    } else {
      const RoadEvents& expected = kEvents.at(k.name);
      ASSERT_EQ(logged.size(), 2u);
      EXPECT_TRUE(logged[0].starts_with(expected.failure + "Grpc error: status: Unimplemented")) << logged[0];
      EXPECT_EQ(logged[1], expected.rest);
    }
    const json rest = requests("rest");
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0]["query_pairs"], json(k.query));
    EXPECT_EQ(rest[0]["json"], k.body);
    const json& headers = rest[0]["headers"];
    EXPECT_EQ(headers["authorization"], std::string("Bearer ") + kToken);
    EXPECT_TRUE(headers.contains("x-request-id"));
    EXPECT_FALSE(headers.contains("user-agent")) << headers.dump();
    EXPECT_EQ(headers.contains("x-project-id"), k.headers.contains("x-project-id")) << headers.dump();
    EXPECT_EQ(headers.contains("content-type"), !k.body.is_null()) << headers.dump();
    for (const auto& [name, value] : k.headers.items()) EXPECT_EQ(headers[name], value) << name;
    EXPECT_EQ(fake_->problems(), "");
  }
};

TEST_F(AdminOperationsTest, EveryOperationOnItsRoads) {
  for (const AdminCase& k : cases()) {
    SCOPED_TRACE(k.name);
    if (k.road != Road::rest) expect_grpc_road(k);
    if (k.road != Road::grpc) expect_rest_road(k);
  }
}

// The state travels in a body written by hand: a text that is not UTF-8 would make it invalid JSON.
TEST_F(AdminOperationsTest, AProgressStateThatIsNotUtf8IsNeverSent) {
  EXPECT_EQ(outcome(api::patch_datasync_progress_status(admin(), kSync, kVolume, "DO\xffNE")),
            "error: request error: failed to encode JSON: state: invalid string value: data is not UTF-8 "
            "encoded");
  EXPECT_TRUE(fake_->requests()->empty());
}

/// Each row with a REST road, answered with a page of HTML: the operations that read the answer give
/// the body back in their error, the others succeed.
TEST_F(AdminOperationsTest, UndecodableAnswers) {
  for (const AdminCase& k : cases()) {
    if (k.road == Road::grpc) continue;
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(fake_->reset());
    if (k.road == Road::both) script_grpc_status(k.grpc_method, "UNIMPLEMENTED");
    script_rest(k.method, k.target,
                {{"body", "<html>bad gateway</html>"}, {"headers", {{"content-type", "text/html"}}}});
    EXPECT_EQ(k.call(admin()), k.answer.is_null() ? "done" : "undecodable: <html>bad gateway</html>");
    EXPECT_EQ(fake_->problems(), "");
  }
}

}  // namespace
}  // namespace zembu_common::testing
