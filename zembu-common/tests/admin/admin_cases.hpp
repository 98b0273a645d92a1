// The rows of the administration client's operations for its road tests (admin_operations_test.cpp),
// one row each: the road it takes, the gRPC call and request, the REST method, raw target, query,
// headers and body, and what the caller gets. The tables compile apart: each row instantiates a
// remote call, and a hundred of them in one object took the compiler over 30 s.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include <zembu_common/ai/dez_admin_framework.hpp>
#include <zembu_common/ai/dez_admin_image.hpp>
#include <zembu_common/ai/dez_admin_partner.hpp>
#include <zembu_common/ai/dez_admin_project.hpp>

#include "admin/admin_fixture.hpp"

namespace zembu_common::testing::admin {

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

inline std::string done(const std::expected<void, ai::error::Error>& result) {
  return outcome(result);
}
template <class T>
std::string id(const std::expected<T, ai::error::Error>& result) {
  return outcome(result, [](const T& r) { return "id " + r.id; });
}

/// Each region with the name of its first quota: "gra:q sbg:q ".
inline std::string regions(const std::expected<api::QuotasByRegion, ai::error::Error>& result) {
  return outcome(result, [](const api::QuotasByRegion& by_region) {
    std::string out;
    for (const auto& [region, page] : by_region) out += region + ":" + page.items.at(0).name + " ";
    return out;
  });
}

inline const api::Uuid kVolume = *api::Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
inline const api::Uuid kSync = *api::Uuid::parse("0a1b2c3d-0000-4000-8000-000000000001");
inline const json kQuota = {{"name", "q"}, {"cpuQuota", 1}, {"gpuQuota", 2}, {"storageQuota", 3}};

/// The tables, which hold every operation between them.
std::vector<AdminCase> rest_cases();
std::vector<AdminCase> partner_and_image_cases();
std::vector<AdminCase> framework_and_editor_cases();
std::vector<AdminCase> filesystem_and_qpu_cases();

}  // namespace zembu_common::testing::admin
