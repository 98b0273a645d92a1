// The administration messages: their wire and JSON forms where the package departs from the
// generic rules, the readers' refusals, and the debug texts. The oracle checks the generic rules
// over every message with a wire form.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <zembu_grpc/ai/v1_admin/catalogue.hpp>
#include <zembu_grpc/ai/v1_admin/inventory.hpp>
#include <zembu_grpc/ai/v1_admin/partner.hpp>
#include <zembu_grpc/ai/v1_admin/project.hpp>
#include <zembu_grpc/ai/v1_admin/suggestion.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/wire.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::ai::v1_admin {
namespace {

using testing::hex;

/// The JSON text of `message`, or "error: " and why it cannot be written.
template <class T>
std::string json_of(const T& message) {
  // A refusal to write becomes ordinary text, so a table row can expect an error in the same way
  // as it expects JSON.
  auto text = json::to_json(message);
  return text ? *text : "error: " + text.error().text();
}

// Tables the wire bytes and the JSON text of the same record side by side. The rows turn on
// presence: an optional field holding its default is still sent, a plain field holding its default
// is not.
TEST(AdminMessages, WireAndJsonWhereThePackageDeparts) {
  // Encodes as 20 02 (field 4, value 2) and 30 03 (field 6, value 3). Inside the update request
  // these four bytes follow 0a 04, the key and length of field 1.
  const v1::ImageMirrorStatus done{.retries_count = 2,
                                   .state = v1::image_mirror_state::ImageMirrorState::DONE};
  // No enumerator has the value 9. JSON writes a state by its name, so there is nothing to write,
  // and the whole message fails with "Invalid variant 9" instead of falling back to the number.
  const v1::ImageMirrorStatus unnamed{.state = static_cast<v1::image_mirror_state::ImageMirrorState>(9)};
  struct Case {
    const char* what;
    // An empty text here meets an empty `expected_wire`, so rows about JSON alone pass the wire
    // check without testing it. In "nothing set" the empty text is a real result: that message
    // encodes to no bytes.
    std::string wire;  // hex of the encoding; empty where only the JSON form matters
    std::string json;
    std::string expected_wire;
    std::string expected_json;
  };
  // A key is the field number times 8 plus the wire type: 22 is field 4, length-delimited, and 10
  // is field 2, a varint. The sizes are 64-bit, and JSON carries them as quoted text because a
  // reader that keeps numbers as doubles would lose digits above 2^53; the largest, 2^64 - 1, must
  // keep all twenty. The partner key also differs by message, "partner-id" for frameworks and
  // "partnerId" for images, so one spelling cannot serve both.
  const Case cases[] = {
      // A present, empty change specification is still sent: key 18, length 0.
      {"empty partner update",
       hex(encode_to_string(PartnerUpdateRequest{.id = "p", .partner_update_spec = PartnerUpdate{}})),
       json_of(PartnerUpdate{}), "0a 01 70 12 00", "{}"},
      {"editor logo set to empty", hex(encode_to_string(EditorUpdate{.logo_url = ""})),
       json_of(EditorUpdate{.logo_url = ""}), "22 00", R"({"logoUrl":""})"},
      {"mirror status, capitalised",
       hex(encode_to_string(AdminUpdateImageMirrorStatus{.mirror_status = done})),
       json_of(AdminUpdateImageMirrorStatus{.mirror_status = done}), "0a 04 20 02 30 03",
       R"({"MirrorStatus":{"retriesCount":2,"state":"DONE"}})"},
      {"size 0, as text", hex(encode_to_string(AdminUpdateImageMirrorStatus{.size = 0})),
       json_of(AdminUpdateImageMirrorStatus{.size = 0}), "10 00", R"({"Size":"0"})"},
      {"largest size, all twenty digits", "",
       json_of(AdminUpdateImageMirrorStatus{.size = std::numeric_limits<std::uint64_t>::max()}), "",
       R"({"Size":"18446744073709551615"})"},
      {"nothing set", hex(encode_to_string(AdminUpdateImageMirrorStatus{})),
       json_of(AdminUpdateImageMirrorStatus{}), "", "{}"},
      {"a state without a name", "", json_of(AdminUpdateImageMirrorStatus{.mirror_status = unnamed}), "",
       "error: Invalid variant 9"},
      {"framework partner, hyphenated", "",
       json_of(AdminFrameworkListRequest{.type = "", .partner_id = "p1"}), "",
       R"({"type":"","partner-id":"p1"})"},
      {"image partner, lowerCamel", "", json_of(AdminImageSimpleRequest{.partner_id = "p1", .image_id = "i"}),
       "", R"({"partnerId":"p1","imageId":"i"})"},
      {"empty plain partner of a creation is not sent", hex(encode_to_string(AdminFrameworkCreateRequest{})),
       json_of(AdminFrameworkCreateRequest{}), "", "{}"},
  };
  for (const Case& k : cases) {
    // Adds the row's name to a failure of either check below, since the compared texts alone do
    // not tell which row they came from.
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.wire, k.expected_wire);
    EXPECT_EQ(k.json, k.expected_json);
  }
}

