/*
 * Describes each call on frameworks and QPU flavors twice, as a typed gRPC request and as a REST
 * request of path segments, query and JSON body. The functions hold no transport logic: they pass
 * both descriptions, with the operation's log texts, to `remote_page` for listings, `remote` for a
 * single object or `remote_done` where success or failure is the whole answer. Both descriptions
 * must ask for the same thing, because the result has the same type whichever road gave it. The
 * functions share nothing but constant texts, so no order of calls is needed here.
 */
#include <zembu_common/ai/framework.hpp>
#include <zembu_common/ai/remote.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_grpc/ai/v1/services.hpp>

namespace zembu_common::ai::dez {

namespace {

namespace v1 = zembu_grpc::ai::v1;
using F = v1::FrameworkService;
using Q = v1::QpuFlavorService;
using error::Error;

// Each service names its client the same way in all its operations. Operations that give nothing
// back log nothing on success (an empty result text).
constexpr std::string_view kFrameworkClientMissing = "Error getting framework gRPC client : ";
constexpr std::string_view kQpuClientMissing = "Error getting QPU flavor gRPC client : ";

// The four texts go by position: missing client, gRPC result, gRPC failure, REST road. Swapping
// two of the literals still compiles and would only show up as misleading log lines.
constexpr Events kListFrameworks{
    kFrameworkClientMissing, "gRPC result for list frameworks : ", "Error listing frameworks through gRPC : ",
    "List frameworks using REST API"};
constexpr Events kGetFramework{kFrameworkClientMissing, "gRPC result for get framework : ",
                               "Error getting framework through gRPC : ", "Get framework using REST API"};
constexpr Events kCreateFramework{
    kFrameworkClientMissing, "gRPC result for create framework : ",
    "Error creating framework through gRPC : ", "Create framework using REST API"};
// The empty second text has to keep its place; without it the failure text would slide into the
// result position.
constexpr Events kUpdateFramework{kFrameworkClientMissing, "", "Error updating framework through gRPC : ",
                                  "Update framework using REST API"};
constexpr Events kDeleteFramework{kFrameworkClientMissing, "", "Error deleting framework through gRPC : ",
                                  "Delete framework using REST API"};

constexpr Events kListQpu{kQpuClientMissing, "gRPC result for list QPU flavors : ",
                          "Error listing QPU flavors through gRPC : ", "List QPU flavors using REST API"};
constexpr Events kGetQpu{kQpuClientMissing, "gRPC result for get QPU flavor : ",
                         "Error getting QPU flavor through gRPC : ", "Get QPU flavor using REST API"};
constexpr Events kCreateQpu{kQpuClientMissing, "gRPC result for create QPU flavor : ",
                            "Error creating QPU flavor through gRPC : ", "Create QPU flavor using REST API"};
constexpr Events kUpdateQpu{kQpuClientMissing, "",
                            "Error updating QPU flavor through gRPC : ", "Update QPU flavor using REST API"};
constexpr Events kDeleteQpu{kQpuClientMissing, "",
                            "Error deleting QPU flavor through gRPC : ", "Delete QPU flavor using REST API"};

}  // namespace

std::expected<model::utils::Page<v1::Framework>, Error> list_frameworks(const DezClient& c,
                                                                        std::string_view type) {
  v1::FrameworkListRequest request;
  std::vector<QueryPair> query;
  // An empty type leaves both roads unfiltered: the request field keeps its default and no pair is
  // added. A type "x" sets `request.type` to "x" and adds the pair type=x, so both roads filter
  // alike.
  if (!type.empty()) {
    request.type = std::string(type);
    query.emplace_back("type", std::string(type));
  }
  return remote_page<F::FrameworkList>(c, kListFrameworks, request,
                                       {.segments = {"framework"}, .query = std::move(query)});
}

std::expected<v1::Framework, Error> get_framework(const DezClient& c, std::string_view id) {
  // The id goes into the gRPC message as an owned copy and into the REST path as a segment of its
  // own. No method is given for reads, so the default of the REST request applies; the operations
  // that change something name theirs.
  return remote<F::FrameworkGet>(c, kGetFramework, {.id = std::string(id)}, {.segments = {"framework", id}});
}

std::expected<v1::Framework, Error> create_framework(const DezClient& c, const v1::CreateFramework& spec) {
  // One `spec` feeds both the message and the JSON body, so the two roads can't differ in content.
  return remote<F::FrameworkCreate>(c, kCreateFramework, {.framework_spec = spec},
                                    {.method = "POST", .segments = {"framework"}, .body = json_body(spec)});
}

std::expected<void, Error> update_framework(const DezClient& c, std::string_view id,
                                            const v1::UpdateFramework& changes) {
  // Over gRPC the id travels inside the message beside the changes; over REST it is in the path
  // alone and the body holds just the changes. For the id "f1" that is PATCH on framework/f1.
  return remote_done<F::FrameworkUpdate>(
      c, kUpdateFramework, {.id = std::string(id), .framework_update_spec = changes},
      {.method = "PATCH", .segments = {"framework", id}, .body = json_body(changes)});
}

std::expected<void, Error> delete_framework(const DezClient& c, std::string_view id) {
  return remote_done<F::FrameworkDelete>(c, kDeleteFramework, {.id = std::string(id)},
                                         {.method = "DELETE", .segments = {"framework", id}});
}

std::expected<model::utils::Page<v1::QpuFlavor>, Error> list_qpu_flavors(const DezClient& c) {
  // With no filter to pass, the gRPC request is left at its defaults and the REST request has no
  // query.
  return remote_page<Q::QPUFlavorList>(c, kListQpu, {}, {.segments = {"qpu"}});
}

std::expected<v1::QpuFlavor, Error> get_qpu_flavor(const DezClient& c, std::string_view id) {
  return remote<Q::QPUFlavorGet>(c, kGetQpu, {.id = std::string(id)}, {.segments = {"qpu", id}});
}

std::expected<v1::QpuFlavor, Error> create_qpu_flavor(const DezClient& c, const v1::CreateQpuFlavor& spec) {
  return remote<Q::QPUFlavorCreate>(c, kCreateQpu, {.qpu_flavor_spec = spec},
                                    {.method = "POST", .segments = {"qpu"}, .body = json_body(spec)});
}

std::expected<void, Error> update_qpu_flavor(const DezClient& c, std::string_view id,
                                             const v1::UpdateQpuFlavor& changes) {
  // The JSON body is an argument, so it is built before either road is tried, even when gRPC then
  // succeeds.
  return remote_done<Q::QPUFlavorUpdate>(
      c, kUpdateQpu, {.id = std::string(id), .qpu_flavor_update_spec = changes},
      {.method = "PATCH", .segments = {"qpu", id}, .body = json_body(changes)});
}

std::expected<void, Error> delete_qpu_flavor(const DezClient& c, std::string_view id) {
  return remote_done<Q::QPUFlavorDelete>(c, kDeleteQpu, {.id = std::string(id)},
                                         {.method = "DELETE", .segments = {"qpu", id}});
}

}  // namespace zembu_common::ai::dez
