/*
 * Ties each administration operation on partners and editors to what the shared remote helpers
 * take: a gRPC method type, a set of events, the request message and an equivalent REST route.
 * Both forms of a request are built from the same arguments before the helper is called, so a
 * change to one form has to be made in the other as well. Reads and creations hand back a value,
 * while updates and deletions report success alone. The filesystem operations give neither events
 * nor a route, and those answered by an empty message pass through `dropped`.
 */
#include <zembu_common/ai/dez_admin_events.hpp>
#include <zembu_common/ai/dez_admin_partner.hpp>
#include <zembu_common/ai/remote.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_grpc/ai/v1_admin/services.hpp>

namespace zembu_common::ai::dez {

namespace {

namespace v1 = zembu_grpc::ai::v1;
using P = admin::PartnerService;
using E = admin::EditorService;
using F = admin::FilesystemService;
using error::Error;

// Operations that return a value take `admin_events` and those that return nothing take
// `admin_done_events`; the choice goes together with `remote` or `remote_page` against
// `remote_done` below.
constexpr Events kListPartners = admin_events<"partner", "List", "listing", "partners">;
constexpr Events kCreatePartner = admin_events<"partner", "Create", "creating", "partner">;
constexpr Events kGetPartner = admin_events<"partner", "Get", "getting", "partner">;
constexpr Events kUpdatePartner = admin_done_events<"partner", "Update", "updating", "partner">;
constexpr Events kDeletePartner = admin_done_events<"partner", "Delete", "deleting", "partner">;

constexpr Events kListEditors = admin_events<"editor", "List", "listing", "editors">;
constexpr Events kGetEditor = admin_events<"editor", "Get", "getting", "editor">;
constexpr Events kCreateEditor = admin_events<"editor", "Create", "creating", "editor">;
constexpr Events kUpdateEditor = admin_done_events<"editor", "Update", "updating", "editor">;
constexpr Events kDeleteEditor = admin_done_events<"editor", "Delete", "deleting", "editor">;

/// Success alone, of a call whose reply is empty.
std::expected<void, Error> dropped(std::expected<zembu_grpc::Empty, Error> reply) {
  // The error is moved on unchanged, so the caller sees the gRPC failure itself.
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

}  // namespace

std::expected<model::utils::Page<v1::Partner>, Error> list_partners(const DezAdminClient& c) {
  return remote_page<P::PartnerList>(c, kListPartners, {}, {.segments = {"partner"}});
}

std::expected<v1::Partner, Error> create_partner(const DezAdminClient& c,
                                                 const admin::PartnerCreate& partner) {
  // The same `partner` fills the gRPC message and the JSON body, so either road asks for the same
  // creation.
  return remote<P::PartnerCreate>(c, kCreatePartner, {.partner_spec = partner},
                                  {.method = "POST", .segments = {"partner"}, .body = json_body(partner)});
}

std::expected<v1::Partner, Error> get_partner(const DezAdminClient& c, std::string_view id) {
  // The message owns a copy of `id`, while the route only views the caller's text, which has to
  // stay alive until the call returns.
  return remote<P::PartnerGet>(c, kGetPartner, {.id = std::string(id)}, {.segments = {"partner", id}});
}

std::expected<void, Error> update_partner(const DezAdminClient& c, std::string_view id,
                                          const admin::PartnerUpdate& partner) {
  // Over gRPC the id travels beside the changes; over REST it is in the path and the body holds
  // the changes alone.
  return remote_done<P::PartnerUpdate>(
      c, kUpdatePartner, {.id = std::string(id), .partner_update_spec = partner},
      {.method = "PATCH", .segments = {"partner", id}, .body = json_body(partner)});
}

std::expected<void, Error> delete_partner(const DezAdminClient& c, std::string_view id) {
  return remote_done<P::PartnerDelete>(c, kDeletePartner, {.id = std::string(id)},
                                       {.method = "DELETE", .segments = {"partner", id}});
}

std::expected<model::utils::Page<v1::Editor>, Error> list_editors(const DezAdminClient& c) {
  // Editor routes start with "admin" and partner routes do not, so the two groups cannot share a
  // prefix.
  return remote_page<E::EditorList>(c, kListEditors, {}, {.segments = {"admin", "editor"}});
}

std::expected<v1::Editor, Error> get_editor(const DezAdminClient& c, std::string_view id) {
  return remote<E::EditorGet>(c, kGetEditor, {.id = std::string(id)}, {.segments = {"admin", "editor", id}});
}

std::expected<v1::Editor, Error> create_editor(const DezAdminClient& c, const admin::EditorCreate& editor) {
  return remote<E::EditorCreate>(
      c, kCreateEditor, {.editor_spec = editor},
      {.method = "POST", .segments = {"admin", "editor"}, .body = json_body(editor)});
}

std::expected<void, Error> update_editor(const DezAdminClient& c, std::string_view id,
                                         const admin::EditorUpdate& editor) {
  // For the id "lab" the REST form is a PATCH on admin/editor/lab.
  return remote_done<E::EditorUpdate>(
      c, kUpdateEditor, {.id = std::string(id), .editor_update_spec = editor},
      {.method = "PATCH", .segments = {"admin", "editor", id}, .body = json_body(editor)});
}

std::expected<void, Error> delete_editor(const DezAdminClient& c, std::string_view id) {
  return remote_done<E::EditorDelete>(c, kDeleteEditor, {.id = std::string(id)},
                                      {.method = "DELETE", .segments = {"admin", "editor", id}});
}

std::expected<admin::FilesystemList, Error> list_filesystems(const DezAdminClient& c) {
  return grpc_only<F::List>(c, {});
}

std::expected<void, Error> cordon_filesystem(const DezAdminClient& c, std::string_view name_or_id) {
  // The reply carries no data, so `dropped` turns it into plain success and keeps a failure as it
  // is.
  return dropped(grpc_only<F::Cordon>(c, {.name_or_id = std::string(name_or_id)}));
}

std::expected<void, Error> uncordon_filesystem(const DezAdminClient& c, std::string_view name_or_id) {
  return dropped(grpc_only<F::UnCordon>(c, {.name_or_id = std::string(name_or_id)}));
}

}  // namespace zembu_common::ai::dez