// Checks how repeated items are read: an empty input, a field given twice within an item, an item
// holding just a default, and a wrong wire type inside an item.
TEST(AdminMessages, FilesystemListDecoding) {
  using testing::bytes;
  // No bytes at all is a valid encoding, the one of a message with nothing set, so this must
  // succeed and not report a short input.
  EXPECT_EQ(decode_message<FilesystemList>(std::string()).value(), FilesystemList{});
  // Any varint but 0 cordons; a later field replaces an earlier one.
  const auto list = decode_message<FilesystemList>(bytes("0a 08 0a 01 61 18 02 0a 01 62  0a 02 18 00"));
  // Must stop the test on failure, because the next check dereferences the result. The error text
  // is streamed just when the assertion fails, so `error()` is not called on a good result.
  ASSERT_TRUE(list) << list.error().text();
  // The first item has 8 bytes: id "a", then 18 02, which sets `cordoned` from the value 2, then
  // id "b", which replaces "a". The second item has 2 bytes, 18 00, and so equals a default
  // Filesystem, yet it still counts as an item.
  EXPECT_EQ(*list, (FilesystemList{{{.id = "b", .cordoned = true}, {}}}));
  // `cordoned` sent length-delimited fails the whole list, naming where.
  const auto wrong = decode_message<FilesystemList>(bytes("0a 02 1a 00"));
  ASSERT_FALSE(wrong);
  // The key 1a is field 3 with wire type 2, where `cordoned` needs a varint. The path runs from
  // the innermost field outwards. Searching for the path alone leaves the rest of the wording free
  // to change.
  EXPECT_NE(wrong.error().text().find("Filesystem.cordoned: FilesystemList.items"), std::string::npos)
      << wrong.error().text();
}

/// What reading `json` as a T gives: the debug text of the record, or "error: " and the error.
template <class T>
std::string read(std::string_view json) {
  // T appears in no parameter, so callers must name it, as in read<Project>(...).
  auto value = json::from_json<T>(json);
  // The debug text shows None, Some("") and "" differently, so a row can tell an unset field from
  // an empty one without building the expected record.
  return value ? debug_text(*value) : "error: " + value.error().text();
}

