// The rows of the frameworks, editors, file systems and QPU flavors.
#include <string>
#include <vector>

#include "admin/admin_cases.hpp"

namespace zembu_common::testing::admin {

// clang-format off
std::vector<AdminCase> framework_and_editor_cases() {
  // A row reads in order: name, call, road, gRPC method, request and answer, then REST method,
  // target, query, headers, body and answer, and last the outcome shared by both roads. A null
  // body means no content type is expected, and a null answer is served as status 204. An empty
  // partner is left out of the gRPC request even on a creation, where REST still sends
  // "partner-id" with an empty value. An update with nothing set sends an empty object, not null,
  // and a logo URL set to "" is kept, unlike one left unset.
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

// Filesystem rows leave the REST method and target empty, because Road::grpc makes the runner skip
// the REST checks for them. Their names need no entry in kEvents, while a row with both roads must
// have one under exactly its name, or the lookup there throws. For the flavors an empty partner
// disappears from the gRPC request and the REST query alike, and "p" appears in both, as
// "partner_id" and "partner-id". Qubits set to 0 must still be sent, since a zero that is set
// differs from a field left out.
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

}  // namespace zembu_common::testing::admin
