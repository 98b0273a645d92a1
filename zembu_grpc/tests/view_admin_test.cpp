// Tables of the administration messages: their column keys, the headings they lend, and cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu_grpc/ai/v1_admin/catalogue.hpp>
#include <zembu_grpc/ai/v1_admin/inventory.hpp>
#include <zembu_grpc/ai/v1_admin/partner.hpp>
#include <zembu_grpc/ai/v1_admin/project.hpp>
#include <zembu_grpc/ai/v1_admin/suggestion.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/view.hpp>

#include "view_testing.hpp"

namespace zembu_grpc::ai::v1_admin {
namespace {

using testing::heading;
using Keys = std::vector<std::string>;

// T is deduced from the value, so an enumeration passed by itself uses its own description and a
// message uses the message's. That is how hsc_status::HscStatus::suspended gives "Suspended" while
// the message HscStatus{} gives "field not found".
template <class T>
std::string cell(const T& value, std::string_view key) {
  return descriptor::Describe<T>::to_field(value, key);
}
template <class T>
Keys headers() {
  return descriptor::Describe<T>::headers();
}

TEST(AdminViews, ColumnKeys) {
  // Nested messages are flattened into dotted keys, and the parent "mirror_status" is no column of
  // its own. The vectors compare in order, so moving a field fails the test just as renaming one
  // does.
  const Keys mirror = {"mirror_status.done_at",
                       "mirror_status.failure_reason",
                       "mirror_status.last_done_at",
                       "mirror_status.retries_count",
                       "mirror_status.started_at",
                       "mirror_status.state",
                       "size"};
  EXPECT_EQ(headers<AdminUpdateImageMirrorStatus>(), mirror);
  // The nested keys are derived from mirror, ending in "status_update.size", so a change to the
  // mirror fields is written down once.
  Keys request = {"uuid"};
  for (const auto& key : mirror) request.push_back("status_update." + key);
  EXPECT_EQ(headers<AdminImageVersionUpdateMirrorStatusRequest>(), request);
  // The key is "r#type" although the C++ member is called type; the Cells test expects a plain
  // "type" to be unknown.
  EXPECT_EQ(headers<AdminFrameworkListRequest>(), (Keys{"r#type", "partner_id"}));
  // A list stays one column, yet the fields of its elements are reached by longer keys such as
  // "items.name".
  EXPECT_EQ(headers<FilesystemList>(), Keys{"items"});
  EXPECT_EQ(headers<FilesystemSimpleRequest>(), Keys{"name_or_id"});
  EXPECT_EQ(headers<HscStatus>(), Keys{});
  EXPECT_EQ(headers<Project>(), (Keys{"id", "created_at", "updated_at", "hsc_qualification", "hsc_status",
                                      "config.workload_max_exec_time_seconds", "config.node_selector_terms",
                                      "config.node_tolerations", "config.allowed_reserved_label_prefixes",
                                      "status", "fraud", "deleted"}));
  EXPECT_EQ(headers<CmdbJobList>(),
            (Keys{"items", "metadata.current_page", "metadata.page_count", "metadata.total",
                  "metadata.links.next", "metadata.filtered_count", "metadata.note"}));
  EXPECT_EQ(headers<NotebookSuggestion>(),
            (Keys{"default_region_at", "resources.flavor_id", "resources.quantity", "framework.id",
                  "framework.version", "editor.id", "unsecure_http"}));
  EXPECT_EQ(descriptor::Describe<Project>::default_headers(), headers<Project>());

  // Only the nested specifications lend headings.
  EXPECT_EQ(heading<AdminFrameworkUpdateRequest>("framework_update_spec.r#type"), "TYPE");
  // No heading is lent for this key, so the whole dotted key in capitals stands in, prefix
  // included.
  EXPECT_EQ(heading<AdminFrameworkCreateRequest>("framework_spec.r#type"), "FRAMEWORK_SPEC.R#TYPE");
  EXPECT_EQ(heading<AdminImageVersionUpdateMirrorStatusRequest>("status_update.mirror_status.state"),
            "MIRROR STATE");
  EXPECT_EQ(heading<CmdbJobList>("metadata.links.next"), "METADATA.LINKS.NEXT");
}

TEST(AdminViews, Cells) {
  const Project empty_project = json::from_json<Project>("{}").value();
  // A config that is present but empty tells two answers apart: the key "config" gives "~" when
  // the message is absent and "field not found" when it is there, since a whole message has no
  // cell. Likewise an explicit false must not look like an absent value.
  const Project configured{.config = v1::ProjectConfig{}, .deleted = false};
  // On the same empty object CmdbBase differs from Project: its id is absent and shows "~", where
  // a project's id is an empty string.
  const CmdbBase empty_base = json::from_json<CmdbBase>("{}").value();
  // The nanos exceed the 999'999'999 a Timestamp allows. The whole value then falls back to the
  // epoch: the cell ends in 00:00:00, neither the 00:00:30 of the seconds alone nor the 00:00:31
  // that a carry would give.
  const CmdbBase odd_time{.created_at = Timestamp{.seconds = 30, .nanos = 1'500'000'000}};
  const FilesystemList two{{{.id = "1", .name = "a", .cordoned = true}, {.id = "2", .name = "b"}}};
  // The second job has no base, so "items.base.name" joins one cell per element into "j,~".
  const CmdbJobList jobs{{{.base = CmdbBase{.name = "j"}}, {}}};
  const JobSuggestion job{.command = {"a", "b", "c"}};
  struct Case {
    std::string got;
    std::string expected;
  };
  // An enumeration held in a field shows its number ("6", or "7" for a value without a name), but
  // its name when passed by itself. Segments left over after a scalar are ignored, so "name.more"
  // still finds the name. Times are shown in UTC, day first: 12:30 at +02:00 becomes 10:30. The
  // size 4294967295 is the largest 32-bit unsigned value and would show as -1 if it were read as
  // signed.
  const Case cases[] = {
      {cell(empty_project, "id"), ""},
      {cell(empty_project, "created_at"), "01-01-70 00:00:00"},
      {cell(Project{.created_at = "2024-05-01 12:30:00+02:00"}, "created_at"), "01-05-24 10:30:00"},
      {cell(Project{.hsc_qualification = hsc_qualification::HscQualification::F}, "hsc_qualification"), "6"},
      {cell(empty_project, "config.node_tolerations"), "~"},
      {cell(empty_project, "config"), "~"},
      {cell(configured, "config"), "field not found"},
      {cell(configured, "deleted"), "false"},
      {cell(empty_project, "deleted"), "~"},
      {cell(empty_project, "name"), "field not found"},
      {cell(empty_base, "id"), "~"},
      {cell(empty_base, "deleted_at"), "01-01-70 00:00:00"},
      {cell(empty_base, "status"), "0"},
      {cell(empty_base, "ceph_clusters"), ""},
      {cell(odd_time, "created_at"), "01-01-70 00:00:00"},
      {cell(CmdbBase{.status = static_cast<CmdbStatus>(7)}, "status"), "7"},
      {cell(CmdbJob{}, "base.name"), "~"},
      {cell(CmdbJob{}, "base"), "~"},
      {cell(CmdbJob{.base = CmdbBase{}}, "base"), "field not found"},
      {cell(jobs, "items.base.name"), "j,~"},
      {cell(jobs, "items"), "field not found,field not found"},
      {cell(jobs, "metadata.note"), "~"},
      {cell(CmdbNotebookGetAllRequest{.page = -1, .size = 4294967295u}, "page"), "-1"},
      {cell(CmdbNotebookGetAllRequest{.page = -1, .size = 4294967295u}, "size"), "4294967295"},
      {cell(two, "items.name"), "a,b"},
      {cell(two, "items.cordoned"), "true,false"},
      {cell(FilesystemSimpleRequest{.name_or_id = "n"}, "id"), "field not found"},
      {cell(PartnerUpdate{.name = "n"}, "name.more"), "n"},
      {cell(EditorCreateRequest{}, "editor_spec.name"), "~"},
      {cell(EditorCreateRequest{.editor_spec = EditorCreate{}}, "editor_spec"), "field not found"},
      {cell(AdminFrameworkListRequest{.type = ""}, "r#type"), ""},
      {cell(AdminFrameworkListRequest{}, "r#type"), "~"},
      {cell(AdminFrameworkListRequest{}, "type"), "field not found"},
      {cell(AdminImageCreateRequest{.partner_id = "p"}, "partner_id.x"), "p"},
      {cell(AdminImageCreateRequest{}, "image_spec.name"), "~"},
      {cell(AdminFrameworkCreateRequest{.framework_spec = v1::CreateFramework{}}, "framework_spec"),
       "field not found"},
      {cell(AdminUpdateImageMirrorStatus{.size = 0}, "size"), "0"},
      {cell(job, "command"), "a,b,c"},
      {cell(job, "preset_image"), "~"},
      {cell(SyncUsersWithKongResponse{.nb_deleted_consumers = -3}, "nb_deleted_consumers"), "-3"},
      {cell(
           CleanNotebookBackupWorkspacesRequest{
               .state = v1::notebook_state_for_backup::NotebookStateForBackup::INACTIVE},
           "state"),
       "2"},
      {cell(SuggestionResources{.flavor_id = "f"}, "flavor_id.x"), "f"},
      {cell(NotebookSuggestion{.framework = NotebookSuggestionFramework{.id = "fw"}}, "framework.version"),
       "~"},
      {cell(NotebookSuggestion{.resources = SuggestionResources{}}, "resources"), "field not found"},
      {cell(hsc_status::HscStatus::suspended, ""), "Suspended"},
      {cell(CmdbStatus::CMDB_STATUS_CMDB_RETIRED, ""), "CmdbRetired"},
      {cell(HscStatus{}, "anything"), "field not found"},
  };
  for (const Case& k : cases) EXPECT_EQ(k.got, k.expected);
  // The description of any of these messages is the cell of the empty key.
  EXPECT_EQ(testing::description(AdminFrameworkListRequest{}), "field not found\n");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1_admin