// Runs JSON texts through `read` and compares the start of what comes back, so one table covers
// both accepted and refused input. Rows that check a single field end their expected text soon
// after it, which keeps them valid when later fields are added to the record.
TEST(AdminMessages, Readers) {
  struct Case {
    std::string got;
    std::string expected;  // the start of the text
  };
  // A few rows lean on order or exact form. "F" and 6 give the same qualification, while 7 has no
  // name and 6.0 is refused although it is whole. A null does not count as giving the field, so
  // null then true is accepted, but true then null is a duplicate. Project has no field "name",
  // and its nested value is skipped as a whole before "id" is read. 12:30:00.5 on 2024-05-01 is
  // 1714566600 seconds and 500000000 nanoseconds.
  const Case cases[] = {
      // Both names of a field, one after the other, are one field given twice.
      {read<EditorCreate>(R"({"docUrl":"a","doc_url":"b"})"), "error: duplicate field `docUrl`"},
      {read<CmdbBase>(R"({"hscInstance":"a","hsc_instance":"b"})"), "error: duplicate field `hscInstance`"},
      {read<JobSuggestion>(R"({"defaultRegionAt":1,"default_region_at":2})"),
       "error: duplicate field `defaultRegionAt`"},
      {read<Project>(R"({"createdAt":"a","created_at":"b"})"), "error: duplicate field `createdAt`"},
      // The framework and QPU requests name their partner "partner-id"; "partnerId" is unknown there.
      {read<AdminFrameworkSimpleRequest>(R"({"partner-id":"p"})"),
       R"(AdminFrameworkSimpleRequest { id: "", partner_id: Some("p") })"},
      {read<AdminQpuFlavorListRequest>(R"({"partnerId":"p"})"),
       "AdminQpuFlavorListRequest { partner_id: None }"},
      {read<AdminFrameworkCreateRequest>(R"({"partner_id":"p","partner-id":"q"})"),
       "error: duplicate field `partner-id`"},
      {read<AdminUpdateImageMirrorStatus>(R"({"Size":"7","size":"8"})"), "error: duplicate field `Size`"},
      {read<AdminUpdateImageMirrorStatus>(R"({"mirror_status":{},"Size":"7"})"),
       "AdminUpdateImageMirrorStatus { mirror_status: Some(ImageMirrorStatus {"},
      // Enumerations: by protocol name (exactly) or declared number; nothing else.
      {read<Project>(R"({"hscQualification":"F"})"),
       "Project { id: \"\", created_at: \"\", updated_at: \"\", hsc_qualification: F,"},
      {read<Project>(R"({"hscQualification":6})"),
       "Project { id: \"\", created_at: \"\", updated_at: \"\", hsc_qualification: F,"},
      {read<Project>(R"({"hscQualification":7})"),
       "error: invalid value: integer `7`, expected expected one of: [\"UNKNOWN\", \"A\""},
      {read<Project>(R"({"hscQualification":-1})"), "error: invalid value: integer `-1`"},
      {read<Project>(R"({"hscQualification":6.0})"), "error: invalid type: floating point `6.0`"},
      {read<Project>(R"({"hscQualification":"f"})"), "error: unknown variant `f`"},
      {read<Project>(R"({"hscQualification":null})"), "error: invalid type: null"},
      {read<Project>(R"({"status":"Nominal"})"), "error: unknown variant `Nominal`"},
      {read<CmdbBase>(R"({"status":"CMDB_STATUS_CMDB_UNKNOWN"})"),
       "CmdbBase { id: None, name: None, created_at: None, updated_at: None, deleted_at: None, status: "
       "CmdbUnknown,"},
      {read<CmdbBase>(R"({"status":4})"), "error: invalid value: integer `4`"},
      {read<CmdbBase>(R"({"status":"CmdbUnknown"})"), "error: unknown variant `CmdbUnknown`"},
      {read<CleanNotebookBackupWorkspacesRequest>(R"({"state":"INACTIVE"})"),
       "CleanNotebookBackupWorkspacesRequest { state: Inactive }"},
      // A null leaves an optional field unset, and that field may come again; a plain one refuses it.
      {read<Project>(R"({"deleted":null,"deleted":true,"config":null,"config":{}})"),
       "Project { id: \"\", created_at: \"\", updated_at: \"\", hsc_qualification: Unknown, hsc_status: "
       "Unknown, "
       "config: Some(ProjectConfig { workload_max_exec_time_seconds: None, node_selector_terms: [], "
       "node_tolerations: [], allowed_reserved_label_prefixes: [] }), status: Unknown, fraud: false, "
       "deleted: Some(true) }"},
      {read<Project>(R"({"deleted":true,"deleted":null})"), "error: duplicate field `deleted`"},
      {read<Project>(R"({"fraud":null})"), "error: invalid type: null"},
      {read<Project>(R"({"name":{"nested":[1,2]},"id":"p"})"), "Project { id: \"p\","},
      // A value that is not an object names the protocol's spelling of the message.
      {read<Project>("[]"), "error: invalid type: sequence, expected struct ai.v1_admin.Project"},
      {read<AdminQpuFlavorCreateRequest>("1"),
       "error: invalid type: integer `1`, expected struct ai.v1_admin.AdminQPUFlavorCreateRequest"},
      {read<AdminImageVersionUuidSimpleRequest>("\"u\""),
       "error: invalid type: string \"u\", expected struct ai.v1_admin.AdminImageVersionUUIDSimpleRequest"},
      {read<CmdbJobList>("true"),
       "error: invalid type: boolean `true`, expected struct ai.v1_admin.CMDBJobList"},
      // Inventory times are RFC 3339 texts.
      {read<CmdbBase>(R"({"createdAt":"2024-05-01T12:30:00.5Z"})"),
       "CmdbBase { id: None, name: None, created_at: Some(Timestamp { seconds: 1714566600, nanos: 500000000 "
       "})"},
      {read<CmdbBase>(R"({"createdAt":"yesterday"})"), "error: invalid value: \"yesterday\""},
  };
  // Text after the expected start is not compared. On failure the full text is printed, as the
  // check itself would report just true or false.
  for (const Case& k : cases)
    EXPECT_TRUE(k.got.starts_with(k.expected)) << k.got << "\n  expected: " << k.expected;
}

