/*
 * Lists, reads, creates, updates and deletes frameworks and QPU flavors. Each operation describes
 * its call twice, as the gRPC request message and as the REST method, segments, query and body,
 * and hands both to a helper chosen by the result: remote_page for a page, remote for one object,
 * remote_done for none. The two descriptions must say the same thing, since either may be the one
 * the platform acts on. Nothing is kept here between calls; the token, channels and base URL come
 * from the client passed in.
 */
#include <optional>
#include <string>
#include <vector>
#include <zembu_common/ai/dez_admin_events.hpp>
#include <zembu_common/ai/dez_admin_framework.hpp>
#include <zembu_common/ai/remote.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_grpc/ai/v1_admin/services.hpp>

namespace zembu_common::ai::dez {

namespace {

namespace v1 = zembu_grpc::ai::v1;
using F = admin::AdminFrameworkService;
using Q = admin::AdminQpuFlavorService;
using error::Error;

// The four texts of this set read "Error getting framework gRPC admin client : ", "gRPC result for
// list frameworks : ", "Error listing frameworks through gRPC : " and "List frameworks using REST
// API".
constexpr Events kListFrameworks = admin_events<"framework", "List", "listing", "frameworks">;
constexpr Events kGetFramework = admin_events<"framework", "Get", "getting", "framework">;
constexpr Events kCreateFramework = admin_events<"framework", "Create", "creating", "framework">;
constexpr Events kUpdateFramework = admin_done_events<"framework", "Update", "updating", "framework">;
constexpr Events kDeleteFramework = admin_done_events<"framework", "Delete", "deleting", "framework">;

// The verb alone is put in lower case for the result text, so "QPU" keeps its capitals: "gRPC
// result for list QPU flavors : ".
constexpr Events kListQpu = admin_events<"QPU flavor", "List", "listing", "QPU flavors">;
constexpr Events kGetQpu = admin_events<"QPU flavor", "Get", "getting", "QPU flavor">;
constexpr Events kCreateQpu = admin_events<"QPU flavor", "Create", "creating", "QPU flavor">;
constexpr Events kUpdateQpu = admin_done_events<"QPU flavor", "Update", "updating", "QPU flavor">;
constexpr Events kDeleteQpu = admin_done_events<"QPU flavor", "Delete", "deleting", "QPU flavor">;

/// A text, or nothing when it is empty: how the optional fields of the requests take an argument.
std::optional<std::string> unless_empty(std::string_view text) {
  // An absent field leaves the gRPC message without that filter, matching the REST query, which
  // then lacks the pair.
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

/// The pair ("partner-id", the partner) when the partner is not empty; a creation sends it always.
std::vector<QueryPair> partner_query(std::string_view partner, bool always = false) {
  std::vector<QueryPair> query;
  // With `always` an empty partner still gives one pair, ("partner-id", ""); without it, no pair.
  if (always || !partner.empty()) query.emplace_back("partner-id", std::string(partner));
  return query;
}

}  // namespace

std::expected<model::utils::Page<v1::Framework>, Error> list_frameworks(const DezAdminClient& c,
                                                                        std::string_view partner,
                                                                        std::string_view type) {
  std::vector<QueryPair> query = partner_query(partner);
  // The type follows the partner: "p1" and "base" give partner-id=p1, then type=base, and two
  // empty arguments give an empty query.
  if (!type.empty()) query.emplace_back("type", std::string(type));
  return remote_page<F::AdminFrameworkList>(c, kListFrameworks,
                                            {.type = unless_empty(type), .partner_id = unless_empty(partner)},
                                            {.segments = {"admin", "framework"}, .query = std::move(query)});
}

// An empty, "." or ".." id goes into the gRPC message as it stands, while admin_path refuses to
// make a REST path from it.
std::expected<v1::Framework, Error> get_framework(const DezAdminClient& c, std::string_view partner,
                                                  std::string_view id) {
  return remote<F::AdminFrameworkGet>(
      c, kGetFramework, {.id = std::string(id), .partner_id = unless_empty(partner)},
      {.segments = {"admin", "framework", id}, .query = partner_query(partner)});
}

// The partner is set without unless_empty, so an empty one is still sent; passing true to
// partner_query makes the REST query do the same. The JSON body is an argument of the call, so it
// is built even when gRPC answers.
std::expected<v1::Framework, Error> create_framework(const DezAdminClient& c, std::string_view partner,
                                                     const v1::CreateFramework& spec) {
  return remote<F::AdminFrameworkCreate>(c, kCreateFramework,
                                         {.framework_spec = spec, .partner_id = std::string(partner)},
                                         {.method = "POST",
                                          .segments = {"admin", "framework"},
                                          .query = partner_query(partner, true),
                                          .body = json_body(spec)});
}

// The id travels apart from `changes`, in its own message field and as the last path segment, so
// the PATCH body holds just the changes.
std::expected<void, Error> update_framework(const DezAdminClient& c, std::string_view partner,
                                            std::string_view id, const v1::UpdateFramework& changes) {
  return remote_done<F::AdminFrameworkUpdate>(
      c, kUpdateFramework,
      {.id = std::string(id), .framework_update_spec = changes, .partner_id = unless_empty(partner)},
      {.method = "PATCH",
       .segments = {"admin", "framework", id},
       .query = partner_query(partner),
       .body = json_body(changes)});
}

std::expected<void, Error> delete_framework(const DezAdminClient& c, std::string_view partner,
                                            std::string_view id) {
  return remote_done<F::AdminFrameworkDelete>(
      c, kDeleteFramework, {.id = std::string(id), .partner_id = unless_empty(partner)},
      {.method = "DELETE", .segments = {"admin", "framework", id}, .query = partner_query(partner)});
}

// Unlike list_frameworks there is no type filter, so the query holds at most the partner pair.
std::expected<model::utils::Page<v1::QpuFlavor>, Error> list_qpu_flavors(const DezAdminClient& c,
                                                                         std::string_view partner) {
  return remote_page<Q::AdminQPUFlavorList>(c, kListQpu, {.partner_id = unless_empty(partner)},
                                            {.segments = {"admin", "qpu"}, .query = partner_query(partner)});
}

std::expected<v1::QpuFlavor, Error> get_qpu_flavor(const DezAdminClient& c, std::string_view partner,
                                                   std::string_view id) {
  return remote<Q::AdminQPUFlavorGet>(c, kGetQpu,
                                      {.id = std::string(id), .partner_id = unless_empty(partner)},
                                      {.segments = {"admin", "qpu", id}, .query = partner_query(partner)});
}

// Follows the rule of create_framework: the partner goes out on both roads even when empty, so
// message and query must be changed together.
std::expected<v1::QpuFlavor, Error> create_qpu_flavor(const DezAdminClient& c, std::string_view partner,
                                                      const v1::CreateQpuFlavor& spec) {
  return remote<Q::AdminQPUFlavorCreate>(c, kCreateQpu,
                                         {.qpu_flavor_spec = spec, .partner_id = std::string(partner)},
                                         {.method = "POST",
                                          .segments = {"admin", "qpu"},
                                          .query = partner_query(partner, true),
                                          .body = json_body(spec)});
}

std::expected<void, Error> update_qpu_flavor(const DezAdminClient& c, std::string_view partner,
                                             std::string_view id, const v1::UpdateQpuFlavor& changes) {
  return remote_done<Q::AdminQPUFlavorUpdate>(
      c, kUpdateQpu,
      {.id = std::string(id), .qpu_flavor_update_spec = changes, .partner_id = unless_empty(partner)},
      {.method = "PATCH",
       .segments = {"admin", "qpu", id},
       .query = partner_query(partner),
       .body = json_body(changes)});
}

// The flavor is named by the last path segment and there is no body. Success carries no value, so
// the caller learns just that no error came back.
std::expected<void, Error> delete_qpu_flavor(const DezAdminClient& c, std::string_view partner,
                                             std::string_view id) {
  return remote_done<Q::AdminQPUFlavorDelete>(
      c, kDeleteQpu, {.id = std::string(id), .partner_id = unless_empty(partner)},
      {.method = "DELETE", .segments = {"admin", "qpu", id}, .query = partner_query(partner)});
}

}  // namespace zembu_common::ai::dez