// Keeps apart two sets of names for an enumeration: the protocol's names, which from_str_name
// takes exactly, and the type's names, which the debug texts show.
TEST(AdminMessages, EnumerationsAndDebugTexts) {
  // These enumerators are lower case in the protocol itself, so "deleted" is the exact name and
  // "Deleted", the usual style of a debug text, is not.
  EXPECT_EQ(from_str_name<hsc_status::HscStatus>("deleted"), hsc_status::HscStatus::deleted);
  EXPECT_EQ(from_str_name<hsc_status::HscStatus>("Deleted"), std::nullopt);
  EXPECT_EQ(from_str_name<project_status::ProjectStatus>("deleting"),
            project_status::ProjectStatus::deleting);
  EXPECT_EQ(from_str_name<CmdbStatus>("CMDB_STATUS_CMDB_RETIRED"), CmdbStatus::CMDB_STATUS_CMDB_RETIRED);
  // "CmdbRetired" is what debug_text prints for this very value, so printed text cannot be fed
  // back through from_str_name.
  EXPECT_EQ(from_str_name<CmdbStatus>("CmdbRetired"), std::nullopt);
  EXPECT_EQ(from_str_name<CmdbStatus>("cmdb_status_cmdb_retired"), std::nullopt);

  // A number without an enumerator prints as bare digits, such as `status: 9`, where the JSON
  // writer would refuse it. `.state = {}` is the value 0 and prints as Unknown. HscStatus{} is the
  // message without fields, not the enumeration hsc_status::HscStatus, and prints its name without
  // braces.
  const std::pair<std::string, std::string> cases[] = {
      {debug_text(Project{.status = static_cast<project_status::ProjectStatus>(9)}),
       R"(Project { id: "", created_at: "", updated_at: "", hsc_qualification: Unknown, hsc_status: Unknown, config: None, status: 9, fraud: false, deleted: None })"},
      {debug_text(CmdbBase{.status = CmdbStatus::CMDB_STATUS_CMDB_RETIRED}),
       "CmdbBase { id: None, name: None, created_at: None, updated_at: None, deleted_at: None, status: "
       "CmdbRetired, "
       "hsc_instance: None, hsc_project: None, ceph_clusters: [] }"},
      {debug_text(CmdbBase{.status = static_cast<CmdbStatus>(7)}),
       "CmdbBase { id: None, name: None, created_at: None, updated_at: None, deleted_at: None, status: 7, "
       "hsc_instance: None, hsc_project: None, ceph_clusters: [] }"},
      {debug_text(CleanNotebookBackupWorkspacesRequest{.state = {}}),
       "CleanNotebookBackupWorkspacesRequest { state: Unknown }"},
      {debug_text(CleanNotebookBackupWorkspacesRequest{
           .state = static_cast<v1::notebook_state_for_backup::NotebookStateForBackup>(5)}),
       "CleanNotebookBackupWorkspacesRequest { state: 5 }"},
      // Type names where readers use protocol names; the framework type shows as r#type.
      {debug_text(AdminQpuFlavorListRequest{}), "AdminQpuFlavorListRequest { partner_id: None }"},
      {debug_text(AdminFrameworkListRequest{.type = "t"}),
       R"(AdminFrameworkListRequest { r#type: Some("t"), partner_id: None })"},
      {debug_text(CmdbJob{}), "CmdbJob { base: None }"},
      {debug_text(HscStatus{}), "HscStatus"},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace zembu_grpc::ai::v1_admin
